// kelvaro-server's storage over SQLite: WAL journal, one connection per thread, prepared statements kept
// for reuse, the writes that arrive together committed in one transaction begun immediately.
#include "server/storage.h"
#include "server/board_order.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <chrono>
#include <thread>
#include <cstdlib>
#include <iterator>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <unordered_map>

struct sqlite_connection {
    sqlite3* db = nullptr;
    std::unordered_map<const char*, sqlite3_stmt*> statements;  // keyed by the SQL text's address

    ~sqlite_connection() {
        for (auto& [sql, st] : statements) sqlite3_finalize(st);
        if (db) sqlite3_close(db);
    }
};


// One write waiting for its group's commit. run does its statements and returns false on a storage
// failure (its statements are then undone alone); it may leave in after what to do once it is durable.
struct write_job {
    std::function<bool(sqlite_connection*, std::function<void()>& after)> run;
    std::function<void()> after;
    bool ok = false;
    bool done = false;
};

constexpr std::size_t max_group = 512;  // writes sharing one commit

struct sqlite_impl {
    std::mutex mutex;
    // Held by the thread committing a group. Writers of this process queue rather than sleep in SQLite's
    // busy handler; the busy time-out still covers other processes (the operator's commands).
    std::mutex write_mutex;
    // Writes waiting for a commit, and whether a thread is committing a group now.
    std::mutex queue_mutex;
    std::condition_variable queue_done;
    std::vector<write_job*> queue;
    bool leading = false;
    std::vector<std::unique_ptr<sqlite_connection>> connections;

    // Every shown player's place, read from the table when the server starts (or at the first rank
    // asked), then kept in step by every committed write of this process, under the writers' lock so
    // that it follows the commits in their order. While a fresh one is read (without holding the writers
    // off), the changes committed meanwhile are recorded and applied to it once it is read.
    board_order ranks;
    std::atomic<bool> built{false};
    bool reading = false;            // a fresh order is being read; changes go to pending too
    std::vector<board_change> pending;
    std::atomic<bool> stale{true};   // another process changed the board: bring the order up to it
    std::mutex reload_mutex;         // one reader of a fresh order at a time

    // Moves on after every committed write that can change the board; the routes keep its reply by it.
    std::atomic<std::uint64_t> board_version{1};

    // A connection of its own that notices commits of other processes (the operator's commands): when
    // the file's data version moves, the board's epoch is read, and when that has moved too, the kept
    // reply is dropped and the next rank brings the order up to it: the players those changes touched are
    // read again, or the whole order when a change has no record of them. The epoch this process's order
    // stands at.
    std::mutex watch_mutex;
    std::unique_ptr<sqlite_connection> watch;
    long long data_version = -1;
    long long epoch = -1;

    // After a committed change of a player's place, with the writers' lock still held.
    void changed(const board_change& c) {
        ++board_version;
        std::lock_guard<std::mutex> lock(ranks.mutex);
        if (built) c.apply(ranks);
        if (reading) pending.push_back(c);
    }
    void score_written(const std::string& name, long long score, long long at) {
        changed(board_change{board_fold(name), score, at, false, false});
    }
};

namespace {

std::atomic<std::uint64_t> next_serial{1};

// This thread's connection to each storage it has used, by the storage's serial (never reused).
thread_local std::unordered_map<std::uint64_t, sqlite_connection*> thread_connections;

// The schema's versions, applied in order, each once, in the transaction that records it. The first is
// the schema as the first servers made it (their databases hold exactly it, without this record).
const char* const migrations[] = {
    R"sql(
CREATE TABLE IF NOT EXISTS devices(
  dvice TEXT PRIMARY KEY,
  first_seen INTEGER NOT NULL,
  last_seen INTEGER NOT NULL
) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS players(
  name TEXT PRIMARY KEY COLLATE NOCASE,
  score INTEGER NOT NULL DEFAULT 0,
  score_at INTEGER NOT NULL,
  fullname TEXT NOT NULL, email TEXT NOT NULL, tell TEXT NOT NULL,
  birthday INTEGER NOT NULL, birthmonth INTEGER NOT NULL, birthyear INTEGER NOT NULL,
  sex INTEGER NOT NULL, city TEXT NOT NULL, level INTEGER NOT NULL, minutes INTEGER NOT NULL,
  iap INTEGER NOT NULL, video INTEGER NOT NULL, userid TEXT NOT NULL, presenter TEXT NOT NULL,
  registered_at INTEGER NOT NULL, updated_at INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS players_by_rank ON players(score DESC, score_at, name);
CREATE TABLE IF NOT EXISTS prizes(
  id INTEGER PRIMARY KEY,
  name TEXT NOT NULL COLLATE NOCASE,
  kind INTEGER NOT NULL CHECK (kind BETWEEN 1 AND 3),
  amount INTEGER NOT NULL CHECK (amount > 0),
  granted_at INTEGER NOT NULL,
  handed_at INTEGER,
  paid_at INTEGER
);
CREATE INDEX IF NOT EXISTS prizes_by_name ON prizes(name, kind, paid_at);
)sql",
    // Devices that prove a secret for their user id (only its SHA-256 kept), banned players, the scores
    // refused with when and from whom, and a count the operator's commands move on whenever they change
    // the board, so that a running server drops what it keeps of it.
    R"sql(
CREATE TABLE device_keys(
  device TEXT PRIMARY KEY,
  userid TEXT NOT NULL,
  secret_hash TEXT NOT NULL,
  bound_at INTEGER NOT NULL
) WITHOUT ROWID;
CREATE INDEX device_keys_by_user ON device_keys(userid);
ALTER TABLE players ADD COLUMN banned INTEGER NOT NULL DEFAULT 0;
CREATE TABLE refused_scores(
  id INTEGER PRIMARY KEY,
  name TEXT NOT NULL,
  userid TEXT NOT NULL,
  device TEXT NOT NULL,
  score INTEGER NOT NULL,
  reason TEXT NOT NULL,
  at INTEGER NOT NULL
);
CREATE TABLE board_epoch(id INTEGER PRIMARY KEY CHECK (id = 1), n INTEGER NOT NULL);
INSERT INTO board_epoch VALUES (1, 0);
)sql",
    // The studio's console: its operators (Argon2id hashes only), their sessions (the SHA-256 of each
    // session's token) and the forms each has sent, failed logins by address and by name, and the audit
    // log, which takes new rows and nothing else. Indexes for the day's figures and for looking a player
    // up by user id.
    R"sql(
CREATE TABLE operators(name TEXT PRIMARY KEY, hash TEXT NOT NULL, created_at INTEGER NOT NULL);
CREATE TABLE console_sessions(
  token_hash TEXT PRIMARY KEY,
  operator TEXT NOT NULL,
  form_secret TEXT NOT NULL,
  created_at INTEGER NOT NULL,
  seen_at INTEGER NOT NULL
) WITHOUT ROWID;
CREATE TABLE console_forms(nonce TEXT PRIMARY KEY, token_hash TEXT NOT NULL, at INTEGER NOT NULL) WITHOUT ROWID;
CREATE INDEX console_forms_by_session ON console_forms(token_hash);
CREATE TABLE console_failures(key TEXT PRIMARY KEY, failures INTEGER NOT NULL, last_at INTEGER NOT NULL)
  WITHOUT ROWID;
CREATE TABLE audit_log(
  id INTEGER PRIMARY KEY,
  at INTEGER NOT NULL,
  who TEXT NOT NULL,
  action TEXT NOT NULL,
  target TEXT NOT NULL,
  detail TEXT NOT NULL,
  reason TEXT NOT NULL
);
CREATE TRIGGER audit_log_kept_as_written BEFORE UPDATE ON audit_log
  BEGIN SELECT RAISE(ABORT, 'the audit log is never changed'); END;
CREATE TRIGGER audit_log_never_deleted BEFORE DELETE ON audit_log
  BEGIN SELECT RAISE(ABORT, 'the audit log is never changed'); END;
CREATE INDEX devices_by_last_seen ON devices(last_seen);
CREATE INDEX devices_by_first_seen ON devices(first_seen);
CREATE INDEX players_by_userid ON players(userid);
)sql",
    // The copies of each player's save (the last ones per user id, by generation), and the codes that
    // carry a player to another device, kept as their hashes only.
    R"sql(
