// The console's statements, written once for both engines where their SQL agrees, and the two
// connections that run them: SQLite binds by the parameters' names ($1, $2, ...), PostgreSQL as libpq does.
#include "server/console/store.h"

#include <libpq-fe.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdlib>

#include "server/storage.h"

// The "#" keeps both kinds of prize in one column of the prizes table: grant_user writes this key,
// prizes() looks for it beside the plain name and tells the two apart by the first character.
std::string user_prize_key(const std::string& userid) { return "#" + userid; }

namespace {

// Exactly 16 ASCII digits make a user id. search() and player() choose their column by this, so
// "1234567890123456" is looked up as an id, while 15 digits or 17 are taken for a name.
bool is_user_id(const std::string& s) {
    return s.size() == 16 && s.find_first_not_of("0123456789") == std::string::npos;
}

// ASCII letters folded to lower case, as PostgreSQL keys names.
std::string fold(const std::string& s) {
    std::string out = s;
    // Only the bytes A to Z change, whatever the locale, so the bytes of a UTF-8 letter such as
    // "É" pass through untouched. The result has to match name_key byte for byte.
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// A text for LIKE, its own wildcards escaped, as a prefix.
std::string like_prefix(const std::string& s) {
    std::string out;
    for (char c : s) {
        // The backslash is escaped too, being the escape character the LIKE clauses in search()
        // declare. "50%_a" becomes "50\%\_a%", which matches only names that begin with those five
        // characters.
        if (c == '%' || c == '_' || c == '\\') out += '\\';
        out += c;
    }
    return out + "%";
}

// NULL becomes 0, and so does a text that does not begin with a number. Where NULL has to be told
// from 0, as with a prize's handed_at, the caller tests the optional first.
long long num(const std::optional<std::string>& v) { return v ? std::atoll(v->c_str()) : 0; }
std::string str(const std::optional<std::string>& v) { return v.value_or(""); }

// Owns the SQLite handle from construction and closes it at the end. open() asks for a connection
// without SQLite's own mutex, so mutex_ is what keeps two threads from using the handle at once; a
// new method that touches db_ must take it too.
class sqlite_console_store final : public console_store {
public:
    sqlite_console_store(sqlite3* db) : db_(db) {}
    ~sqlite_console_store() override { sqlite3_close(db_); }
    bool postgresql() const override { return false; }

protected:
    std::optional<std::vector<sql_row>> query(const char* sql, const std::vector<sql_value>& params) override {
        std::lock_guard<std::mutex> lock(mutex_);
        sqlite3_stmt* st = nullptr;
        // Only the first statement of the text is compiled, so two statements need two calls. On
        // failure SQLite leaves st null and there is nothing to finalize.
        if (sqlite3_prepare_v2(db_, sql, -1, &st, nullptr) != SQLITE_OK) return std::nullopt;
        for (std::size_t i = 0; i < params.size(); ++i) {
            // SQLite treats "$1" as a name and numbers parameters by first appearance, not by the
            // digit. The index is therefore looked up for each value; a "$4" written twice is one
            // parameter and is bound once.
            const std::string name = "$" + std::to_string(i + 1);
            const int at = sqlite3_bind_parameter_index(st, name.c_str());
            if (at == 0) continue;
            // Numbers are bound as integers because SQLite tells them from text: an expression
            // such as $1 + 1 or LIMIT $2 then works on a real integer.
            if (params[i].integer)
                sqlite3_bind_int64(st, at, std::atoll(params[i].text.c_str()));
            else
                sqlite3_bind_text(st, at, params[i].text.data(), static_cast<int>(params[i].text.size()),
                                  SQLITE_TRANSIENT);
        }
        std::vector<sql_row> rows;
        int rc;
        while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
            sql_row row;
            for (int c = 0; c < sqlite3_column_count(st); ++c) {
                // The type is asked before sqlite3_column_text, which may convert the value in
                // place. The byte count is asked after it, so that it measures the converted text.
                if (sqlite3_column_type(st, c) == SQLITE_NULL) {
                    row.emplace_back();
                } else {
                    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st, c));
                    row.emplace_back(std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(st, c))));
                }
            }
            rows.push_back(std::move(row));
        }
        // The statement is finalized on success and failure alike, before the result is judged.
        // Only SQLITE_DONE means that the rows are complete; after a busy or I/O error those
        // already read are thrown away rather than returned as a short answer.
        sqlite3_finalize(st);
        if (rc != SQLITE_DONE) return std::nullopt;
        return rows;
    }
    // Pages times page size: 1000 pages of 4096 bytes give 4096000. Each query() takes mutex_
    // itself, so this method must not hold it, or it would lock a non-recursive mutex twice.
    std::optional<long long> database_bytes() override {
        const auto pages = query("PRAGMA page_count", {});
        const auto size = query("PRAGMA page_size", {});
        if (!pages || !size || pages->empty() || size->empty()) return std::nullopt;
        return num((*pages)[0][0]) * num((*size)[0][0]);
    }

