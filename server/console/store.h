// What the console keeps and reads in the game's database: operators, their sessions and the forms they
// sent, failed logins, the audit log, and the players as support looks them up. Its own connection to the
// same SQLite file or PostgreSQL database the server uses, so that every server on one database sees the
// same sessions, lock-outs and log.
#pragma once
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "server/console/traffic_rows.h"

// One bound parameter: a text, or a whole number.
struct sql_value {
    std::string text;
    bool integer = false;
    sql_value(std::string s) : text(std::move(s)) {}             // NOLINT: implicit on purpose
    sql_value(const char* s) : text(s) {}                        // NOLINT
    sql_value(long long v) : text(std::to_string(v)), integer(true) {}  // NOLINT
    sql_value(int v) : text(std::to_string(v)), integer(true) {}        // NOLINT
};

// A row as text; a NULL column as nothing.
using sql_row = std::vector<std::optional<std::string>>;

struct operator_row {
    std::string name;
    long long created_at = 0;
};

struct session_row {
    std::string operator_name, form_secret;
    long long created_at = 0, seen_at = 0;
};

struct audit_row {
    long long id = 0, at = 0;
    std::string who, action, target, detail, reason;
};

struct today_counts {
    long long players = 0;    // user ids the server has handed out and seen
    long long names = 0;      // leaderboard names
    long long active = 0;     // user ids seen in the last day
    long long fresh = 0;      // user ids first seen in the last day
    long long db_bytes = 0;
};

struct player_row {
    std::string name, userid, fullname, email, tell, city, presenter;
    long long score = 0, score_at = 0, minutes = 0, level = 0, registered_at = 0, updated_at = 0;
    long long birthday = 0, birthmonth = 0, birthyear = 0, sex = 0, iap = 0, video = 0;
    bool banned = false;
};

struct prize_row {
    int kind = 0;
    long long amount = 0, granted_at = 0;
    std::optional<long long> handed_at, paid_at;
    bool by_user_id = false;  // held for the user id rather than for a name
};

struct device_row {
    std::string device;
    long long bound_at = 0;
};

struct user_seen {
    long long first_seen = -1, last_seen = -1;
};

// The key under which a prize for a user id (rather than a leaderboard name) is held: no name can begin
// with "#", so it never meets a name's prizes.
std::string user_prize_key(const std::string& userid);

class console_store {
public:
    // Opens its own connection to the database the path names (already brought to this server's schema).
    static std::unique_ptr<console_store> open(const std::string& path, int busy_timeout_ms, std::string& error);
    virtual ~console_store() = default;

    // Operators, and their password hashes (empty when unknown).
    std::optional<bool> add_operator(const std::string& name, const std::string& hash, long long now);
    std::optional<bool> remove_operator(const std::string& name);
    std::optional<std::vector<operator_row>> operators();
    std::optional<std::string> operator_hash(const std::string& name);

    // Sessions, by the SHA-256 of their token.
    bool create_session(const std::string& token_hash, const std::string& name, const std::string& form_secret,
                        long long now);
    std::optional<std::optional<session_row>> session(const std::string& token_hash);
    bool touch_session(const std::string& token_hash, long long now);
    bool end_session(const std::string& token_hash);
    bool end_idle_sessions(long long seen_before);
    // Records a form as sent; false when it was sent before.
    std::optional<bool> use_form(const std::string& nonce, const std::string& token_hash, long long now);

    // Failed logins by key ("address ..." or "name ..."): the count since the failures began, their last
    // one's time; counting starts afresh after window seconds without one.
    std::optional<long long> failures(const std::string& key, long long now, long long window);
    std::optional<long long> fail(const std::string& key, long long now, long long window);
    bool clear_failures(const std::string& key);

    // The audit log: written once, read the latest first.
    bool audit(const audit_row& row);
    std::optional<std::vector<audit_row>> audit_log(int count, long long before_id);

    std::optional<today_counts> today(long long now);
    // Names beginning with the text, or the user id it is, at most count of them, best first.
    std::optional<std::vector<player_row>> search(const std::string& text, int count);
    // The player registered under the name, or the first name of the user id.
    std::optional<std::optional<player_row>> player(const std::string& name_or_userid);
    std::optional<std::vector<prize_row>> prizes(const std::string& name, const std::string& userid);
    std::optional<std::vector<device_row>> devices(const std::string& userid);
    std::optional<user_seen> seen(const std::string& userid);
    // Whether the server knows the user id: it has seen it log in or report presence, or a device of it
    // has proved itself.
    std::optional<bool> known_user(const std::string& userid);
    // A prize held for a user id, paid to the game that proves it at its next login.
    bool grant_user(const std::string& userid, int kind, long long amount, long long now);

    // The traffic's minutes: this server's rows added to what it wrote before under the same name (a
    // restart goes on counting), and rows before a minute dropped for every server.
    bool add_traffic(const std::string& server, const std::vector<traffic_row>& rows);
    bool drop_traffic(long long before_minute);
    // The rows since a minute summed over the servers and over spans of group_minutes from it (each row's
    // minute the first of its span); and the requests since a minute, with how many servers wrote them.
    std::optional<std::vector<traffic_row>> traffic(long long since_minute, int group_minutes = 1);
    std::optional<std::pair<long long, long long>> traffic_recent(long long since_minute);

    virtual bool postgresql() const = 0;

protected:
    console_store() = default;
    // Runs one statement; its rows, or nothing on a failure.
    virtual std::optional<std::vector<sql_row>> query(const char* sql, const std::vector<sql_value>& params) = 0;
    virtual std::optional<long long> database_bytes() = 0;

private:
    const char* pick(const char* sqlite, const char* pg) const { return postgresql() ? pg : sqlite; }
    std::optional<long long> number(const char* sql, const std::vector<sql_value>& params);
};
