// kelvaro-server's storage over PostgreSQL (libpq): the same tables and answers as the SQLite file, for
// several servers sharing one database. Each thread holds its own connection with its statements prepared
// once; every write is one statement or one transaction whose rows are locked, so that two servers asked
// at the same moment hand a prize out once.
#include <libpq-fe.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <iterator>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include "server/board_order.h"
#include "server/storage.h"

namespace {

// A name as names compare on the board: ASCII letters folded to lower case, as the SQLite file does.
std::string fold(const std::string& name) {
    // Only the bytes A to Z change, so "Ali" and "ALI" both give "ali", while the bytes of a
    // non-ASCII letter pass through as they are. Every query by name_key must fold first, or it
    // misses the row.
    std::string out = name;
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// The schema's versions, as in the SQLite file: applied in order, each once, in the transaction that
// records it. The first is the schema as the first servers made it.
const char* const migrations[] = {
    R"sql(
CREATE TABLE IF NOT EXISTS devices(
  dvice TEXT PRIMARY KEY,
  first_seen BIGINT NOT NULL,
  last_seen BIGINT NOT NULL
);
CREATE TABLE IF NOT EXISTS players(
  name_key TEXT COLLATE "C" PRIMARY KEY,
  name TEXT NOT NULL,
  score BIGINT NOT NULL DEFAULT 0,
  score_at BIGINT NOT NULL,
  fullname TEXT NOT NULL, email TEXT NOT NULL, tell TEXT NOT NULL,
  birthday BIGINT NOT NULL, birthmonth BIGINT NOT NULL, birthyear BIGINT NOT NULL,
  sex BIGINT NOT NULL, city TEXT NOT NULL, level BIGINT NOT NULL, minutes BIGINT NOT NULL,
  iap BIGINT NOT NULL, video BIGINT NOT NULL, userid TEXT NOT NULL, presenter TEXT NOT NULL,
  registered_at BIGINT NOT NULL, updated_at BIGINT NOT NULL
);
CREATE INDEX IF NOT EXISTS players_by_rank ON players(score DESC, score_at, name_key);
CREATE TABLE IF NOT EXISTS prizes(
  id BIGSERIAL PRIMARY KEY,
  name_key TEXT COLLATE "C" NOT NULL,
  kind INTEGER NOT NULL CHECK (kind BETWEEN 1 AND 3),
  amount BIGINT NOT NULL CHECK (amount > 0),
  granted_at BIGINT NOT NULL,
  handed_at BIGINT,
  paid_at BIGINT
);
CREATE INDEX IF NOT EXISTS prizes_by_name ON prizes(name_key, kind, paid_at);
)sql",
    R"sql(
CREATE TABLE device_keys(
  device TEXT PRIMARY KEY,
  userid TEXT NOT NULL,
  secret_hash TEXT NOT NULL,
  bound_at BIGINT NOT NULL
);
CREATE INDEX device_keys_by_user ON device_keys(userid);
ALTER TABLE players ADD COLUMN banned BOOLEAN NOT NULL DEFAULT FALSE;
CREATE TABLE refused_scores(
  id BIGSERIAL PRIMARY KEY,
  name TEXT NOT NULL,
  userid TEXT NOT NULL,
  device TEXT NOT NULL,
  score BIGINT NOT NULL,
  reason TEXT NOT NULL,
  at BIGINT NOT NULL
);
)sql",
    // The studio's console, as in the SQLite file: operators, sessions, the forms sent, failed logins,
    // and the audit log, which takes new rows and nothing else.
    R"sql(
CREATE TABLE operators(name TEXT PRIMARY KEY, hash TEXT NOT NULL, created_at BIGINT NOT NULL);
CREATE TABLE console_sessions(
  token_hash TEXT PRIMARY KEY,
  operator TEXT NOT NULL,
  form_secret TEXT NOT NULL,
  created_at BIGINT NOT NULL,
  seen_at BIGINT NOT NULL
);
CREATE TABLE console_forms(nonce TEXT PRIMARY KEY, token_hash TEXT NOT NULL, at BIGINT NOT NULL);
CREATE INDEX console_forms_by_session ON console_forms(token_hash);
CREATE TABLE console_failures(key TEXT PRIMARY KEY, failures BIGINT NOT NULL, last_at BIGINT NOT NULL);
CREATE TABLE audit_log(
  id BIGSERIAL PRIMARY KEY,
  at BIGINT NOT NULL,
  who TEXT NOT NULL,
  action TEXT NOT NULL,
  target TEXT NOT NULL,
  detail TEXT NOT NULL,
  reason TEXT NOT NULL
);
CREATE FUNCTION kelvaro_audit_log_kept() RETURNS trigger LANGUAGE plpgsql AS $$
BEGIN
  RAISE EXCEPTION 'the audit log is never changed';
END
$$;
CREATE TRIGGER audit_log_kept_as_written BEFORE UPDATE OR DELETE ON audit_log
  FOR EACH ROW EXECUTE FUNCTION kelvaro_audit_log_kept();
CREATE TRIGGER audit_log_never_emptied BEFORE TRUNCATE ON audit_log
  FOR EACH STATEMENT EXECUTE FUNCTION kelvaro_audit_log_kept();
CREATE INDEX devices_by_last_seen ON devices(last_seen);
CREATE INDEX devices_by_first_seen ON devices(first_seen);
CREATE INDEX players_by_userid ON players(userid);
)sql",
    // The copies of each player's save and the codes that carry a player to another device, as in
    // the SQLite file.
    R"sql(