private:
    std::mutex mutex_;
    sqlite3* db_;
};

// Owns the libpq connection and frees it with PQfinish. A PGconn may serve only one thread at a
// time, so query() holds mutex_ through the whole exchange, a reconnection included.
class pg_console_store final : public console_store {
public:
    pg_console_store(PGconn* db) : db_(db) {}
    ~pg_console_store() override { PQfinish(db_); }
    bool postgresql() const override { return true; }

protected:
    std::optional<std::vector<sql_row>> query(const char* sql, const std::vector<sql_value>& params) override {
        std::lock_guard<std::mutex> lock(mutex_);
        // These pointers look into the strings of params, which outlive the call. No types are
        // sent, so PostgreSQL infers each from its place in the statement and the integer flag
        // goes unused here; the last argument, 0, asks for results as text.
        std::vector<const char*> values;
        for (const auto& p : params) values.push_back(p.text.c_str());
        for (int attempt = 0; attempt < 2; ++attempt) {
            PGresult* r = PQexecParams(db_, sql, static_cast<int>(values.size()), nullptr, values.data(), nullptr,
                                       nullptr, 0);
            // libpq returns a null result when it runs out of memory or cannot send at all, which
            // is treated as an error. PQclear below accepts null.
            const auto status = r ? PQresultStatus(r) : PGRES_FATAL_ERROR;
            // A statement without RETURNING ends in COMMAND_OK and has no rows, so its success is
            // an empty vector, distinct from the nullopt of a failure.
            if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) {
                std::vector<sql_row> rows;
                for (int i = 0; i < PQntuples(r); ++i) {
                    sql_row row;
                    for (int c = 0; c < PQnfields(r); ++c) {
                        if (PQgetisnull(r, i, c))
                            row.emplace_back();
                        else
                            row.emplace_back(std::string(PQgetvalue(r, i, c),
                                                         static_cast<std::size_t>(PQgetlength(r, i, c))));
                    }
                    rows.push_back(std::move(row));
                }
                PQclear(r);
                return rows;
            }
            PQclear(r);
            // A connection the database dropped is made again, once.
            if (PQstatus(db_) == CONNECTION_OK) break;
            PQreset(db_);
        }
        return std::nullopt;
    }
    std::optional<long long> database_bytes() override {
        const auto r = query("SELECT pg_database_size(current_database())", {});
        if (!r || r->empty()) return std::nullopt;
        return num((*r)[0][0]);
    }

private:
    std::mutex mutex_;
    PGconn* db_;
};

}  // namespace