CREATE TABLE save_copies(
  id INTEGER PRIMARY KEY,
  userid TEXT NOT NULL,
  generation INTEGER NOT NULL,
  at INTEGER NOT NULL,
  device TEXT NOT NULL,
  size INTEGER NOT NULL,
  restored INTEGER NOT NULL DEFAULT 0,
  save TEXT NOT NULL,
  UNIQUE (userid, generation)
);
CREATE TABLE player_codes(
  code_hash TEXT PRIMARY KEY,
  kind INTEGER NOT NULL CHECK (kind BETWEEN 1 AND 2),
  userid TEXT NOT NULL,
  made_at INTEGER NOT NULL,
  expires INTEGER NOT NULL,
  used_at INTEGER,
  used_by TEXT
) WITHOUT ROWID;
CREATE INDEX player_codes_by_user ON player_codes(userid, kind);
)sql",
    // The game's traffic by minute, route and server, for the console's figures of every server on the
    // database: requests, errors (5xx) and the replies' times in the fixed buckets b0 ... b14 (up to 0.5,
    // 1, 2.5, 5, 10, 25, 50, 100, 250, 500, 1000, 2500, 5000 and 10000 ms, then slower). Kept a day.
    R"sql(
CREATE TABLE traffic_minutes(
  minute INTEGER NOT NULL,
  server TEXT NOT NULL,
  route TEXT NOT NULL,
  requests INTEGER NOT NULL,
  errors INTEGER NOT NULL,
  b0 INTEGER NOT NULL,
  b1 INTEGER NOT NULL,
  b2 INTEGER NOT NULL,
  b3 INTEGER NOT NULL,
  b4 INTEGER NOT NULL,
  b5 INTEGER NOT NULL,
  b6 INTEGER NOT NULL,
  b7 INTEGER NOT NULL,
  b8 INTEGER NOT NULL,
  b9 INTEGER NOT NULL,
  b10 INTEGER NOT NULL,
  b11 INTEGER NOT NULL,
  b12 INTEGER NOT NULL,
  b13 INTEGER NOT NULL,
  b14 INTEGER NOT NULL,
  PRIMARY KEY (minute, server, route)
) WITHOUT ROWID;
)sql",
    // The player each operator's change of the board touched, by the epoch it moved the board to, so that
    // a running server reads just those players again rather than the whole board; the last thousand kept.
    R"sql(
CREATE TABLE board_changes(epoch INTEGER PRIMARY KEY, name TEXT NOT NULL COLLATE NOCASE);
)sql",
};
constexpr int known_version = static_cast<int>(std::size(migrations));

// Brings the file's schema up to this server's, under the write lock that BEGIN IMMEDIATE takes, so that
// servers started together apply each version once; refuses a file of a newer server.
bool migrate(sqlite3* db, std::string& error) {
    auto run = [&](const std::string& sql) {
        char* msg = nullptr;
        if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &msg) == SQLITE_OK) return true;
        error = msg ? msg : "cannot change the schema";
        sqlite3_free(msg);
        return false;
    };
    if (!run("BEGIN IMMEDIATE;"
             "CREATE TABLE IF NOT EXISTS schema_migrations(version INTEGER PRIMARY KEY, applied_at INTEGER NOT NULL)"))
        return false;
    int current = 0;
    sqlite3_exec(
        db, "SELECT COALESCE(MAX(version), 0) FROM schema_migrations",
        [](void* out, int, char** v, char**) {
            *static_cast<int*>(out) = v[0] ? std::atoi(v[0]) : 0;
            return 0;
        },
        &current, nullptr);
    if (current > known_version) {
        run("ROLLBACK");
        error = "the database is at schema version " + std::to_string(current) + ", newer than this server's " +
                std::to_string(known_version) + ": run a newer kelvaro-server";
        return false;
    }
    for (int v = current + 1; v <= known_version; ++v) {
        if (!run(migrations[v - 1]) ||
            !run("INSERT INTO schema_migrations VALUES (" + std::to_string(v) + ", strftime('%s', 'now'))")) {
            const std::string why = error;
            run("ROLLBACK");
            error = "schema version " + std::to_string(v) + ": " + why;
            return false;
        }
    }
    return run("COMMIT");
}

// The statements, one constant each so that a connection prepares each once.
const char sql_begin[] = "BEGIN IMMEDIATE";
const char sql_begin_read[] = "BEGIN";
const char sql_commit[] = "COMMIT";
const char sql_rollback[] = "ROLLBACK";
const char sql_savepoint[] = "SAVEPOINT one_write";
const char sql_release[] = "RELEASE one_write";
const char sql_undo[] = "ROLLBACK TO one_write";
const char sql_device_get[] = "SELECT last_seen FROM devices WHERE dvice = ?1";
const char sql_device_put[] =
    "INSERT INTO devices(dvice, first_seen, last_seen) VALUES (?1, ?2, ?2) "
    "ON CONFLICT(dvice) DO UPDATE SET last_seen = excluded.last_seen";
const char sql_player_exists[] = "SELECT userid FROM players WHERE name = ?1";
const char sql_player_insert[] =
    "INSERT INTO players(name, score, score_at, fullname, email, tell, birthday, birthmonth, birthyear, "
    "sex, city, level, minutes, iap, video, userid, presenter, registered_at, updated_at) "
    "VALUES (?1, 0, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?2, ?2)";
const char sql_player_update[] =
    "UPDATE players SET "
    "score_at = CASE WHEN ?17 > score THEN ?2 ELSE score_at END, "
    "score = MAX(score, ?17), fullname = ?3, email = ?4, tell = ?5, birthday = ?6, birthmonth = ?7, "
    "birthyear = ?8, sex = ?9, city = ?10, level = ?11, minutes = ?12, iap = ?13, video = ?14, "
    "userid = ?15, presenter = ?16, updated_at = ?2 WHERE name = ?1 "
    // A name is bound to the first user id it was posted with; others may not overwrite it.
    "AND (userid = '' OR userid = ?15) AND banned = 0 RETURNING name, score, score_at";