CREATE TABLE save_copies(
  id BIGSERIAL PRIMARY KEY,
  userid TEXT NOT NULL,
  generation BIGINT NOT NULL,
  at BIGINT NOT NULL,
  device TEXT NOT NULL,
  size BIGINT NOT NULL,
  restored BOOLEAN NOT NULL DEFAULT FALSE,
  save TEXT NOT NULL,
  UNIQUE (userid, generation)
);
CREATE TABLE player_codes(
  code_hash TEXT PRIMARY KEY,
  kind INTEGER NOT NULL CHECK (kind BETWEEN 1 AND 2),
  userid TEXT NOT NULL,
  made_at BIGINT NOT NULL,
  expires BIGINT NOT NULL,
  used_at BIGINT,
  used_by TEXT
);
CREATE INDEX player_codes_by_user ON player_codes(userid, kind);
)sql",
    // Every change of a shown player's place is told to the servers on the database, which keep the
    // board's order in memory: "SCORE AT NAME_KEY" for a player shown with that score since that moment,
    // "-NAME_KEY" for one removed or banned. Delivered at the commit, in commit order.
    R"sql(
CREATE FUNCTION kelvaro_board_notify() RETURNS trigger LANGUAGE plpgsql AS $$
BEGIN
  IF TG_OP = 'DELETE' THEN
    PERFORM pg_notify('kelvaro_board', '-' || OLD.name_key);
  ELSIF NEW.banned THEN
    PERFORM pg_notify('kelvaro_board', '-' || NEW.name_key);
  ELSE
    PERFORM pg_notify('kelvaro_board', NEW.score || ' ' || NEW.score_at || ' ' || NEW.name_key);
  END IF;
  RETURN NULL;
END
$$;
CREATE TRIGGER players_board_added AFTER INSERT OR DELETE ON players
  FOR EACH ROW EXECUTE FUNCTION kelvaro_board_notify();
CREATE TRIGGER players_board_moved AFTER UPDATE ON players FOR EACH ROW
  WHEN (OLD.score IS DISTINCT FROM NEW.score OR OLD.score_at IS DISTINCT FROM NEW.score_at
        OR OLD.banned IS DISTINCT FROM NEW.banned)
  EXECUTE FUNCTION kelvaro_board_notify();
)sql",
    // The game's traffic by minute, route and server, as in the SQLite file.
    R"sql(
CREATE TABLE traffic_minutes(
  minute BIGINT NOT NULL,
  server TEXT NOT NULL,
  route TEXT NOT NULL,
  requests BIGINT NOT NULL,
  errors BIGINT NOT NULL,
  b0 BIGINT NOT NULL,
  b1 BIGINT NOT NULL,
  b2 BIGINT NOT NULL,
  b3 BIGINT NOT NULL,
  b4 BIGINT NOT NULL,
  b5 BIGINT NOT NULL,
  b6 BIGINT NOT NULL,
  b7 BIGINT NOT NULL,
  b8 BIGINT NOT NULL,
  b9 BIGINT NOT NULL,
  b10 BIGINT NOT NULL,
  b11 BIGINT NOT NULL,
  b12 BIGINT NOT NULL,
  b13 BIGINT NOT NULL,
  b14 BIGINT NOT NULL,
  PRIMARY KEY (minute, server, route)
);
)sql",
};
constexpr int known_version = static_cast<int>(std::size(migrations));

// The advisory lock every server takes to change the schema: the first servers' key, so that one of
// them starting beside a newer one waits for it too.
constexpr const char* schema_lock = "SELECT pg_advisory_xact_lock(4815162342)";

// The statements, one constant each so that a connection prepares each once.
const char sql_login[] =
    "WITH old AS (SELECT last_seen FROM devices WHERE dvice = $1) "
    "INSERT INTO devices(dvice, first_seen, last_seen) VALUES ($1, $2, $2) "
    "ON CONFLICT (dvice) DO UPDATE SET last_seen = excluded.last_seen RETURNING (SELECT last_seen FROM old)";
const char sql_seen[] =
    "INSERT INTO devices(dvice, first_seen, last_seen) VALUES ($1, $2, $2) "
    "ON CONFLICT (dvice) DO UPDATE SET last_seen = excluded.last_seen";
const char sql_register[] =
    "INSERT INTO players(name_key, name, score, score_at, fullname, email, tell, birthday, birthmonth, "
    "birthyear, sex, city, level, minutes, iap, video, userid, presenter, registered_at, updated_at) "
    "VALUES ($1, $17, 0, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12, $13, $14, $15, $16, $2, $2) "
    "ON CONFLICT (name_key) DO NOTHING";
// A name is bound to the first user id it was posted with; others may not overwrite it.
const char sql_set_score[] =
    "UPDATE players SET "
    "score_at = CASE WHEN $17::bigint > score THEN $2::bigint ELSE score_at END, "
    "score = GREATEST(score, $17::bigint), fullname = $3, email = $4, tell = $5, birthday = $6, "
    "birthmonth = $7, birthyear = $8, sex = $9, city = $10, level = $11, minutes = $12, iap = $13, "
    "video = $14, userid = $15, presenter = $16, updated_at = $2 "
    "WHERE name_key = $1 AND (userid = '' OR userid = $15) AND NOT banned RETURNING score, score_at";
const char sql_top[] =
    "SELECT name, score FROM players WHERE NOT banned ORDER BY score DESC, score_at, name_key LIMIT $1";
const char sql_row[] = "SELECT name, score FROM players WHERE name_key = $1 AND NOT banned";
const char sql_remove[] =
    "WITH gone AS (DELETE FROM players WHERE name_key = $1 RETURNING name_key), "
    "prizes_gone AS (DELETE FROM prizes WHERE name_key IN (SELECT name_key FROM gone)) SELECT COUNT(*) FROM gone";
const char sql_ban[] =
    "UPDATE players SET banned = $2::boolean WHERE name_key = $1 RETURNING score, score_at";