// Returns null with error filled in when the connection cannot be made; otherwise the store owns
// the connection. busy_timeout_ms applies to SQLite alone.
std::unique_ptr<console_store> console_store::open(const std::string& path, int busy_timeout_ms,
                                                   std::string& error) {
    if (server_storage::is_postgresql(path)) {
        PGconn* db = PQconnectdb(path.c_str());
        if (PQstatus(db) != CONNECTION_OK) {
            // The message is copied before PQfinish frees the connection that holds it. libpq ends
            // its messages with a newline, which is trimmed for the caller.
            error = db ? PQerrorMessage(db) : "out of memory";
            while (!error.empty() && error.back() == '\n') error.pop_back();
            PQfinish(db);
            return nullptr;
        }
        PQclear(PQexec(db, "SET client_min_messages = warning"));
        return std::unique_ptr<console_store>(new pg_console_store(db));
    }
    sqlite3* db = nullptr;
    // Without SQLITE_OPEN_CREATE a missing file is an error, not a new empty database. A failed
    // open usually still yields a handle, which carries the message and has to be closed;
    // sqlite3_close does nothing with null.
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
        error = db ? sqlite3_errmsg(db) : "out of memory";
        sqlite3_close(db);
        return nullptr;
    }
    // Other connections write to the same file, so a statement that meets their lock waits up to
    // this many milliseconds before it fails as busy.
    sqlite3_busy_timeout(db, busy_timeout_ms);
    sqlite3_exec(db, "PRAGMA synchronous=FULL", nullptr, nullptr, nullptr);
    return std::unique_ptr<console_store>(new sqlite_console_store(db));
}

// The first column of the first row. Nothing comes back both when the statement fails and when it
// has no row, so callers use it for statements that yield a row whenever they succeed, such as a
// COUNT or the upsert in fail(). A NULL there reads as 0.
std::optional<long long> console_store::number(const char* sql, const std::vector<sql_value>& params) {
    const auto r = query(sql, params);
    if (!r || r->empty() || r->front().empty()) return std::nullopt;
    return num(r->front()[0]);
}

// RETURNING yields a row only if one was inserted. No row means the name is taken, giving false
// and leaving the existing hash as it was; nullopt means the database failed.
std::optional<bool> console_store::add_operator(const std::string& name, const std::string& hash, long long now) {
    const auto r = query("INSERT INTO operators(name, hash, created_at) VALUES ($1, $2, $3) "
                         "ON CONFLICT (name) DO NOTHING RETURNING name",
                         {name, hash, now});
    if (!r) return std::nullopt;
    return !r->empty();
}

// The operator goes first: session() joins on operators, so the sessions stop being found even if
// the second statement fails. In that case the result is nullopt although the operator is gone,
// and a second call would return false after deleting the sessions.
std::optional<bool> console_store::remove_operator(const std::string& name) {
    const auto r = query("DELETE FROM operators WHERE name = $1 RETURNING name", {name});
    if (!r) return std::nullopt;
    // Its sessions end with it.
    if (!query("DELETE FROM console_sessions WHERE operator = $1", {name})) return std::nullopt;
    return !r->empty();
}

std::optional<std::vector<operator_row>> console_store::operators() {
    const auto r = query("SELECT name, created_at FROM operators ORDER BY name", {});
    if (!r) return std::nullopt;
    std::vector<operator_row> out;
    for (const auto& row : *r) out.push_back({str(row[0]), num(row[1])});
    return out;
}

std::optional<std::string> console_store::operator_hash(const std::string& name) {
    const auto r = query("SELECT hash FROM operators WHERE name = $1", {name});
    if (!r) return std::nullopt;
    return r->empty() ? std::string() : str((*r)[0][0]);
}

// $4 fills both times, so a new session counts as seen at its creation and is not idle at once.
bool console_store::create_session(const std::string& token_hash, const std::string& name,
                                   const std::string& form_secret, long long now) {
    return query("INSERT INTO console_sessions(token_hash, operator, form_secret, created_at, seen_at) "
                 "VALUES ($1, $2, $3, $4, $4)",
                 {token_hash, name, form_secret, now})
        .has_value();
}

// Two levels of nothing: the outer one for a database failure, the inner one for a token without a
// session or whose operator no longer exists. Age is not examined here; an idle session is found
// until end_idle_sessions() removes it.
std::optional<std::optional<session_row>> console_store::session(const std::string& token_hash) {
    const auto r = query("SELECT s.operator, s.form_secret, s.created_at, s.seen_at FROM console_sessions s "
                         "JOIN operators o ON o.name = s.operator WHERE s.token_hash = $1",
                         {token_hash});
    if (!r) return std::nullopt;
    if (r->empty()) return std::optional<session_row>();
    const auto& row = (*r)[0];
    return std::optional<session_row>(session_row{str(row[0]), str(row[1]), num(row[2]), num(row[3])});
}