const char sql_top[] =
    "SELECT name, score FROM players WHERE banned = 0 ORDER BY score DESC, score_at, name LIMIT ?1";
const char sql_row[] = "SELECT name, score, score_at FROM players WHERE name = ?1";
const char sql_row_banned[] = "SELECT name, score, score_at, banned FROM players WHERE name = ?1";
const char sql_row_shown[] = "SELECT name, score FROM players WHERE name = ?1 AND banned = 0";
const char sql_board_all[] = "SELECT name, score, score_at FROM players WHERE banned = 0";
const char sql_remove[] = "DELETE FROM players WHERE name = ?1";
const char sql_remove_prizes[] = "DELETE FROM prizes WHERE name = ?1";
const char sql_ban[] = "UPDATE players SET banned = ?2 WHERE name = ?1";
const char sql_epoch_bump[] = "UPDATE board_epoch SET n = n + 1 RETURNING n";
const char sql_epoch[] = "SELECT n FROM board_epoch";
const char sql_change_log[] = "INSERT INTO board_changes(epoch, name) VALUES (?1, ?2)";
const char sql_change_trim[] = "DELETE FROM board_changes WHERE epoch <= ?1 - 1000";
const char sql_changes_since[] = "SELECT epoch, name FROM board_changes WHERE epoch > ?1 ORDER BY epoch";
const char sql_data_version[] = "PRAGMA data_version";
const char sql_scores[] =
    "SELECT name, userid, score, minutes, level, score_at, banned FROM players "
    "ORDER BY score DESC, score_at, name LIMIT ?1";
const char sql_prize_in_flight[] =
    "SELECT COUNT(*) FROM prizes WHERE name = ?1 AND kind = ?2 AND paid_at IS NULL "
    "AND handed_at IS NOT NULL AND handed_at > ?3";
const char sql_prize_pending[] =
    "SELECT COALESCE(SUM(amount), 0) FROM prizes WHERE name = ?1 AND kind = ?2 AND paid_at IS NULL";
const char sql_prize_hand[] =
    "UPDATE prizes SET handed_at = ?3 WHERE name = ?1 AND kind = ?2 AND paid_at IS NULL";
const char sql_prize_pay[] =
    "UPDATE prizes SET paid_at = ?3 WHERE name = ?1 AND kind = ?2 AND paid_at IS NULL "
    "AND handed_at IS NOT NULL";
const char sql_prize_grant[] =
    "INSERT INTO prizes(name, kind, amount, granted_at) VALUES (?1, ?2, ?3, ?4)";
const char sql_device_key[] = "SELECT userid, secret_hash FROM device_keys WHERE device = ?1";
const char sql_user_has_device[] = "SELECT COUNT(*) FROM device_keys WHERE userid = ?1";
const char sql_device_bind[] =
    "INSERT INTO device_keys(device, userid, secret_hash, bound_at) VALUES (?1, ?2, ?3, ?4)";
const char sql_rebind[] = "DELETE FROM device_keys WHERE userid = ?1";
const char sql_owner[] = "SELECT userid FROM players WHERE name = ?1";
const char sql_basis[] =
    "SELECT COALESCE((SELECT score FROM players WHERE name = ?1), -1), "
    "COALESCE((SELECT first_seen FROM devices WHERE dvice = ?2), -1)";
const char sql_refuse[] =
    "INSERT INTO refused_scores(name, userid, device, score, reason, at) VALUES (?1, ?2, ?3, ?4, ?5, ?6)";
const char sql_refused[] =
    "SELECT name, userid, device, score, reason, at FROM refused_scores ORDER BY id DESC LIMIT ?1";
const char sql_players_all[] =
    "SELECT p.name, p.userid, p.score, "
    "(SELECT COALESCE(SUM(amount), 0) FROM prizes WHERE name = p.name AND kind = 1 AND paid_at IS NULL), "
    "(SELECT COALESCE(SUM(amount), 0) FROM prizes WHERE name = p.name AND kind = 2 AND paid_at IS NULL), "
    "(SELECT COALESCE(SUM(amount), 0) FROM prizes WHERE name = p.name AND kind = 3 AND paid_at IS NULL) "
    "FROM players p ORDER BY p.score DESC, p.score_at, p.name";

const char sql_save_newest[] = "SELECT COALESCE(MAX(generation), 0) FROM save_copies WHERE userid = ?1";
const char sql_save_insert[] =
    "INSERT INTO save_copies(userid, generation, at, device, size, restored, save) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)";
const char sql_save_trim[] = "DELETE FROM save_copies WHERE userid = ?1 AND generation <= ?2";
const char sql_save_list[] =
    "SELECT generation, at, device, size, restored, save FROM save_copies WHERE userid = ?1 ORDER BY generation DESC LIMIT ?2";
const char sql_save_one[] = "SELECT device, save FROM save_copies WHERE userid = ?1 AND generation = ?2";
const char sql_code_drop[] = "DELETE FROM player_codes WHERE userid = ?1 AND kind = ?2 AND used_at IS NULL";
const char sql_code_insert[] =
    "INSERT INTO player_codes(code_hash, kind, userid, made_at, expires) VALUES (?1, ?2, ?3, ?4, ?5) "
    "ON CONFLICT(code_hash) DO NOTHING";
const char sql_code_get[] = "SELECT userid, expires, used_at, used_by FROM player_codes WHERE code_hash = ?1 AND kind = ?2";
const char sql_code_use[] = "UPDATE player_codes SET used_at = ?2, used_by = ?3 WHERE code_hash = ?1";
const char sql_device_move[] =
    "INSERT INTO device_keys(device, userid, secret_hash, bound_at) VALUES (?1, ?2, ?3, ?4) "
    "ON CONFLICT(device) DO UPDATE SET userid = excluded.userid, bound_at = excluded.bound_at";

// A prepared statement borrowed from the connection; reset and unbound when the borrow ends.
class statement {
public:
    statement(sqlite_connection* c, const char* sql) {
        if (!c) return;
        auto it = c->statements.find(sql);
        if (it != c->statements.end()) {
            st_ = it->second;
            return;
        }
        if (sqlite3_prepare_v3(c->db, sql, -1, SQLITE_PREPARE_PERSISTENT, &st_, nullptr) != SQLITE_OK) {
            st_ = nullptr;
            return;
        }
        c->statements.emplace(sql, st_);
    }
    ~statement() {
        if (st_) {
            sqlite3_reset(st_);
            sqlite3_clear_bindings(st_);
        }
    }
    statement(const statement&) = delete;
    statement& operator=(const statement&) = delete;