// The channel the board's changes are told on, and the order as a server reads it when it starts.
const char sql_listen[] = "SET application_name = 'kelvaro board'; LISTEN kelvaro_board";
const char sql_board_all[] = "SELECT name_key, score, score_at FROM players WHERE NOT banned";
const char sql_scores[] =
    "SELECT name, userid, score, minutes, level, score_at, banned FROM players "
    "ORDER BY score DESC, score_at, name_key LIMIT $1";
const char sql_rank[] =
    "SELECT 1 + (SELECT COUNT(*) FROM players p WHERE NOT p.banned AND (p.score > me.score OR (p.score = me.score AND "
    "(p.score_at, p.name_key) < (me.score_at, me.name_key)))) FROM players me WHERE me.name_key = $1 AND NOT me.banned";
const char sql_prize_lock[] =
    "SELECT handed_at, amount FROM prizes WHERE name_key = $1 AND kind = $2 AND paid_at IS NULL FOR UPDATE";
const char sql_prize_hand[] =
    "UPDATE prizes SET handed_at = $3 WHERE name_key = $1 AND kind = $2 AND paid_at IS NULL";
const char sql_prize_pay[] =
    "UPDATE prizes SET paid_at = $3 WHERE name_key = $1 AND kind = $2 AND paid_at IS NULL "
    "AND handed_at IS NOT NULL";
const char sql_grant[] =
    "INSERT INTO prizes(name_key, kind, amount, granted_at) SELECT name_key, $2::integer, $3::bigint, $4::bigint "
    "FROM players "
    "WHERE name_key = $1";
const char sql_device_key[] = "SELECT userid, secret_hash FROM device_keys WHERE device = $1";
const char sql_device_lock[] = "SELECT pg_advisory_xact_lock(hashtext($1))";
const char sql_device_bind[] =
    "INSERT INTO device_keys(device, userid, secret_hash, bound_at) SELECT $1, $2, $3, $4::bigint "
    "WHERE NOT EXISTS (SELECT 1 FROM device_keys WHERE userid = $2) ON CONFLICT (device) DO NOTHING";
const char sql_rebind[] = "DELETE FROM device_keys WHERE userid = $1";
const char sql_owner[] = "SELECT userid FROM players WHERE name_key = $1";
const char sql_basis[] =
    "SELECT COALESCE((SELECT score FROM players WHERE name_key = $1), -1), "
    "COALESCE((SELECT first_seen FROM devices WHERE dvice = $2), -1)";
const char sql_refuse[] =
    "INSERT INTO refused_scores(name, userid, device, score, reason, at) VALUES ($1, $2, $3, $4::bigint, $5, "
    "$6::bigint)";
const char sql_refused[] =
    "SELECT name, userid, device, score, reason, at FROM refused_scores ORDER BY id DESC LIMIT $1";
const char sql_players[] =
    "SELECT p.name, p.userid, p.score, "
    "(SELECT COALESCE(SUM(amount), 0) FROM prizes WHERE name_key = p.name_key AND kind = 1 AND paid_at IS NULL), "
    "(SELECT COALESCE(SUM(amount), 0) FROM prizes WHERE name_key = p.name_key AND kind = 2 AND paid_at IS NULL), "
    "(SELECT COALESCE(SUM(amount), 0) FROM prizes WHERE name_key = p.name_key AND kind = 3 AND paid_at IS NULL) "
    "FROM players p ORDER BY p.score DESC, p.score_at, p.name_key";

// The user id's copies are changed under its own lock, held to the commit, so that of two uploads on the
// same base on two servers the second finds the first's generation.
const char sql_save_lock[] = "SELECT pg_advisory_xact_lock(hashtext('save ' || $1))";
const char sql_save_newest[] = "SELECT COALESCE(MAX(generation), 0) FROM save_copies WHERE userid = $1";
const char sql_save_insert[] =
    "INSERT INTO save_copies(userid, generation, at, device, size, restored, save) "
    "VALUES ($1, $2::bigint, $3::bigint, $4, $5::bigint, $6::boolean, $7)";
const char sql_save_trim[] = "DELETE FROM save_copies WHERE userid = $1 AND generation <= $2::bigint";
const char sql_save_list[] =
    "SELECT generation, at, device, size, restored, save FROM save_copies WHERE userid = $1 "
    "ORDER BY generation DESC LIMIT $2::bigint";
const char sql_save_one[] = "SELECT device, save FROM save_copies WHERE userid = $1 AND generation = $2::bigint";
const char sql_code_drop[] = "DELETE FROM player_codes WHERE userid = $1 AND kind = $2::integer AND used_at IS NULL";
const char sql_code_insert[] =
    "INSERT INTO player_codes(code_hash, kind, userid, made_at, expires) "
    "VALUES ($1, $2::integer, $3, $4::bigint, $5::bigint) ON CONFLICT (code_hash) DO NOTHING";
// The code's row stays locked to the transaction that uses it: a second use waits, then finds it used.
const char sql_code_get[] =
    "SELECT userid, expires, used_at, used_by FROM player_codes WHERE code_hash = $1 AND kind = $2::integer FOR UPDATE";
const char sql_code_use[] = "UPDATE player_codes SET used_at = $2::bigint, used_by = $3 WHERE code_hash = $1";
const char sql_device_move[] =
    "INSERT INTO device_keys(device, userid, secret_hash, bound_at) VALUES ($1, $2, $3, $4::bigint) "
    "ON CONFLICT (device) DO UPDATE SET userid = excluded.userid, bound_at = excluded.bound_at";