// True means that the statement ran, even if no session has this token.
bool console_store::touch_session(const std::string& token_hash, long long now) {
    return query("UPDATE console_sessions SET seen_at = $2 WHERE token_hash = $1", {token_hash, now}).has_value();
}

// Forms go before their session. If the first delete fails, the second is not tried, so the
// session stays and the call can be repeated.
bool console_store::end_session(const std::string& token_hash) {
    return query("DELETE FROM console_forms WHERE token_hash = $1", {token_hash}) &&
           query("DELETE FROM console_sessions WHERE token_hash = $1", {token_hash});
}

// The order matters: the forms are found through the sessions' rows, and deleting those first
// would leave nothing to select them by. A session seen exactly at seen_before is kept.
bool console_store::end_idle_sessions(long long seen_before) {
    return query("DELETE FROM console_forms WHERE token_hash IN "
                 "(SELECT token_hash FROM console_sessions WHERE seen_at < $1)",
                 {seen_before}) &&
           query("DELETE FROM console_sessions WHERE seen_at < $1", {seen_before});
}

// Checking and recording are one statement, so when two requests bring the same nonce at once, to
// one server or to two, just one of them gets a row back and true.
std::optional<bool> console_store::use_form(const std::string& nonce, const std::string& token_hash, long long now) {
    const auto r = query("INSERT INTO console_forms(nonce, token_hash, at) VALUES ($1, $2, $3) "
                         "ON CONFLICT (nonce) DO NOTHING RETURNING nonce",
                         {nonce, token_hash, now});
    if (!r) return std::nullopt;
    return !r->empty();
}

// With now 10000 and a window of 900, a key whose last failure was at 9100 still counts and one at
// 9099 gives 0. The old row stays; fail() restarts it.
std::optional<long long> console_store::failures(const std::string& key, long long now, long long window) {
    const auto r = query("SELECT failures FROM console_failures WHERE key = $1 AND last_at >= $2",
                         {key, now - window});
    if (!r) return std::nullopt;
    return r->empty() ? 0 : num((*r)[0][0]);
}

// Adds one failure and returns the new count in a single statement, so servers that fail the same
// key together lose none. The window runs from the last failure, not the first: with now 10000 and
// a window of 900, a count of 4 last raised at 9100 becomes 5, but one last raised at 9099 becomes
// 1. The limit must agree with the one in failures().
std::optional<long long> console_store::fail(const std::string& key, long long now, long long window) {
    return number(
        "INSERT INTO console_failures(key, failures, last_at) VALUES ($1, 1, $2) ON CONFLICT (key) DO UPDATE SET "
        "failures = CASE WHEN console_failures.last_at < $3 THEN 1 ELSE console_failures.failures + 1 END, "
        "last_at = excluded.last_at RETURNING failures",
        {key, now, now - window});
}

bool console_store::clear_failures(const std::string& key) {
    return query("DELETE FROM console_failures WHERE key = $1", {key}).has_value();
}

// The id in the row passed in is ignored, as the database numbers the entries.
bool console_store::audit(const audit_row& a) {
    return query("INSERT INTO audit_log(at, who, action, target, detail, reason) VALUES ($1, $2, $3, $4, $5, $6)",
                 {a.at, a.who, a.action, a.target, a.detail, a.reason})
        .has_value();
}

// before_id is exclusive, so the id of the last row received fetches the next page without
// repeating it. The first page needs a value above every id.
std::optional<std::vector<audit_row>> console_store::audit_log(int count, long long before_id) {
    const auto r = query("SELECT id, at, who, action, target, detail, reason FROM audit_log WHERE id < $1 "
                         "ORDER BY id DESC LIMIT $2",
                         {before_id, count});
    if (!r) return std::nullopt;
    std::vector<audit_row> out;
    for (const auto& row : *r)
        out.push_back({num(row[0]), num(row[1]), str(row[2]), str(row[3]), str(row[4]), str(row[5]), str(row[6])});
    return out;
}