    explicit operator bool() const { return st_ != nullptr; }
    statement& bind(int i, const std::string& v) {
        if (st_) sqlite3_bind_text(st_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
        return *this;
    }
    statement& bind(int i, long long v) {
        if (st_) sqlite3_bind_int64(st_, i, v);
        return *this;
    }
    // SQLITE_ROW, SQLITE_DONE or an error code.
    int step() { return st_ ? sqlite3_step(st_) : SQLITE_ERROR; }
    // Runs a statement that returns no rows.
    bool run() { return step() == SQLITE_DONE; }
    long long integer(int col) const { return sqlite3_column_int64(st_, col); }
    std::string text(int col) const {
        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st_, col));
        return p ? std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(st_, col))) : std::string();
    }

private:
    sqlite3_stmt* st_ = nullptr;
};

bool exec(sqlite_connection* c, const char* sql) {
    statement s(c, sql);
    return s && s.run();
}

void bind_profile(statement& s, const std::string& name, const player_profile& p, long long now) {
    s.bind(1, name).bind(2, now).bind(3, p.fullname).bind(4, p.email).bind(5, p.tell);
    s.bind(6, p.birthday).bind(7, p.birthmonth).bind(8, p.birthyear).bind(9, p.sex).bind(10, p.city);
    s.bind(11, p.level).bind(12, p.minutes).bind(13, p.iap).bind(14, p.video).bind(15, p.userid);
    s.bind(16, p.presenter);
}

sqlite3* open_db(const storage_options& o, std::string& error) {
    sqlite3* db = nullptr;
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
    if (sqlite3_open_v2(o.path.c_str(), &db, flags, nullptr) != SQLITE_OK) {
        error = db ? sqlite3_errmsg(db) : "out of memory";
        sqlite3_close(db);
        return nullptr;
    }
    sqlite3_busy_timeout(db, o.busy_timeout_ms);
    const std::string pragmas = std::string("PRAGMA synchronous=") + (o.sync_full ? "FULL" : "NORMAL") +
                                "; PRAGMA foreign_keys=ON;";
    char* msg = nullptr;
    if (sqlite3_exec(db, pragmas.c_str(), nullptr, nullptr, &msg) != SQLITE_OK) {
        error = msg ? msg : "cannot set up the database";
        sqlite3_free(msg);
        sqlite3_close(db);
        return nullptr;
    }
    return db;
}

}  // namespace

class sqlite_storage final : public server_storage {
public:
    static std::unique_ptr<server_storage> open(const storage_options& options, std::string& error);
    ~sqlite_storage() override;

    std::optional<long long> login(const std::string& dvice, long long now) override;
    std::optional<register_result> register_player(const std::string& name, const player_profile& profile,
                                                   long long now) override;
    std::optional<std::vector<board_row>> top(int count) override;
    std::uint64_t board_version() const override {
        const_cast<sqlite_storage*>(this)->notice_others();
        return impl_->board_version.load();
    }
    std::optional<long long> rank(const std::string& name) override;
    void prepare_board() override;
    bool row_of(const std::string& name, std::optional<board_row>& out) override;
    std::optional<bool> set_score(const std::string& name, long long score, const player_profile& profile,
                                  long long now) override;
    std::optional<long long> take_prize(const std::string& name, int kind, long long now) override;
    std::optional<bool> prize_paid(const std::string& name, int kind, long long now) override;
    std::optional<bool> grant(const std::string& name, int kind, long long amount, long long now) override;
    std::optional<std::vector<player_listing>> players() override;
    std::optional<bool> prove_device(const std::string& userid, const std::string& device,
                                     const std::string& secret_hash, long long now) override;
    std::optional<std::string> owner(const std::string& name) override;
    std::optional<long long> rebind(const std::string& userid) override;
    std::optional<score_basis> basis(const std::string& name, const std::string& userid) override;
    std::optional<bool> remove_player(const std::string& name) override;
    std::optional<bool> set_banned(const std::string& name, bool banned) override;
    std::optional<std::vector<score_listing>> scores(int count) override;
    bool refuse_score(const refused_score& r) override;
    std::optional<std::vector<refused_score>> refused_scores(int count) override;
    bool set_seen(const std::string& dvice, long long when) override;
    std::optional<save_put_result> put_save(const std::string& userid, const std::string& device, long long base,
                                            const std::string& text, long long now) override;
    std::optional<std::vector<save_copy>> save_copies(const std::string& userid, int count) override;
    std::optional<long long> restore_save(const std::string& userid, long long generation, long long now) override;
    bool put_code(code_kind kind, const std::string& userid, const std::string& code_hash, long long expires,
                  long long now, bool& fresh) override;
    std::optional<code_take_result> take_code(code_kind kind, const std::string& code_hash,
                                              const std::string& device, const std::string& secret_hash,
                                              long long now) override;

private:
    sqlite_storage() = default;
    sqlite_connection* conn();
    // Drops the kept board when another process has changed it (see sqlite_impl::watch).
    void notice_others();
    // Reads the order afresh from the table, without holding the writers off but for a moment; false on
    // a storage failure.
    bool read_order();
    // Brings the order to the board's epoch by the players the operator's changes since touched, read again
    // with the writers held off (a few rows); false when those changes are not all recorded, or on a
    // storage failure, and the whole order must be read.
    bool catch_up();
    // An operator's change of the board: run in one write with the epoch moved on, and applied to this
    // process's order once committed.
    std::optional<bool> board_change(const std::function<bool(sqlite_connection*, bool&, ::board_change&)>& run);
    bool write(const std::function<bool(sqlite_connection*, std::function<void()>&)>& run);
    void commit_group(std::vector<write_job*>& group);

    storage_options options_;
    std::uint64_t serial_ = 0;
    std::unique_ptr<sqlite_impl> impl_;
};

bool backup_sqlite_database(const storage_options& options, const std::string& file, long long& bytes,
                            std::string& error) {
    // The file is made here, empty and 0600 from the start, so that neither SQLite nor the umask decides
    // who may read it; O_EXCL keeps an earlier copy (or any other file) from being written over.
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        error = file + ": " + (errno == EEXIST ? std::string("already exists; give a new file") : std::strerror(errno));
        return false;
    }
    ::close(fd);
    sqlite3* from = nullptr;
    sqlite3* to = nullptr;
    auto fail = [&](const std::string& why) {
        error = why;
        if (to) sqlite3_close(to);
        if (from) sqlite3_close(from);
        ::unlink(file.c_str());
        ::unlink((file + "-journal").c_str());
        return false;
    };
    // The database must be there already: a backup never makes an empty one.
    if (sqlite3_open_v2(options.path.c_str(), &from, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) !=
        SQLITE_OK)
        return fail(options.path + ": " + (from ? sqlite3_errmsg(from) : "out of memory"));
    sqlite3_busy_timeout(from, options.busy_timeout_ms);
    if (sqlite3_open_v2(file.c_str(), &to, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK)
        return fail(file + ": " + (to ? sqlite3_errmsg(to) : "out of memory"));
    // A quick read first, so that a file that is no database says so instead of copying nothing.
    if (sqlite3_exec(from, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr) != SQLITE_OK)
        return fail(options.path + ": " + sqlite3_errmsg(from));
    sqlite3_backup* b = sqlite3_backup_init(to, "main", from, "main");
    if (!b) return fail(file + ": " + sqlite3_errmsg(to));
    // All pages in one step: one read transaction on the source, so one state of it. In WAL mode the
    // servers go on writing meanwhile; a writer holding the file whole is waited for.
    int rc = SQLITE_OK;
    for (int waited = 0;; waited += 10) {
        rc = sqlite3_backup_step(b, -1);
        if ((rc != SQLITE_BUSY && rc != SQLITE_LOCKED) || waited >= options.busy_timeout_ms) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    sqlite3_backup_finish(b);
    if (rc != SQLITE_DONE) return fail(options.path + ": " + sqlite3_errstr(rc));
    if (sqlite3_errcode(to) != SQLITE_OK) return fail(file + ": " + sqlite3_errmsg(to));
    sqlite3_close(to);
    to = nullptr;
    sqlite3_close(from);
    from = nullptr;
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) return fail(file + ": " + std::strerror(errno));
    bytes = static_cast<long long>(st.st_size);
    return true;
}