// Owned by the storage's connections_; the thread map holds only a plain pointer to it.
struct pg_connection {
    PGconn* db = nullptr;
    // Always look up by the named constants above: the same text at another address would count as
    // a new statement and be prepared again.
    std::unordered_map<const char*, std::string> prepared;  // keyed by the SQL text's address
    ~pg_connection() {
        if (db) PQfinish(db);
    }
};

// A result, cleared when it goes.
class pg_result {
public:
    // A null result is allowed and counts as a failure, which lets exec report a missing
    // connection the same way as a failed statement.
    explicit pg_result(PGresult* r = nullptr) : r_(r) {}
    ~pg_result() {
        if (r_) PQclear(r_);
    }
    pg_result(pg_result&& o) noexcept : r_(o.r_) { o.r_ = nullptr; }
    // The swap leaves the old result in o, whose destructor clears it.
    pg_result& operator=(pg_result&& o) noexcept {
        std::swap(r_, o.r_);
        return *this;
    }
    // A command without rows ends in COMMAND_OK, a query in TUPLES_OK even when it found nothing,
    // so ok() says nothing about whether there are rows.
    bool ok() const {
        const auto s = r_ ? PQresultStatus(r_) : PGRES_FATAL_ERROR;
        return s == PGRES_COMMAND_OK || s == PGRES_TUPLES_OK;
    }
    int rows() const { return r_ ? PQntuples(r_) : 0; }
    // PQcmdTuples gives the count as text, empty for commands that have none, which atoll reads as
    // 0.
    long long affected() const { return r_ ? std::atoll(PQcmdTuples(r_)) : 0; }
    // This and the two readers below take the row and column on trust; callers test ok() and
    // rows() first.
    bool null(int row, int col) const { return PQgetisnull(r_, row, col); }
    std::string text(int row, int col) const {
        return std::string(PQgetvalue(r_, row, col), static_cast<std::size_t>(PQgetlength(r_, row, col)));
    }
    // An SQL null reads as an empty text and so as 0; where that differs from a real 0, ask null()
    // first, as login does.
    long long integer(int row, int col) const { return std::atoll(PQgetvalue(r_, row, col)); }

private:
    PGresult* r_;
};

// Serials are never reused, so a stale entry left in some thread's map cannot be taken for a
// connection of a storage opened later.
std::atomic<std::uint64_t> next_serial{1};
// Maps a storage's serial to this thread's connection. Being thread_local it needs no lock, and no
// two threads ever share a PGconn through it.
thread_local std::unordered_map<std::uint64_t, pg_connection*> thread_connections;

PGconn* connect(const storage_options& o, std::string& error) {
    PGconn* db = PQconnectdb(o.path.c_str());
    // libpq accepts a null connection in both PQstatus, which calls it bad, and PQfinish. A
    // connection that failed must still be finished to free it.
    if (PQstatus(db) != CONNECTION_OK) {
        error = db ? PQerrorMessage(db) : "out of memory";
        while (!error.empty() && error.back() == '\n') error.pop_back();
        PQfinish(db);
        return nullptr;
    }
    // Every acknowledged write durable, as the SQLite file's synchronous=full; normal trades the last
    // moments before a crash for speed, as there.
    pg_result r(PQexec(db, o.sync_full ? "SET synchronous_commit = on; SET client_min_messages = warning"
                                       : "SET synchronous_commit = off; SET client_min_messages = warning"));
    if (!r.ok()) {
        // The message belongs to the connection, so it is copied before PQfinish.
        error = PQerrorMessage(db);
        PQfinish(db);
        return nullptr;
    }
    return db;
}

// Brings the database's schema up to this server's in one transaction holding the schema lock until it
// commits, so that servers started together apply each version once and all come up; refuses a database
// of a newer server.
bool migrate(PGconn* db, std::string& error) {
    auto run = [&](const std::string& sql) {
        pg_result r(PQexec(db, sql.c_str()));
        if (r.ok()) return true;
        error = PQerrorMessage(db);
        while (!error.empty() && error.back() == '\n') error.pop_back();
        return false;
    };
    auto fail = [&] {
        pg_result(PQexec(db, "ROLLBACK"));
        return false;
    };
    if (!run("BEGIN") || !run(schema_lock) ||
        !run("CREATE TABLE IF NOT EXISTS schema_migrations(version INTEGER PRIMARY KEY, applied_at BIGINT NOT NULL)"))
        return fail();
    pg_result v(PQexec(db, "SELECT COALESCE(MAX(version), 0) FROM schema_migrations"));
    if (!v.ok() || v.rows() != 1) {
        error = PQerrorMessage(db);
        return fail();
    }
    const int current = static_cast<int>(v.integer(0, 0));
    if (current > known_version) {
        error = "the database is at schema version " + std::to_string(current) + ", newer than this server's " +
                std::to_string(known_version) + ": run a newer kelvaro-server";
        return fail();
    }
    for (int n = current + 1; n <= known_version; ++n) {
        if (!run(migrations[n - 1]) ||
            !run("INSERT INTO schema_migrations VALUES (" + std::to_string(n) +
                 ", EXTRACT(EPOCH FROM now())::bigint)")) {
            error = "schema version " + std::to_string(n) + ": " + error;
            return fail();
        }
    }
    return run("COMMIT") || fail();
}

class pg_storage final : public server_storage {
public:
    static std::unique_ptr<server_storage> open(const storage_options& options, std::string& error) {
        PGconn* db = connect(options, error);
        if (!db) return nullptr;
        if (!migrate(db, error)) {
            PQfinish(db);
            return nullptr;
        }
        std::unique_ptr<pg_storage> s(new pg_storage());
        s->options_ = options;
        s->serial_ = next_serial++;
        auto c = std::make_unique<pg_connection>();
        c->db = db;
        thread_connections[s->serial_] = c.get();
        s->connections_.push_back(std::move(c));
        return s;
    }
    ~pg_storage() override {
        stop_following();
        thread_connections.erase(serial_);
    }