// The last day is the 86400 seconds before now, not the calendar day. Both forms of the statement
// give total, active and fresh in that order, which the indexes below rely on. If one of the
// figures cannot be read, there is no result at all.
std::optional<today_counts> console_store::today(long long now) {
    today_counts t;
    // PostgreSQL reads the devices once for all three of their counts; SQLite counts each from the
    // smallest index that holds it, which is quicker there than one pass over the table.
    const auto seen = query(pick("SELECT (SELECT COUNT(*) FROM devices), "
                                 "(SELECT COUNT(*) FROM devices WHERE last_seen >= $1), "
                                 "(SELECT COUNT(*) FROM devices WHERE first_seen >= $1)",
                                 "SELECT COUNT(*), COUNT(*) FILTER (WHERE last_seen >= $1), "
                                 "COUNT(*) FILTER (WHERE first_seen >= $1) FROM devices"),
                            {now - 86400});
    const auto names = number("SELECT COUNT(*) FROM players", {});
    const auto bytes = database_bytes();
    if (!seen || seen->empty() || !names || !bytes) return std::nullopt;
    t.players = num((*seen)[0][0]);
    t.active = num((*seen)[0][1]);
    t.fresh = num((*seen)[0][2]);
    t.names = *names;
    t.db_bytes = *bytes;
    return t;
}

namespace {

// read_player takes these by position, 0 for name to 19 for banned. A column added or moved here
// has to be added or moved there as well.
const char player_columns[] =
    "name, userid, fullname, email, tell, city, presenter, score, score_at, minutes, level, registered_at, "
    "updated_at, birthday, birthmonth, birthyear, sex, iap, video, banned";

player_row read_player(const sql_row& r) {
    player_row p;
    p.name = str(r[0]);
    p.userid = str(r[1]);
    p.fullname = str(r[2]);
    p.email = str(r[3]);
    p.tell = str(r[4]);
    p.city = str(r[5]);
    p.presenter = str(r[6]);
    p.score = num(r[7]);
    p.score_at = num(r[8]);
    p.minutes = num(r[9]);
    p.level = num(r[10]);
    p.registered_at = num(r[11]);
    p.updated_at = num(r[12]);
    p.birthday = num(r[13]);
    p.birthmonth = num(r[14]);
    p.birthyear = num(r[15]);
    p.sex = num(r[16]);
    p.iap = num(r[17]);
    p.video = num(r[18]);
    const std::string b = str(r[19]);
    // The flag arrives as text: a PostgreSQL boolean prints as "t", an integer as "1". num() would
    // turn "t" into 0.
    p.banned = b == "1" || b == "t" || b == "true";
    return p;
}

}  // namespace

std::optional<std::vector<player_row>> console_store::search(const std::string& text, int count) {
    const std::string select = std::string("SELECT ") + player_columns + " FROM players WHERE ";
    std::optional<std::vector<sql_row>> r;
    if (is_user_id(text)) {
        // The joined string is a temporary that lives until the whole statement ends, so the
        // pointer from c_str() stays valid throughout query().
        r = query((select + "userid = $1 ORDER BY score DESC LIMIT $2").c_str(), {text, count});
    } else {
        // The doubled backslash is one character in the SQL, the same one like_prefix puts before
        // a wildcard. PostgreSQL's LIKE minds case, hence the folded text against name_key;
        // SQLite's ignores the case of ASCII letters by default.
        const std::string where = postgresql() ? "name_key LIKE $1 ESCAPE '\\' " : "name LIKE $1 ESCAPE '\\' ";
        r = query((select + where + "ORDER BY score DESC LIMIT $2").c_str(),
                  {like_prefix(postgresql() ? fold(text) : text), count});
    }
    if (!r) return std::nullopt;
    std::vector<player_row> out;
    for (const auto& row : *r) out.push_back(read_player(row));
    return out;
}