bool server_storage::is_postgresql(const std::string& path) {
    return path.rfind("postgresql://", 0) == 0 || path.rfind("postgres://", 0) == 0;
}

std::unique_ptr<server_storage> server_storage::open(const storage_options& options, std::string& error) {
    if (is_postgresql(options.path)) return open_postgresql_storage(options, error);
    return sqlite_storage::open(options, error);
}

std::unique_ptr<server_storage> sqlite_storage::open(const storage_options& options, std::string& error) {
    sqlite3* db = open_db(options, error);
    if (!db) return nullptr;
    // The journal mode lives in the file. Changing it takes the file whole, which another server starting
    // at the same moment may hold without the busy handler being asked: tried again for the busy time-out.
    for (int waited = 0;; waited += 10) {
        char* msg = nullptr;
        const int rc = sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, &msg);
        if (rc == SQLITE_OK) break;
        error = msg ? msg : "cannot set up the journal";
        sqlite3_free(msg);
        if ((rc != SQLITE_BUSY && rc != SQLITE_LOCKED) || waited >= options.busy_timeout_ms) {
            sqlite3_close(db);
            return nullptr;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!migrate(db, error)) {
        sqlite3_close(db);
        return nullptr;
    }
    std::unique_ptr<sqlite_storage> s(new sqlite_storage());
    s->options_ = options;
    s->serial_ = next_serial++;
    s->impl_ = std::make_unique<sqlite_impl>();
    auto c = std::make_unique<sqlite_connection>();
    c->db = db;
    thread_connections[s->serial_] = c.get();
    s->impl_->connections.push_back(std::move(c));
    s->impl_->watch = std::make_unique<sqlite_connection>();
    s->impl_->watch->db = open_db(options, error);
    if (!s->impl_->watch->db) return nullptr;
    return s;
}

sqlite_storage::~sqlite_storage() {
    thread_connections.erase(serial_);
    // Every thread that used this storage has stopped by now; closing checkpoints the journal.
    impl_->connections.clear();
}

sqlite_connection* sqlite_storage::conn() {
    auto it = thread_connections.find(serial_);
    if (it != thread_connections.end()) return it->second;
    std::string error;
    sqlite3* db = open_db(options_, error);
    if (!db) return nullptr;
    auto c = std::make_unique<sqlite_connection>();
    c->db = db;
    sqlite_connection* raw = c.get();
    {
        std::lock_guard<std::mutex> lock(impl_->mutex);
        impl_->connections.push_back(std::move(c));
    }
    thread_connections[serial_] = raw;
    return raw;
}

// Runs the write in the next group: the writes queued together share one transaction and one flush, each
// in a savepoint of its own, and each caller returns once the commit is durable. The first writer to find no
// group under way commits the queue on its own connection.
bool sqlite_storage::write(const std::function<bool(sqlite_connection*, std::function<void()>&)>& run) {
    write_job job;
    job.run = run;
    std::unique_lock<std::mutex> lock(impl_->queue_mutex);
    impl_->queue.push_back(&job);
    while (!job.done) {
        if (impl_->leading) {
            impl_->queue_done.wait(lock);
            continue;
        }
        impl_->leading = true;
        std::vector<write_job*> group;
        const std::size_t n = std::min(impl_->queue.size(), max_group);
        group.assign(impl_->queue.begin(), impl_->queue.begin() + static_cast<std::ptrdiff_t>(n));
        impl_->queue.erase(impl_->queue.begin(), impl_->queue.begin() + static_cast<std::ptrdiff_t>(n));
        lock.unlock();
        commit_group(group);
        lock.lock();
        for (write_job* j : group) j->done = true;
        impl_->leading = false;
        impl_->queue_done.notify_all();
    }
    return job.ok;
}

void sqlite_storage::commit_group(std::vector<write_job*>& group) {
    sqlite_connection* c = conn();
    std::lock_guard<std::mutex> writers(impl_->write_mutex);
    if (!c || !exec(c, sql_begin)) return;
    for (write_job* j : group) {
        if (!exec(c, sql_savepoint)) continue;
        j->ok = j->run(c, j->after);
        if (!j->ok) exec(c, sql_undo);
        if (!exec(c, sql_release)) j->ok = false;
    }
    if (!exec(c, sql_commit)) {
        exec(c, sql_rollback);
        for (write_job* j : group) j->ok = false;
        return;
    }
    for (write_job* j : group)
        if (j->ok && j->after) j->after();
}

std::optional<long long> sqlite_storage::login(const std::string& dvice, long long now) {
    long long away = 1;
    const bool ok = write([&](sqlite_connection* c, std::function<void()>&) {
        statement get(c, sql_device_get);
        get.bind(1, dvice);
        const int rc = get.step();
        if (rc == SQLITE_ROW) {
            away = now - get.integer(0);
            if (away < 1) away = 1;  // 0 would send a player with an id into the restart loop
        } else if (rc != SQLITE_DONE) {
            return false;
        }
        statement put(c, sql_device_put);
        return put.bind(1, dvice).bind(2, now).run();
    });
    if (!ok) return std::nullopt;
    return away;
}

bool sqlite_storage::set_seen(const std::string& dvice, long long when) {
    return write([&](sqlite_connection* c, std::function<void()>&) {
        statement put(c, sql_device_put);
        return put.bind(1, dvice).bind(2, when).run();
    });
}

std::optional<register_result> sqlite_storage::register_player(const std::string& name,
                                                               const player_profile& profile, long long now) {
    register_result result = register_result::registered;
    const bool ok = write([&](sqlite_connection* c, std::function<void()>& after) {
        {
            statement ex(c, sql_player_exists);
            const int rc = ex.bind(1, name).step();
            if (rc == SQLITE_ROW) {
                result = register_result::taken;
                return true;
            }
            if (rc != SQLITE_DONE) return false;
        }
        statement ins(c, sql_player_insert);
        bind_profile(ins, name, profile, now);
        if (!ins.run()) return false;
        after = [this, name, now] { impl_->score_written(name, 0, now); };
        return true;
    });
    if (!ok) return std::nullopt;
    return result;
}