    // The subquery old reads the same snapshot as the insert, so it gives last_seen from before
    // this login. Last seen at 1000 and now 1600 gives 600; a new device gives null and so 1, as
    // does a clock that went backwards.
    std::optional<long long> login(const std::string& dvice, long long now) override {
        pg_result r = exec(sql_login, {dvice, std::to_string(now)});
        if (!r.ok() || r.rows() != 1) return std::nullopt;
        if (r.null(0, 0)) return 1;
        const long long away = now - r.integer(0, 0);
        return away < 1 ? 1 : away;  // 0 would send a player with an id into the restart loop
    }

    bool set_seen(const std::string& dvice, long long when) override {
        return exec(sql_seen, {dvice, std::to_string(when)}).ok();
    }

    std::optional<register_result> register_player(const std::string& name, const player_profile& p,
                                                   long long now) override {
        auto params = profile_params(name, p, now);
        params.push_back(name);
        pg_result r = exec(sql_register, params);
        if (!r.ok()) return std::nullopt;
        if (r.affected() != 1) return register_result::taken;
        board_moved(board_change{fold(name), 0, now, false, true});
        return register_result::registered;
    }

    std::optional<std::vector<board_row>> top(int count) override {
        pg_result r = exec(sql_top, {std::to_string(count)});
        if (!r.ok()) return std::nullopt;
        std::vector<board_row> rows;
        for (int i = 0; i < r.rows(); ++i) rows.push_back({r.text(i, 0), r.integer(i, 1)});
        return rows;
    }

    std::optional<long long> rank(const std::string& name) override {
        if (board_.live) {
            std::lock_guard<std::mutex> lock(board_.order.mutex);
            if (board_.live) return board_.order.place(fold(name));
        }
        // Not kept in step now (an operator's command, or the link to the database lost): counted there.
        pg_result r = exec(sql_rank, {fold(name)});
        if (!r.ok()) return std::nullopt;
        return r.rows() ? r.integer(0, 0) : 0;
    }

    // The return value tells only whether the query ran: an unknown name returns true with out
    // emptied.
    bool row_of(const std::string& name, std::optional<board_row>& out) override {
        pg_result r = exec(sql_row, {fold(name)});
        if (!r.ok()) return false;
        if (r.rows()) out = board_row{r.text(0, 0), r.integer(0, 1)};
        else out.reset();
        return true;
    }

    std::optional<bool> set_score(const std::string& name, long long score, const player_profile& p,
                                  long long now) override {
        auto params = profile_params(name, p, now);
        params.push_back(std::to_string(score));
        pg_result r = exec(sql_set_score, params);
        if (!r.ok()) return std::nullopt;
        if (r.rows() != 1) return false;
        board_moved(board_change{fold(name), r.integer(0, 0), r.integer(0, 1), false, true});
        return true;
    }

    // Returns the sum to hand out, 0 when nothing is due now, or nothing on failure. Handing out
    // does not settle a prize: without prize_paid it is offered again once the lease has run out.
    std::optional<long long> take_prize(const std::string& name, int kind, long long now) override {
        pg_connection* c = conn();
        if (!c) return std::nullopt;
        if (!pg_result(PQexec(c->db, "BEGIN")).ok()) return std::nullopt;
        auto fail = [c]() -> std::optional<long long> {
            pg_result(PQexec(c->db, "ROLLBACK"));
            return std::nullopt;
        };
        const std::string key = fold(name), k = std::to_string(kind);
        // The pending rows stay locked to this transaction: a second server asking now waits, then finds
        // them handed out.
        pg_result rows = exec(sql_prize_lock, {key, k});
        if (!rows.ok()) return fail();
        long long amount = 0;
        for (int i = 0; i < rows.rows(); ++i) {
            // One row under lease holds back the whole kind. With a lease of 60 seconds and a
            // hand-out at 1000, asking at 1059 gives 0, and asking at 1060 hands the prize out
            // again together with any granted since.
            if (!rows.null(i, 0) && rows.integer(i, 0) > now - options_.prize_lease_seconds) {
                pg_result(PQexec(c->db, "ROLLBACK"));
                return 0;  // already on its way to the game; wait for its acknowledgement
            }
            amount += rows.integer(i, 1);
        }
        if (amount > 0 && !exec(sql_prize_hand, {key, k, std::to_string(now)}).ok()) return fail();
        // The amount is told only after handed_at is committed; otherwise another server could
        // hand out the same prize.
        if (!pg_result(PQexec(c->db, "COMMIT")).ok()) return std::nullopt;
        return amount;
    }

    // Settles all handed-out rows of the kind at once. A repeated acknowledgement finds none left
    // and gives false.
    std::optional<bool> prize_paid(const std::string& name, int kind, long long now) override {
        pg_result r = exec(sql_prize_pay, {fold(name), std::to_string(kind), std::to_string(now)});
        if (!r.ok()) return std::nullopt;
        return r.affected() > 0;
    }

    // False means no such player. An amount of 0 or less breaks the table's CHECK and comes back
    // as a failure.
    std::optional<bool> grant(const std::string& name, int kind, long long amount, long long now) override {
        pg_result r = exec(sql_grant, {fold(name), std::to_string(kind), std::to_string(amount), std::to_string(now)});
        if (!r.ok()) return std::nullopt;
        return r.affected() == 1;
    }

    std::optional<std::vector<player_listing>> players() override {
        pg_result r = exec(sql_players, {});
        if (!r.ok()) return std::nullopt;
        std::vector<player_listing> out;
        for (int i = 0; i < r.rows(); ++i) {
            player_listing l;
            l.name = r.text(i, 0);
            l.userid = r.text(i, 1);
            l.score = r.integer(i, 2);
            // Columns 3 to 5 hold kinds 1 to 3, so kind k sits at pending[k - 1].
            for (int k = 0; k < 3; ++k) l.pending[k] = r.integer(i, 3 + k);
            out.push_back(std::move(l));
        }
        return out;
    }