// Several names may carry one user id, and the one registered first is returned. As in session(),
// the outer nothing is a failure and the inner one means that no player was found.
std::optional<std::optional<player_row>> console_store::player(const std::string& key) {
    const std::string select = std::string("SELECT ") + player_columns + " FROM players WHERE ";
    std::optional<std::vector<sql_row>> r;
    if (is_user_id(key))
        r = query((select + "userid = $1 ORDER BY registered_at LIMIT 1").c_str(), {key});
    else
        r = query((select + (postgresql() ? "name_key = $1" : "name = $1")).c_str(),
                  {postgresql() ? fold(key) : key});
    if (!r) return std::nullopt;
    if (r->empty()) return std::optional<player_row>();
    return std::optional<player_row>(read_player((*r)[0]));
}

std::optional<std::vector<prize_row>> console_store::prizes(const std::string& name, const std::string& userid) {
    const auto r = query(pick("SELECT kind, amount, granted_at, handed_at, paid_at, name FROM prizes "
                              "WHERE name = $1 OR name = $2 ORDER BY id DESC LIMIT 200",
                              "SELECT kind, amount, granted_at, handed_at, paid_at, name_key FROM prizes "
                              "WHERE name_key = $1 OR name_key = $2 ORDER BY id DESC LIMIT 200"),
                         {postgresql() ? fold(name) : name, userid.empty() ? std::string() : user_prize_key(userid)});
    if (!r) return std::nullopt;
    std::vector<prize_row> out;
    for (const auto& row : *r) {
        prize_row p;
        p.kind = static_cast<int>(num(row[0]));
        p.amount = num(row[1]);
        p.granted_at = num(row[2]);
        // NULL is kept as nothing, since num() would make it time 0, as if the prize had been
        // handed over or paid.
        if (row[3]) p.handed_at = num(row[3]);
        if (row[4]) p.paid_at = num(row[4]);
        p.by_user_id = !str(row[5]).empty() && str(row[5])[0] == '#';
        out.push_back(p);
    }
    return out;
}

std::optional<std::vector<device_row>> console_store::devices(const std::string& userid) {
    const auto r = query("SELECT device, bound_at FROM device_keys WHERE userid = $1 ORDER BY bound_at", {userid});
    if (!r) return std::nullopt;
    std::vector<device_row> out;
    for (const auto& row : *r) out.push_back({str(row[0]), num(row[1])});
    return out;
}

std::optional<user_seen> console_store::seen(const std::string& userid) {
    const auto r = query("SELECT first_seen, last_seen FROM devices WHERE dvice = $1", {userid});
    if (!r) return std::nullopt;
    // An id without a row is no failure: it comes back with both times at -1.
    if (r->empty()) return user_seen{};
    return user_seen{num((*r)[0][0]), num((*r)[0][1])};
}

// A row in either table is enough, so the two counts are added and only their sum is tested.
std::optional<bool> console_store::known_user(const std::string& userid) {
    const auto n = number("SELECT (SELECT COUNT(*) FROM devices WHERE dvice = $1) + "
                          "(SELECT COUNT(*) FROM device_keys WHERE userid = $1)",
                          {userid});
    if (!n) return std::nullopt;
    return *n > 0;
}

// Does not check that the id is known; a caller that cares asks known_user() first.
bool console_store::grant_user(const std::string& userid, int kind, long long amount, long long now) {
    return query(pick("INSERT INTO prizes(name, kind, amount, granted_at) VALUES ($1, $2, $3, $4)",
                      "INSERT INTO prizes(name_key, kind, amount, granted_at) VALUES ($1, $2, $3, $4)"),
                 {user_prize_key(userid), kind, amount, now})
        .has_value();
}

namespace {

// The histogram's columns, in their order.
std::string bucket_columns(const char* each) {
    std::string out;
    for (std::size_t b = 0; b < traffic_span().buckets.size(); ++b) {
        std::string c = each;
        // Each pass replaces one "@" with text that has none, so the loop ends. For b = 2, "@ =
        // traffic_minutes.@ + excluded.@" becomes "b2 = traffic_minutes.b2 + excluded.b2".
        for (std::size_t at; (at = c.find('@')) != std::string::npos;) c.replace(at, 1, "b" + std::to_string(b));
        // The leading comma lets the list follow the fixed columns directly. Its length comes from
        // the buckets array, so the table must have a column for each bucket.
        out += ", " + c;
    }
    return out;
}

}  // namespace