std::optional<std::vector<board_row>> sqlite_storage::top(int count) {
    statement s(conn(), sql_top);
    if (!s) return std::nullopt;
    s.bind(1, static_cast<long long>(count));
    std::vector<board_row> rows;
    int rc;
    while ((rc = s.step()) == SQLITE_ROW) rows.push_back({s.text(0), s.integer(1)});
    if (rc != SQLITE_DONE) return std::nullopt;
    return rows;
}

void sqlite_storage::notice_others() {
    std::lock_guard<std::mutex> lock(impl_->watch_mutex);
    sqlite_connection* w = impl_->watch.get();
    long long version = -1, epoch = -1;
    {
        statement v(w, sql_data_version);
        if (v.step() != SQLITE_ROW) return;
        version = v.integer(0);
    }
    if (version == impl_->data_version) return;
    impl_->data_version = version;
    {
        statement e(w, sql_epoch);
        if (e.step() != SQLITE_ROW) return;
        epoch = e.integer(0);
    }
    if (impl_->epoch < 0) {
        impl_->epoch = epoch;
    } else if (epoch != impl_->epoch) {
        impl_->stale = true;
        ++impl_->board_version;
    }
}

bool sqlite_storage::read_order() {
    std::lock_guard<std::mutex> one(impl_->reload_mutex);
    if (impl_->built && !impl_->stale) return true;  // read by the caller before this one
    impl_->stale = false;
    if (impl_->built && catch_up()) return true;
    sqlite_connection* c = conn();
    board_order fresh;  // after the swap, the old players: let go once no lock is held
    long long epoch = -1;
    auto failed = [&] {
        exec(c, sql_rollback);
        std::lock_guard<std::mutex> lock(impl_->ranks.mutex);
        impl_->reading = false;
        impl_->pending.clear();
        impl_->stale = true;
        return false;
    };
    {
        // The read's snapshot begins with the writers held off for a moment, so that every committed
        // change is either in what is read or recorded for it.
        std::lock_guard<std::mutex> writers(impl_->write_mutex);
        if (!c || !exec(c, sql_begin_read)) return failed();
        statement e(c, sql_epoch);
        if (e.step() != SQLITE_ROW) return failed();
        epoch = e.integer(0);
        std::lock_guard<std::mutex> lock(impl_->ranks.mutex);
        impl_->reading = true;
        impl_->pending.clear();
    }
    {
        statement all(c, sql_board_all);
        if (!all) return failed();
        int rc;
        while ((rc = all.step()) == SQLITE_ROW) fresh.add(board_fold(all.text(0)), all.integer(1), all.integer(2));
        if (rc != SQLITE_DONE) return failed();
    }
    if (!exec(c, sql_commit)) return failed();
    fresh.sort_added();
    std::lock_guard<std::mutex> writers(impl_->write_mutex);
    std::lock_guard<std::mutex> watching(impl_->watch_mutex);
    std::lock_guard<std::mutex> lock(impl_->ranks.mutex);
    for (const ::board_change& ch : impl_->pending) ch.apply(fresh);
    impl_->ranks.swap_players(fresh);
    impl_->pending.clear();
    impl_->reading = false;
    impl_->built = true;
    impl_->epoch = epoch;
    return true;
}

bool sqlite_storage::catch_up() {
    sqlite_connection* c = conn();
    std::lock_guard<std::mutex> writers(impl_->write_mutex);
    long long from = -1;
    {
        std::lock_guard<std::mutex> watching(impl_->watch_mutex);
        from = impl_->epoch;
    }
    if (!c || from < 0 || !exec(c, sql_begin_read)) return false;
    std::vector<::board_change> changes;
    long long to = -1;
    const bool whole = [&] {
        statement e(c, sql_epoch);
        if (e.step() != SQLITE_ROW) return false;
        to = e.integer(0);
        statement since(c, sql_changes_since);
        since.bind(1, from);
        long long next = from + 1;
        int rc;
        while ((rc = since.step()) == SQLITE_ROW) {
            if (since.integer(0) != next++ || next > to + 1) return false;
            ::board_change ch;
            ch.folded = board_fold(since.text(1));
            statement r(c, sql_row_banned);
            const int found = r.bind(1, ch.folded).step();
            if (found == SQLITE_ROW && r.integer(3) == 0) {
                ch.score = r.integer(1);
                ch.at = r.integer(2);
            } else if (found == SQLITE_ROW || found == SQLITE_DONE) {
                ch.gone = true;  // banned, or removed
            } else {
                return false;
            }
            changes.push_back(std::move(ch));
        }
        return rc == SQLITE_DONE && next == to + 1;  // no epoch since without its record
    }();
    exec(c, sql_commit);
    if (!whole) return false;
    std::lock_guard<std::mutex> watching(impl_->watch_mutex);
    std::lock_guard<std::mutex> lock(impl_->ranks.mutex);
    for (const ::board_change& ch : changes) ch.apply(impl_->ranks);
    impl_->epoch = to;
    return true;
}

void sqlite_storage::prepare_board() {
    notice_others();
    read_order();
}

std::optional<bool> sqlite_storage::board_change(
    const std::function<bool(sqlite_connection*, bool&, ::board_change&)>& run) {
    bool found = false;
    const bool ok = write([&](sqlite_connection* c, std::function<void()>& after) {
        ::board_change change;
        if (!run(c, found, change)) return false;
        if (!found) return true;
        long long epoch = 0;
        {
            statement bump(c, sql_epoch_bump);
            if (bump.step() != SQLITE_ROW) return false;
            epoch = bump.integer(0);
            if (bump.step() != SQLITE_DONE) return false;
        }
        statement log(c, sql_change_log);
        if (!log.bind(1, epoch).bind(2, change.folded).run()) return false;
        statement trim(c, sql_change_trim);
        if (!trim.bind(1, epoch).run()) return false;
        after = [this, change, epoch] {
            {
                // This process's order stays current when it stood at the epoch just before this change.
                std::lock_guard<std::mutex> lock(impl_->watch_mutex);
                if (impl_->epoch == epoch - 1) impl_->epoch = epoch;
            }
            impl_->changed(change);
        };
        return true;
    });
    if (!ok) return std::nullopt;
    return found;
}

std::optional<bool> sqlite_storage::remove_player(const std::string& name) {
    return board_change([&](sqlite_connection* c, bool& found, ::board_change& change) {
        statement r(c, sql_remove);
        if (!r.bind(1, name).run()) return false;
        found = sqlite3_changes(c->db) > 0;
        change.folded = board_fold(name);
        change.gone = true;
        statement p(c, sql_remove_prizes);
        return p.bind(1, name).run();
    });
}

std::optional<bool> sqlite_storage::set_banned(const std::string& name, bool banned) {
    return board_change([&](sqlite_connection* c, bool& found, ::board_change& change) {
        statement b(c, sql_ban);
        if (!b.bind(1, name).bind(2, static_cast<long long>(banned ? 1 : 0)).run()) return false;
        found = sqlite3_changes(c->db) > 0;
        if (!found) return true;
        statement r(c, sql_row);
        if (r.bind(1, name).step() != SQLITE_ROW) return false;
        change.folded = board_fold(r.text(0));
        change.score = r.integer(1);
        change.at = r.integer(2);
        change.gone = banned;
        return true;
    });
}