    std::optional<bool> prove_device(const std::string& userid, const std::string& device,
                                     const std::string& secret_hash, long long now) override {
        pg_result k = exec(sql_device_key, {device});
        if (!k.ok()) return std::nullopt;
        if (k.rows()) return k.text(0, 0) == userid && k.text(0, 1) == secret_hash;
        // Unknown: bound now when the user id has no device. The user id's lock, held to the commit, keeps
        // two devices asking at once on two servers from both being bound.
        pg_connection* c = conn();
        if (!c || !pg_result(PQexec(c->db, "BEGIN")).ok()) return std::nullopt;
        const bool locked = exec(sql_device_lock, {userid}).ok();
        pg_result b = locked ? exec(sql_device_bind, {device, userid, secret_hash, std::to_string(now)}) : pg_result();
        if (!b.ok() || !pg_result(PQexec(c->db, "COMMIT")).ok()) {
            pg_result(PQexec(c->db, "ROLLBACK"));
            return std::nullopt;
        }
        if (b.affected() == 1) return true;
        k = exec(sql_device_key, {device});  // bound by another request meanwhile, perhaps this very device
        if (!k.ok()) return std::nullopt;
        return k.rows() && k.text(0, 0) == userid && k.text(0, 1) == secret_hash;
    }

    std::optional<std::string> owner(const std::string& name) override {
        pg_result r = exec(sql_owner, {fold(name)});
        if (!r.ok()) return std::nullopt;
        return r.rows() ? r.text(0, 0) : std::string();
    }

    std::optional<long long> rebind(const std::string& userid) override {
        pg_result r = exec(sql_rebind, {userid});
        if (!r.ok()) return std::nullopt;
        return r.affected();
    }

    std::optional<score_basis> basis(const std::string& name, const std::string& userid) override {
        pg_result r = exec(sql_basis, {fold(name), userid});
        if (!r.ok() || r.rows() != 1) return std::nullopt;
        return score_basis{r.integer(0, 0), r.integer(0, 1)};
    }

    bool refuse_score(const refused_score& x) override {
        return exec(sql_refuse, {x.name, x.userid, x.device, std::to_string(x.score), x.reason, std::to_string(x.at)})
            .ok();
    }

    std::optional<std::vector<refused_score>> refused_scores(int count) override {
        pg_result r = exec(sql_refused, {std::to_string(count)});
        if (!r.ok()) return std::nullopt;
        std::vector<refused_score> out;
        for (int i = 0; i < r.rows(); ++i)
            out.push_back({r.text(i, 0), r.text(i, 1), r.text(i, 2), r.text(i, 4), r.integer(i, 3), r.integer(i, 5)});
        return out;
    }

    // Told to every server on the database by the board's trigger; this one's own order moves at once.
    std::optional<bool> remove_player(const std::string& name) override {
        pg_result r = exec(sql_remove, {fold(name)});
        if (!r.ok() || r.rows() != 1) return std::nullopt;
        if (r.integer(0, 0) == 0) return false;
        board_moved(board_change{fold(name), 0, 0, true, false});
        return true;
    }

    std::optional<bool> set_banned(const std::string& name, bool banned) override {
        pg_result r = exec(sql_ban, {fold(name), banned ? "true" : "false"});
        if (!r.ok()) return std::nullopt;
        if (r.rows() != 1) return false;
        board_moved(board_change{fold(name), r.integer(0, 0), r.integer(0, 1), banned, false});
        return true;
    }

    // A thread of its own listens on the board's channel over a connection of its own: it reads the
    // whole order once listening (so that a change committed meanwhile is both read and told, and told
    // after), then applies each change as it is told. When the link breaks it connects again and reads
    // the order afresh; until then rank() counts in the database.
    void prepare_board() override {
        if (board_.thread.joinable()) return;
        board_.wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (board_.wake < 0) return;
        board_.thread = std::thread([this] { follow_board(); });
        std::unique_lock<std::mutex> lock(board_.state_mutex);
        board_.state_changed.wait(lock, [this] { return board_.attempts > 0; });
    }

    std::optional<std::vector<score_listing>> scores(int count) override {
        pg_result r = exec(sql_scores, {std::to_string(count)});
        if (!r.ok()) return std::nullopt;
        std::vector<score_listing> out;
        for (int i = 0; i < r.rows(); ++i)
            out.push_back({r.text(i, 0), r.text(i, 1), r.integer(i, 2), r.integer(i, 3), r.integer(i, 4),
                           r.integer(i, 5), r.text(i, 6) == "t"});
        return out;
    }

    std::optional<save_put_result> put_save(const std::string& userid, const std::string& device, long long base,
                                            const std::string& text, long long now) override {
        save_put_result r;
        const bool ok = transaction([&] {
            long long newest = 0;
            if (!lock_copies(userid, newest)) return false;
            if (newest != base) {
                r = {false, newest};
                return true;
            }
            if (!insert_copy(userid, newest + 1, device, false, text, now)) return false;
            r = {true, newest + 1};
            return true;
        });
        if (!ok) return std::nullopt;
        return r;
    }

    std::optional<std::vector<save_copy>> save_copies(const std::string& userid, int count) override {
        pg_result r = exec(sql_save_list, {userid, std::to_string(count)});
        if (!r.ok()) return std::nullopt;
        std::vector<save_copy> out;
        for (int i = 0; i < r.rows(); ++i)
            out.push_back({r.integer(i, 0), r.integer(i, 1), r.text(i, 2), r.integer(i, 3), r.text(i, 4) == "t",
                           r.text(i, 5)});
        return out;
    }