bool console_store::add_traffic(const std::string& server, const std::vector<traffic_row>& rows) {
    // Rows a statement at a time, well under either engine's count of parameters.
    const std::size_t per_statement = 200, columns = 5 + traffic_span().buckets.size();
    const std::string head = "INSERT INTO traffic_minutes(minute, server, route, requests, errors" +
                             bucket_columns("@") + ") VALUES ";
    // Counts are added to the stored ones, not put in their place, so rows carry only what is new
    // since the last write. One call should hold a minute and route once: PostgreSQL refuses to
    // update the same row twice in one statement.
    const std::string tail = " ON CONFLICT (minute, server, route) DO UPDATE SET "
                             "requests = traffic_minutes.requests + excluded.requests, "
                             "errors = traffic_minutes.errors + excluded.errors" +
                             bucket_columns("@ = traffic_minutes.@ + excluded.@");
    for (std::size_t first = 0; first < rows.size(); first += per_statement) {
        const std::size_t last = std::min(rows.size(), first + per_statement);
        std::string sql = head;
        std::vector<sql_value> params;
        for (std::size_t i = first; i < last; ++i) {
            sql += i == first ? "(" : ", (";
            // Placeholders run on across the rows of a statement and start again at $1 in the
            // next. With ten buckets there are 15 columns, so the second row begins at 1 * 15 + 0
            // + 1 = $16.
            for (std::size_t c = 0; c < columns; ++c)
                sql += (c ? ", $" : "$") + std::to_string((i - first) * columns + c + 1);
            sql += ")";
            const traffic_row& r = rows[i];
            // The values go in the order of the columns in head, since only their position ties
            // them to the placeholders.
            params.emplace_back(r.minute);
            params.emplace_back(server);
            params.emplace_back(r.route);
            params.emplace_back(r.span.requests);
            params.emplace_back(r.span.errors);
            for (long long n : r.span.buckets) params.emplace_back(n);
        }
        // (SQLite reads "VALUES (...) ON CONFLICT" as the upsert it is; only a SELECT there needs a WHERE.)
        if (!query((sql + tail).c_str(), params)) return false;
    }
    return true;
}

bool console_store::drop_traffic(long long before_minute) {
    return query("DELETE FROM traffic_minutes WHERE minute < $1", {before_minute}).has_value();
}

std::optional<std::vector<traffic_row>> console_store::traffic(long long since_minute, int group_minutes) {
    // Integer division finds the span: from minute 100 in groups of 15, minute 117 gives 100 + 17
    // / 15 * 15 = 115. The WHERE keeps the difference from being negative. Rows come in no set
    // order.
    const std::string sql = "SELECT $1 + (minute - $1) / $2 * $2, route, SUM(requests), SUM(errors)" +
                            bucket_columns("SUM(@)") + " FROM traffic_minutes WHERE minute >= $1 GROUP BY 1, route";
    // At least 1, as a group of 0 would divide by zero in the statement.
    const auto r = query(sql.c_str(), {since_minute, std::max(1, group_minutes)});
    if (!r) return std::nullopt;
    std::vector<traffic_row> out;
    out.reserve(r->size());
    for (const auto& row : *r) {
        traffic_row t;
        t.minute = num(row[0]);
        t.route = str(row[1]);
        t.span.requests = num(row[2]);
        t.span.errors = num(row[3]);
        for (std::size_t b = 0; b < t.span.buckets.size(); ++b) t.span.buckets[b] = num(row[4 + b]);
        out.push_back(std::move(t));
    }
    return out;
}

std::optional<std::pair<long long, long long>> console_store::traffic_recent(long long since_minute) {
    // SUM over no rows is NULL, so COALESCE states the 0 outright; a quiet period gives 0 requests
    // and 0 servers, not a failure.
    const auto r = query("SELECT COALESCE(SUM(requests), 0), COUNT(DISTINCT server) FROM traffic_minutes "
                         "WHERE minute >= $1",
                         {since_minute});
    if (!r || r->empty()) return std::nullopt;
    return std::make_pair(num((*r)[0][0]), num((*r)[0][1]));
}