std::optional<std::vector<score_listing>> sqlite_storage::scores(int count) {
    statement s(conn(), sql_scores);
    if (!s) return std::nullopt;
    s.bind(1, static_cast<long long>(count));
    std::vector<score_listing> out;
    int rc;
    while ((rc = s.step()) == SQLITE_ROW)
        out.push_back({s.text(0), s.text(1), s.integer(2), s.integer(3), s.integer(4), s.integer(5), s.integer(6) != 0});
    if (rc != SQLITE_DONE) return std::nullopt;
    return out;
}

std::optional<long long> sqlite_storage::rank(const std::string& name) {
    notice_others();
    if ((impl_->stale || !impl_->built) && !read_order()) return std::nullopt;
    std::lock_guard<std::mutex> lock(impl_->ranks.mutex);
    return impl_->ranks.place(board_fold(name));
}

bool sqlite_storage::row_of(const std::string& name, std::optional<board_row>& out) {
    statement r(conn(), sql_row_shown);
    const int rc = r.bind(1, name).step();
    if (rc == SQLITE_DONE) {
        out.reset();
        return true;
    }
    if (rc != SQLITE_ROW) return false;
    out = board_row{r.text(0), r.integer(1)};
    return true;
}

std::optional<bool> sqlite_storage::set_score(const std::string& name, long long score,
                                              const player_profile& profile, long long now) {
    bool stored = false;
    const bool ok = write([&](sqlite_connection* c, std::function<void()>& after) {
        statement up(c, sql_player_update);
        bind_profile(up, name, profile, now);
        up.bind(17, score);
        const int rc = up.step();
        if (rc == SQLITE_DONE) return true;  // unknown, or bound to another user id
        if (rc != SQLITE_ROW) return false;
        after = [this, n = up.text(0), s = up.integer(1), at = up.integer(2)] { impl_->score_written(n, s, at); };
        stored = true;
        return up.step() == SQLITE_DONE;
    });
    if (!ok) return std::nullopt;
    return stored;
}

std::optional<long long> sqlite_storage::take_prize(const std::string& name, int kind, long long now) {
    long long amount = 0;
    const bool ok = write([&](sqlite_connection* c, std::function<void()>&) {
        {
            statement f(c, sql_prize_in_flight);
            if (f.bind(1, name).bind(2, static_cast<long long>(kind)).bind(3, now - options_.prize_lease_seconds)
                    .step() != SQLITE_ROW)
                return false;
            if (f.integer(0) > 0) return true;  // already on its way to the game; wait for its acknowledgement
        }
        long long pending = 0;
        {
            statement p(c, sql_prize_pending);
            if (p.bind(1, name).bind(2, static_cast<long long>(kind)).step() != SQLITE_ROW) return false;
            pending = p.integer(0);
        }
        if (pending <= 0) return true;
        statement h(c, sql_prize_hand);
        if (!h.bind(1, name).bind(2, static_cast<long long>(kind)).bind(3, now).run()) return false;
        amount = pending;
        return true;
    });
    if (!ok) return std::nullopt;
    return amount;
}

std::optional<bool> sqlite_storage::prize_paid(const std::string& name, int kind, long long now) {
    bool any = false;
    const bool ok = write([&](sqlite_connection* c, std::function<void()>&) {
        statement p(c, sql_prize_pay);
        if (!p.bind(1, name).bind(2, static_cast<long long>(kind)).bind(3, now).run()) return false;
        any = sqlite3_changes(c->db) > 0;
        return true;
    });
    if (!ok) return std::nullopt;
    return any;
}

std::optional<bool> sqlite_storage::grant(const std::string& name, int kind, long long amount, long long now) {
    bool granted = false;
    const bool ok = write([&](sqlite_connection* c, std::function<void()>&) {
        std::string stored;
        {
            statement r(c, sql_row);
            const int rc = r.bind(1, name).step();
            if (rc == SQLITE_DONE) return true;
            if (rc != SQLITE_ROW) return false;
            stored = r.text(0);
        }
        statement g(c, sql_prize_grant);
        if (!g.bind(1, stored).bind(2, static_cast<long long>(kind)).bind(3, amount).bind(4, now).run())
            return false;
        granted = true;
        return true;
    });
    if (!ok) return std::nullopt;
    return granted;
}

std::optional<std::vector<player_listing>> sqlite_storage::players() {
    statement s(conn(), sql_players_all);
    if (!s) return std::nullopt;
    std::vector<player_listing> out;
    int rc;
    while ((rc = s.step()) == SQLITE_ROW) {
        player_listing l;
        l.name = s.text(0);
        l.userid = s.text(1);
        l.score = s.integer(2);
        for (int k = 0; k < 3; ++k) l.pending[k] = s.integer(3 + k);
        out.push_back(std::move(l));
    }
    if (rc != SQLITE_DONE) return std::nullopt;
    return out;
}

namespace {

// The device's binding as read: nothing when the device is unknown; false on a storage failure.
bool read_device(sqlite_connection* c, const std::string& device, std::optional<std::pair<std::string, std::string>>& out) {
    statement k(c, sql_device_key);
    const int rc = k.bind(1, device).step();
    if (rc == SQLITE_DONE) {
        out.reset();
        return true;
    }
    if (rc != SQLITE_ROW) return false;
    out.emplace(k.text(0), k.text(1));
    return true;
}

}  // namespace

std::optional<bool> sqlite_storage::prove_device(const std::string& userid, const std::string& device,
                                                 const std::string& secret_hash, long long now) {
    std::optional<std::pair<std::string, std::string>> bound;
    if (!read_device(conn(), device, bound)) return std::nullopt;
    auto matches = [&] { return bound->first == userid && bound->second == secret_hash; };
    if (bound) return matches();
    // Unknown: bound now when the user id has no device, in one write, so that two devices asking at once
    // are not both bound.
    bool proved = false;
    const bool ok = write([&](sqlite_connection* c, std::function<void()>&) {
        if (!read_device(c, device, bound)) return false;
        if (bound) {
            proved = matches();
            return true;
        }
        statement n(c, sql_user_has_device);
        if (n.bind(1, userid).step() != SQLITE_ROW) return false;
        if (n.integer(0) > 0) return true;
        statement b(c, sql_device_bind);
        if (!b.bind(1, device).bind(2, userid).bind(3, secret_hash).bind(4, now).run()) return false;
        proved = true;
        return true;
    });
    if (!ok) return std::nullopt;
    return proved;
}

std::optional<std::string> sqlite_storage::owner(const std::string& name) {
    statement o(conn(), sql_owner);
    const int rc = o.bind(1, name).step();
    if (rc == SQLITE_DONE) return std::string();
    if (rc != SQLITE_ROW) return std::nullopt;
    return o.text(0);
}