    std::optional<long long> restore_save(const std::string& userid, long long generation, long long now) override {
        long long made = 0;
        const bool ok = transaction([&] {
            long long newest = 0;
            if (!lock_copies(userid, newest)) return false;
            pg_result one = exec(sql_save_one, {userid, std::to_string(generation)});
            if (!one.ok()) return false;
            if (one.rows() == 0) return true;
            if (!insert_copy(userid, newest + 1, one.text(0, 0), true, one.text(0, 1), now)) return false;
            made = newest + 1;
            return true;
        });
        if (!ok) return std::nullopt;
        return made;
    }

    bool put_code(code_kind kind, const std::string& userid, const std::string& code_hash, long long expires,
                  long long now, bool& fresh) override {
        fresh = false;
        const std::string k = std::to_string(static_cast<int>(kind));
        return transaction([&] {
            if (!exec(sql_code_drop, {userid, k}).ok()) return false;
            pg_result in = exec(sql_code_insert, {code_hash, k, userid, std::to_string(now), std::to_string(expires)});
            if (!in.ok()) return false;
            fresh = in.affected() == 1;
            return true;
        });
    }

    std::optional<code_take_result> take_code(code_kind kind, const std::string& code_hash, const std::string& device,
                                              const std::string& secret_hash, long long now) override {
        code_take_result r;
        const bool ok = transaction([&] {
            r = {};
            pg_result g = exec(sql_code_get, {code_hash, std::to_string(static_cast<int>(kind))});
            if (!g.ok()) return false;
            if (g.rows() == 0) return true;  // unknown
            const std::string userid = g.text(0, 0);
            const long long expires = g.integer(0, 1);
            const bool used = !g.null(0, 2);
            const std::string used_by = g.null(0, 3) ? "" : g.text(0, 3);
            // The device's own lock, as a first binding takes it, so that its row cannot change under us.
            if (!exec(sql_device_lock, {device}).ok()) return false;
            pg_result k = exec(sql_device_key, {device});
            if (!k.ok()) return false;
            const bool known = k.rows() > 0;
            const bool proves = known && k.text(0, 1) == secret_hash;
            if (used) {
                // The device that used it asks again: its reply went astray.
                const bool again = used_by == device && proves && k.text(0, 0) == userid;
                r = {again ? code_take::taken : code_take::used, again ? userid : ""};
                return true;
            }
            if (expires != 0 && now >= expires) {
                r.outcome = code_take::expired;
                return true;
            }
            if (known && !proves) {
                r.outcome = code_take::refused;
                return true;
            }
            if (!exec(sql_device_move, {device, userid, secret_hash, std::to_string(now)}).ok()) return false;
            if (!exec(sql_code_use, {code_hash, std::to_string(now), device}).ok()) return false;
            r = {code_take::taken, userid};
            return true;
        });
        if (!ok) return std::nullopt;
        return r;
    }

private:
    pg_storage() = default;

    // Runs body in one transaction, committed when it returns true and rolled back otherwise.
    template <class F>
    bool transaction(F&& body) {
        pg_connection* c = conn();
        if (!c || !pg_result(PQexec(c->db, "BEGIN")).ok()) return false;
        if (!body() || !pg_result(PQexec(c->db, "COMMIT")).ok()) {
            pg_result(PQexec(c->db, "ROLLBACK"));
            return false;
        }
        return true;
    }

    // Takes the user id's copies' lock and reads its newest generation (0 for none).
    bool lock_copies(const std::string& userid, long long& newest) {
        if (!exec(sql_save_lock, {userid}).ok()) return false;
        pg_result n = exec(sql_save_newest, {userid});
        if (!n.ok() || n.rows() != 1) return false;
        newest = n.integer(0, 0);
        return true;
    }

    bool insert_copy(const std::string& userid, long long generation, const std::string& device, bool restored,
                     const std::string& text, long long now) {
        return exec(sql_save_insert, {userid, std::to_string(generation), std::to_string(now), device,
                                      std::to_string(text.size()), restored ? "true" : "false", text})
                   .ok() &&
               exec(sql_save_trim, {userid, std::to_string(generation - save_copies_kept)}).ok();
    }

    // The order here is $1 to $16 of sql_register and sql_set_score; both callers append their own
    // $17. Moving an entry means renumbering both statements.
    static std::vector<std::string> profile_params(const std::string& name, const player_profile& p, long long now) {
        return {fold(name),
                std::to_string(now),
                p.fullname,
                p.email,
                p.tell,
                std::to_string(p.birthday),
                std::to_string(p.birthmonth),
                std::to_string(p.birthyear),
                std::to_string(p.sex),
                p.city,
                std::to_string(p.level),
                std::to_string(p.minutes),
                std::to_string(p.iap),
                std::to_string(p.video),
                p.userid,
                p.presenter};
    }

    pg_connection* conn() {
        auto it = thread_connections.find(serial_);
        if (it != thread_connections.end()) {
            // PQstatus only reports what libpq already knows and sends nothing. A link that has
            // just broken therefore fails one statement first, and the next call repairs it.
            if (PQstatus(it->second->db) == CONNECTION_OK) return it->second;
            // The server restarted or the link broke: connect again, preparing anew.
            PQreset(it->second->db);
            // Prepared statements end with their session; keeping the old names would run
            // statements the new session does not know.
            it->second->prepared.clear();
            return PQstatus(it->second->db) == CONNECTION_OK ? it->second : nullptr;
        }
        std::string error;
        PGconn* db = connect(options_, error);
        if (!db) return nullptr;
        auto c = std::make_unique<pg_connection>();
        c->db = db;
        pg_connection* raw = c.get();
        {
            // connections_ is shared by all threads, hence the lock. Growing the vector moves the
            // unique_ptrs but not the connections, so raw stays valid.
            std::lock_guard<std::mutex> lock(mutex_);
            connections_.push_back(std::move(c));
        }
        thread_connections[serial_] = raw;
        return raw;
    }

    // Runs a statement, prepared on this connection the first time; the parameters as text.
    pg_result exec(const char* sql, const std::vector<std::string>& params) {
        pg_connection* c = conn();
        if (!c) return pg_result();
        auto it = c->prepared.find(sql);
        if (it == c->prepared.end()) {
            // The names run k0, k1 and so on. They stay unique because entries are only added, or
            // all cleared along with the session.
            const std::string name = "k" + std::to_string(c->prepared.size());
            pg_result p(PQprepare(c->db, name.c_str(), sql, 0, nullptr));
            if (!p.ok()) return pg_result();
            it = c->prepared.emplace(sql, name).first;
        }
        std::vector<const char*> values;
        // The pointers lead into params, which must outlive the call below. libpq reads each value
        // up to its first NUL.
        for (const auto& v : params) values.push_back(v.c_str());
        return pg_result(PQexecPrepared(c->db, it->second.c_str(), static_cast<int>(values.size()),
                                        values.data(), nullptr, nullptr, 0));
    }

    // What the board's follower keeps and how it is stopped.
    struct board_follower {
        board_order order;
        std::atomic<bool> live{false};  // the order is read and kept in step: rank() answers from it
        std::thread thread;
        std::atomic<bool> stopping{false};
        int wake = -1;  // an eventfd that ends the thread's wait
        std::mutex state_mutex;
        std::condition_variable state_changed;
        int attempts = 0;  // connections tried, under state_mutex
    };

    // A change this server made itself, applied at once (its notice follows and applies it again).
    void board_moved(const board_change& c) {
        if (!board_.live) return;
        std::lock_guard<std::mutex> lock(board_.order.mutex);
        c.apply(board_.order);
    }

    void stop_following() {
        if (!board_.thread.joinable()) return;
        board_.stopping = true;
        const std::uint64_t one = 1;
        (void)!::write(board_.wake, &one, sizeof one);
        board_.state_changed.notify_all();
        board_.thread.join();
        ::close(board_.wake);
    }

    void follow_board() {
        while (!board_.stopping) {
            std::string error;
            PGconn* db = connect(options_, error);
            const bool read = db && read_board(db);
            {
                std::lock_guard<std::mutex> lock(board_.state_mutex);
                ++board_.attempts;
            }
            board_.state_changed.notify_all();
            if (read) keep_board(db);
            board_.live = false;
            if (db) PQfinish(db);
            // A moment before trying again, so that a database that is down is not hammered.
            std::unique_lock<std::mutex> lock(board_.state_mutex);
            board_.state_changed.wait_for(lock, std::chrono::milliseconds(200), [this] { return board_.stopping.load(); });
        }
    }

    // Listens, then reads the whole order in one snapshot into the kept one; true when it is live.
    bool read_board(PGconn* db) {
        if (!pg_result(PQexec(db, sql_listen)).ok()) return false;
        if (!pg_result(PQexec(db, "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY")).ok()) return false;
        board_order fresh;
        bool ok = PQsendQuery(db, sql_board_all) == 1 && PQsetSingleRowMode(db) == 1;
        while (PGresult* row = PQgetResult(db)) {
            pg_result r(row);
            const auto status = PQresultStatus(row);
            if (status == PGRES_SINGLE_TUPLE)
                fresh.add(r.text(0, 0), r.integer(0, 1), r.integer(0, 2));
            else if (status != PGRES_TUPLES_OK)
                ok = false;
        }
        if (!pg_result(PQexec(db, "COMMIT")).ok() || !ok) return false;
        fresh.sort_added();
        {
            std::lock_guard<std::mutex> lock(board_.order.mutex);
            board_.order.swap_players(fresh);
            take_notices(db);
            board_.live = true;
        }
        return true;  // fresh, the old order, goes with no lock held
    }

    // Applies the changes told until the link breaks or the storage closes.
    void keep_board(PGconn* db) {
        const int socket = PQsocket(db);
        while (!board_.stopping) {
            pollfd fds[2] = {{socket, POLLIN, 0}, {board_.wake, POLLIN, 0}};
            if (::poll(fds, 2, 1000) < 0 && errno != EINTR) return;
            if (board_.stopping) return;
            if (!PQconsumeInput(db) || PQstatus(db) != CONNECTION_OK) return;
            std::lock_guard<std::mutex> lock(board_.order.mutex);
            take_notices(db);
        }
    }

    // The changes libpq has received, applied to the kept order; the caller holds its mutex.
    void take_notices(PGconn* db) {
        while (PGnotify* n = PQnotifies(db)) {
            const std::string text = n->extra ? n->extra : "";
            PQfreemem(n);
            if (!text.empty() && text[0] == '-') {
                board_.order.erase(text.substr(1));
                continue;
            }
            const auto a = text.find(' ');
            const auto b = a == std::string::npos ? a : text.find(' ', a + 1);
            if (b == std::string::npos) continue;
            board_.order.put(text.substr(b + 1), std::atoll(text.c_str()), std::atoll(text.c_str() + a + 1));
        }
    }

    board_follower board_;
    storage_options options_;
    std::uint64_t serial_ = 0;
    std::mutex mutex_;
    std::vector<std::unique_ptr<pg_connection>> connections_;
};

}  // namespace

std::unique_ptr<server_storage> open_postgresql_storage(const storage_options& options, std::string& error) {
    return pg_storage::open(options, error);
}