std::optional<long long> sqlite_storage::rebind(const std::string& userid) {
    long long n = 0;
    const bool ok = write([&](sqlite_connection* c, std::function<void()>&) {
        statement r(c, sql_rebind);
        if (!r.bind(1, userid).run()) return false;
        n = sqlite3_changes(c->db);
        return true;
    });
    if (!ok) return std::nullopt;
    return n;
}

std::optional<score_basis> sqlite_storage::basis(const std::string& name, const std::string& userid) {
    statement b(conn(), sql_basis);
    if (b.bind(1, name).bind(2, userid).step() != SQLITE_ROW) return std::nullopt;
    return score_basis{b.integer(0), b.integer(1)};
}

bool sqlite_storage::refuse_score(const refused_score& r) {
    return write([&](sqlite_connection* c, std::function<void()>&) {
        statement k(c, sql_refuse);
        return k.bind(1, r.name).bind(2, r.userid).bind(3, r.device).bind(4, r.score).bind(5, r.reason)
            .bind(6, r.at)
            .run();
    });
}

std::optional<std::vector<refused_score>> sqlite_storage::refused_scores(int count) {
    statement s(conn(), sql_refused);
    if (!s) return std::nullopt;
    s.bind(1, static_cast<long long>(count));
    std::vector<refused_score> out;
    int rc;
    while ((rc = s.step()) == SQLITE_ROW)
        out.push_back({s.text(0), s.text(1), s.text(2), s.text(4), s.integer(3), s.integer(5)});
    if (rc != SQLITE_DONE) return std::nullopt;
    return out;
}

namespace {

// The newest generation the user id holds (0 for none) into out; false on a storage failure.
bool newest_generation(sqlite_connection* c, const std::string& userid, long long& out) {
    statement n(c, sql_save_newest);
    if (n.bind(1, userid).step() != SQLITE_ROW) return false;
    out = n.integer(0);
    return true;
}

// Stores the copy as the generation after newest and lets the oldest beyond the kept ones go.
bool insert_copy(sqlite_connection* c, const std::string& userid, long long generation, const std::string& device,
                 bool restored, const std::string& text, long long now) {
    statement in(c, sql_save_insert);
    in.bind(1, userid).bind(2, generation).bind(3, now).bind(4, device);
    in.bind(5, static_cast<long long>(text.size())).bind(6, static_cast<long long>(restored ? 1 : 0)).bind(7, text);
    if (!in.run()) return false;
    statement trim(c, sql_save_trim);
    return trim.bind(1, userid).bind(2, generation - save_copies_kept).run();
}

}  // namespace

std::optional<save_put_result> sqlite_storage::put_save(const std::string& userid, const std::string& device,
                                                        long long base, const std::string& text, long long now) {
    save_put_result r;
    // The check of the base and the store are one write, which the writers' group runs in turn: of two
    // uploads on the same base, the second finds the first's generation.
    const bool ok = write([&](sqlite_connection* c, std::function<void()>&) {
        long long newest = 0;
        if (!newest_generation(c, userid, newest)) return false;
        if (newest != base) {
            r = {false, newest};
            return true;
        }
        if (!insert_copy(c, userid, newest + 1, device, false, text, now)) return false;
        r = {true, newest + 1};
        return true;
    });
    if (!ok) return std::nullopt;
    return r;
}

std::optional<std::vector<save_copy>> sqlite_storage::save_copies(const std::string& userid, int count) {
    statement s(conn(), sql_save_list);
    if (!s) return std::nullopt;
    s.bind(1, userid).bind(2, static_cast<long long>(count));
    std::vector<save_copy> out;
    int rc;
    while ((rc = s.step()) == SQLITE_ROW)
        out.push_back({s.integer(0), s.integer(1), s.text(2), s.integer(3), s.integer(4) != 0, s.text(5)});
    if (rc != SQLITE_DONE) return std::nullopt;
    return out;
}

std::optional<long long> sqlite_storage::restore_save(const std::string& userid, long long generation, long long now) {
    long long made = 0;
    const bool ok = write([&](sqlite_connection* c, std::function<void()>&) {
        std::string device, text;
        {
            statement one(c, sql_save_one);
            const int rc = one.bind(1, userid).bind(2, generation).step();
            if (rc == SQLITE_DONE) return true;
            if (rc != SQLITE_ROW) return false;
            device = one.text(0);
            text = one.text(1);
        }
        long long newest = 0;
        if (!newest_generation(c, userid, newest)) return false;
        if (!insert_copy(c, userid, newest + 1, device, true, text, now)) return false;
        made = newest + 1;
        return true;
    });
    if (!ok) return std::nullopt;
    return made;
}

bool sqlite_storage::put_code(code_kind kind, const std::string& userid, const std::string& code_hash,
                              long long expires, long long now, bool& fresh) {
    fresh = false;
    return write([&](sqlite_connection* c, std::function<void()>&) {
        statement drop(c, sql_code_drop);
        if (!drop.bind(1, userid).bind(2, static_cast<long long>(kind)).run()) return false;
        statement in(c, sql_code_insert);
        if (!in.bind(1, code_hash).bind(2, static_cast<long long>(kind)).bind(3, userid).bind(4, now).bind(5, expires)
                 .run())
            return false;
        fresh = sqlite3_changes(c->db) == 1;
        return true;
    });
}

std::optional<code_take_result> sqlite_storage::take_code(code_kind kind, const std::string& code_hash,
                                                          const std::string& device, const std::string& secret_hash,
                                                          long long now) {
    code_take_result r;
    const bool ok = write([&](sqlite_connection* c, std::function<void()>&) {
        r = {};
        std::string userid, used_by;
        long long expires = 0;
        bool used = false;
        {
            statement g(c, sql_code_get);
            const int rc = g.bind(1, code_hash).bind(2, static_cast<long long>(kind)).step();
            if (rc == SQLITE_DONE) return true;  // unknown
            if (rc != SQLITE_ROW) return false;
            userid = g.text(0);
            expires = g.integer(1);
            used = !g.text(2).empty();
            used_by = g.text(3);
        }
        std::optional<std::pair<std::string, std::string>> bound;
        if (!read_device(c, device, bound)) return false;
        const bool proves = bound && bound->second == secret_hash;
        if (used) {
            // The device that used it asks again: its reply went astray.
            const bool again = used_by == device && proves && bound->first == userid;
            r = {again ? code_take::taken : code_take::used, again ? userid : ""};
            return true;
        }
        if (expires != 0 && now >= expires) {
            r.outcome = code_take::expired;
            return true;
        }
        if (bound && !proves) {
            r.outcome = code_take::refused;
            return true;
        }
        statement bind(c, sql_device_move);
        if (!bind.bind(1, device).bind(2, userid).bind(3, secret_hash).bind(4, now).run()) return false;
        statement use(c, sql_code_use);
        if (!use.bind(1, code_hash).bind(2, now).bind(3, device).run()) return false;
        r = {code_take::taken, userid};
        return true;
    });
    if (!ok) return std::nullopt;
    return r;
}
