// kelvaro-server's routes: every script the game asks for, each parameter checked for form and length
// before anything is read or written; a malformed request gets a 400 and changes nothing.
#include "server/routes.h"

#include <openssl/crypto.h>
#include <openssl/sha.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <chrono>
#include <iterator>
#include <map>
#include <mutex>
#include <set>
#include <ctime>
#include <nlohmann/json.hpp>
#include <optional>

#include "engine/crypto.h"
#include "server/http_server.h"
#include "server/metrics.h"
#include "server/rate_limit.h"
#include "server/save_copies.h"
#include "server/web_files.h"

namespace {

// Answers the game's HTTP requests by turning each target into a storage call and the result into
// a short text or JSON reply. impl::handle applies the rate limit, splits the target into a
// parsed_target and picks a handler by path. A handler with parameters reads them through a query,
// which gathers faults in one flag, and tests that flag before it calls the storage through db. A
// failed storage call becomes a 500, except in register_name, which answers "1". game_server only
// forwards to impl, which owns the limiter, the web files, the metrics and the HTTP server.
constexpr std::size_t max_name_chars = 64;      // what a request may carry; a usable name has 1 to 20
constexpr std::size_t max_usable_name_chars = 20;
constexpr std::size_t max_profile_chars = 100;
constexpr long long max_number = 9000000000000000LL;  // what the game ever writes, in magnitude

const char* const text_type = "text/plain; charset=utf-8";
const char* const json_type = "application/json";

// Also true for an empty text, so is_user_id tests the length and integer tests for emptiness
// beside it.
bool all_digits(const std::string& s) {
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

bool is_user_id(const std::string& s) { return s.size() == 16 && all_digits(s); }

// A device id or a device's secret: 32 lower-case hexadecimal digits (128 random bits).
bool is_key(const std::string& s) {
    if (s.size() != 32) return false;
    for (char c : s)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

// What the server keeps of a device's secret: its SHA-256, in hexadecimal.
std::string secret_hash(const std::string& secret) {
    unsigned char d[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(secret.data()), secret.size(), d);
    return eng::hex_of(d, sizeof d);
}

// A leaderboard name: English letters, digits, "_", ".", "-" and the space.
bool plain_name(const std::string& s) {
    // An empty name passes the loop; register_name refuses it separately.
    for (char c : s) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                        c == '_' || c == '.' || c == '-' || c == ' ';
        if (!ok) return false;
    }
    return true;
}

bool is_space_or_tab(char c) { return c == ' ' || c == '\t'; }

// Calls fn on each piece of [b, e) between the separators, trimmed of spaces and tabs; empty pieces skipped.
template <class Fn>
void split(const char* b, const char* e, char separator, Fn fn) {
    const char* start = b;
    for (const char* p = b;; ++p) {
        // The end counts as a separator, so the last piece is delivered too. p == e is tested
        // first because *p must not be read there.
        if (p == e || *p == separator) {
            const char* x = start;
            const char* y = p;
            while (x < y && is_space_or_tab(*x)) ++x;
            while (y > x && is_space_or_tab(y[-1])) --y;
            if (x < y) fn(x, y);
            if (p == e) break;
            start = p + 1;
        }
    }
}

// Reads exactly count digits from at. value may hold a partial result after a failure, so use it
// only when this returns true.
bool hex_digits(const std::string& s, std::size_t at, int count, int& value) {
    if (at >= s.size()) return false;
    value = 0;
    for (; count > 0; ++at, --count) {
        if (at >= s.size()) return false;
        const char c = s[at];
        int v;
        if (c >= '0' && c <= '9') v = c - '0';
        else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
        else return false;
        value = value * 16 + v;
    }
    return true;
}

// The code is at most 0xFFFF, as it comes from four hex digits. For 0xE9 the two-byte branch gives
// 0xC0 | 3 = 0xC3, then 0x80 | 0x29 = 0xA9.
void append_utf8(int code, std::string& out) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0xD800 || (code >= 0xE000 && code < 0x10000)) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }  // a lone surrogate adds nothing
}

// %XX and %uXXXX escapes decoded, and in a query "+" as a space; a malformed escape stays as it is.
std::string decode_url(const std::string& s, bool plus_is_space) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 1 < s.size()) {
            int v = 0;
            if (s[i + 1] == 'u') {
                if (hex_digits(s, i + 2, 4, v)) {
                    append_utf8(v, out);
                    // Leaves i on the last hex digit; the loop's ++i then steps past the escape.
                    i += 5;
                } else {
                    out += s[i];
                }
            } else if (hex_digits(s, i + 1, 2, v)) {
                out += static_cast<char>(v);
                i += 2;
            } else {
                out += s[i];
            }
        } else if (plus_is_space && s[i] == '+') {
            out += ' ';
        } else {
            out += s[i];
        }
    }
    return out;
}

// A request target split into its decoded path and its query's values. The same KEY=VALUE piece given
// twice counts once; a piece without a key is skipped.
struct parsed_target {
    std::string path;
    std::multimap<std::string, std::string> params;

    explicit parsed_target(const std::string& target) {
        const auto q = target.find('?');
        path = decode_url(target.substr(0, q), false);
        if (q == std::string::npos) return;
        const std::string text = target.substr(q + 1);
        std::set<std::string> seen;
        // Splitting comes before decoding, so an escaped %26 or %3D stays inside its value instead
        // of ending it.
        split(text.data(), text.data() + text.size(), '&', [&](const char* b, const char* e) {
            std::string piece(b, e);
            // Pieces are compared as sent: "a=1&a=1" leaves one entry, but "a=1&a=%31" leaves two,
            // which query::raw then marks bad.
            if (!seen.insert(piece).second) return;
            std::string key, value;
            // The first non-empty piece is the key and each later one replaces the value, so "a="
            // stores an empty value and "a=b=c" stores c.
            split(b, e, '=', [&](const char* b2, const char* e2) {
                if (key.empty())
                    key.assign(b2, e2);
                else
                    value.assign(b2, e2);
            });
            if (!key.empty()) params.emplace(decode_url(key, true), decode_url(value, true));
        });
    }
};

// The query of one request, read with every value checked; any fault marks the whole request bad.
class query {
public:
    explicit query(const parsed_target& req) : req_(req) {}
    bool bad() const { return bad_; }

    // The one value of the key; nothing when absent, and bad when given twice.
    std::optional<std::string> raw(const char* key) {
        const auto n = req_.params.count(key);
        if (n == 0) return std::nullopt;
        if (n > 1) {
            bad_ = true;
            return std::nullopt;
        }
        return req_.params.find(key)->second;
    }
    // A required value.
    std::string need(const char* key) {
        auto v = raw(key);
        if (!v) bad_ = true;
        return v.value_or("");
    }
    // A required text in code-point form, decoded.
    std::string text(const char* key, std::size_t max_chars) {
        const std::string v = need(key);
        std::string out;
        if (!bad_ && !protocol_decode_code_points(v, max_chars, out)) bad_ = true;
        return out;
    }
    // A required whole number within [lo, hi]; its text as sent in *sent.
    long long integer(const char* key, long long lo, long long hi, std::string* sent = nullptr) {
        const std::string v = need(key);
        if (bad_) return 0;
        const bool neg = !v.empty() && v[0] == '-';
        const std::string digits = neg ? v.substr(1) : v;
        long long x = 0;
        if (digits.empty() || digits.size() > 16 || !all_digits(digits)) {
            bad_ = true;
            return 0;
        }
        std::from_chars(digits.data(), digits.data() + digits.size(), x);
        if (neg) x = -x;
        if (x < lo || x > hi) {
            bad_ = true;
            return 0;
        }
        if (sent) *sent = v;
        return x;
    }
    // An optional device id or secret: when given, 32 lower-case hexadecimal digits.
    std::optional<std::string> key(const char* name) {
        auto v = raw(name);
        if (v && !is_key(*v)) bad_ = true;
        return v;
    }
    // A required user id: empty, or sixteen digits.
    std::string user_id(const char* key) {
        std::string v = need(key);
        if (!v.empty() && !is_user_id(v)) bad_ = true;
        return v;
    }

private:
    // Only a reference: the parsed_target must outlive the query, as it does in handle, which
    // keeps it for the whole call.
    const parsed_target& req_;
    // Never reset once set. The readers still return something after a fault, so a handler can
    // read everything and test bad() once, but it must do so before using the values.
    bool bad_ = false;
};

// Shared by register_name and set_score. It returns a profile even when a field was bad, so the
// caller must test q.bad() before it passes the profile on.
player_profile read_profile(query& q) {
    player_profile p;
    p.fullname = q.text("fullname", max_profile_chars);
    p.email = q.text("email", max_profile_chars);
    p.tell = q.text("tell", max_profile_chars);
    p.birthday = q.integer("birthday", 1, 31);
    p.birthmonth = q.integer("birthmonth", 1, 12);
    p.birthyear = q.integer("birthyear", 0, 9999);
    p.sex = q.integer("sex", 0, 1);
    p.city = q.text("city", max_profile_chars);
    p.level = q.integer("level", 0, max_number);
    p.minutes = q.integer("minutes", 0, max_number);
    p.iap = q.integer("iap", -max_number, max_number);
    p.video = q.integer("video", 0, max_number);
    p.userid = q.user_id("userid");
    p.presenter = q.text("presenter", max_profile_chars);
    return p;
}

void reply(http_reply& res, const std::string& body) {
    res.body = body;
    res.content_type = text_type;
}

void reply_json(http_reply& res, const nlohmann::json& j) {
    res.body = j.dump();
    res.content_type = json_type;
}

void status_only(http_reply& res, int status) {
    res.status = status;
    res.body.clear();
    res.content_type = text_type;
}

void malformed(http_reply& res) { status_only(res, 400); }

void broken(http_reply& res) { status_only(res, 500); }

nlohmann::json row_json(const board_row& r) { return {{"name", r.name}, {"score", r.score}}; }

// Equal texts, compared in time that does not depend on where they differ.
bool same_signature(const std::string& a, const std::string& b) {
    return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

// Checks the form only: five digits or lower-case letters a to f. set_score answers 400 when this
// fails and "0" when the form is right but the signature does not match.
bool is_signature(const std::string& s) {
    if (s.size() != 5) return false;
    for (char c : s)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

}  // namespace

struct game_server::impl {
    server_settings settings;
    server_storage& storage;
    std::function<long long()> now;
    rate_limiter limiter;
    // Tries at transfer and recovery codes: by client address, and of all clients together.
    rate_limiter code_guesses, code_guesses_total;
    web_files web;
    server_metrics metrics{metric_names()};
    std::mutex log_mutex;
    // The board's reply as last built, and the storage's board version it was read at (0: none).
    std::mutex board_mutex;
    std::uint64_t board_reply_version = 0;
    std::string board_reply;
    std::FILE* access_log = nullptr;  // stdout, a file of ours, or none
    std::function<void(int, int, double)> observer;
    http_server http;

    static http_options transport(const server_settings& s) { return transport_options(s); }

    impl(const server_settings& s, server_storage& st, std::function<long long()> clock)
        : settings(s),
          storage(st),
          now(std::move(clock)),
          limiter(s.rate, s.burst),
          code_guesses(s.code_guesses / 600.0, s.code_guesses),
          code_guesses_total(s.code_guesses_total / 600.0, s.code_guesses_total),
          web(s.web),
          http(transport(s), [this](const http_request& q, http_reply& r) { handle(q, r); }) {
        if (!now) now = [] { return static_cast<long long>(std::time(nullptr)); };
        // The board's order is read before the first request, which then never waits for it.
        storage.prepare_board();
        if (s.access_log == "-")
            access_log = stdout;
        else if (!s.access_log.empty() && s.access_log != "off")
            access_log = std::fopen(s.access_log.c_str(), "a");
        http.on_request([this](const http_event& e) { answered(e); });
        http.on_hangup([this] { reopen_access_log(); });
        http.lanes([](const http_request& r) { return lane_of(r.target); });
        http.answer_inline([this](const http_request& r) {
            const int i = route_of(path_of(r.target));
            return i < route_count && routes[i].here && routes[i].here(*this, r);
        });
    }
    ~impl() {
        if (access_log && access_log != stdout) std::fclose(access_log);
    }

    // On SIGHUP, after the log was rotated: the file is opened again by its name. Should that fail, the
    // lines go on to the old file rather than nowhere.
    void reopen_access_log() {
        if (!access_log || access_log == stdout) return;
        std::FILE* f = std::fopen(settings.access_log.c_str(), "a");
        if (!f) return;
        std::lock_guard<std::mutex> lock(log_mutex);
        std::fclose(access_log);
        access_log = f;
    }

    // After each reply: the figures, and the access log's line.
    void answered(const http_event& e) {
        int route = route_of(path_of(e.request->target));
        if (route == route_count && !web.enabled()) route = other_route;
        metrics.request(route, e.status, e.seconds, e.bytes, e.cut);
        if (observer) observer(route, e.status, e.seconds);
        if (!access_log) return;
        const std::string line = access_log_line(static_cast<long long>(std::time(nullptr)), e.request->remote,
                                                 e.request->method, e.request->target, e.status, e.seconds,
                                                 e.bytes, e.cut);
        std::lock_guard<std::mutex> lock(log_mutex);
        std::fputs(line.c_str(), access_log);
        std::fflush(access_log);
    }

    // A storage call, its time counted as database time.
    template <class F>
    auto db(F&& f) {
        // f must return a value, which is handed back unchanged. The steady clock keeps a change
        // of the system time out of the measurement.
        const auto t0 = std::chrono::steady_clock::now();
        auto r = f();
        metrics.database(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
        return r;
    }

    // Every request: the rate limit first, then the game's scripts, then the browser build's files.
    void handle(const http_request& req, http_reply& res) {
        if (!limiter.allow(req.remote)) {
            metrics.rate_limited();
            status_only(res, 429);
            res.headers.emplace_back("Retry-After", "1");
            return;
        }
        if (const int p = route_of(path_of(req.target)); p < route_count && routes[p].post) {
            if (req.method != "POST") {
                status_only(res, 405);
                res.headers.emplace_back("Allow", "POST");
                return;
            }
            return routes[p].post(*this, req, res);
        }
        if (req.method != "GET" && req.method != "HEAD") {
            // A file of the page says which methods it takes; a game's script or nothing is 404.
            if (web.enabled() && route_of(path_of(req.target)) == route_count && web.answer(req, res)) return;
            return status_only(res, 404);
        }
        const parsed_target t(req.target);
        const int i = route_of(t.path);
        if (i < route_count) return routes[i].handler(*this, t, res);
        if (web.enabled()) return static_file(req, res);
        status_only(res, 404);
    }

    // One of the game's scripts: its path, what answers it, the name its figures go under, and when it
    // may be answered where it arrives rather than by a worker (nothing: never). A script the game POSTs
    // a form to has post instead of handler: it answers POSTs alone.
    struct route {
        const char* path;
        void (*handler)(impl&, const parsed_target&, http_reply&);
        const char* metric;
        bool (*here)(impl&, const http_request&);
        void (*post)(impl&, const http_request&, http_reply&) = nullptr;
    };
    static const route routes[];
    static const int route_count;
    // The figures count after the table's routes the browser build's files (route_count), then everything
    // else (other_route).
    static const int other_route;

    static std::vector<std::string> metric_names();
    // The table's row for a decoded path; route_count when none.
    static int route_of(const std::string& path);
    // The decoded path of a request target.
    static std::string path_of(const std::string& target) { return decode_url(target.substr(0, target.find('?')), false); }

    void figures(http_reply& res) {
        res.body = metrics.text(http.open_connections());
        res.content_type = "text/plain; version=0.0.4; charset=utf-8";
    }

    // A file of the browser build, or 404. It goes out as it lies on disk, never compressed again.
    void static_file(const http_request& req, http_reply& res) {
        if (!web.answer(req, res)) status_only(res, 404);
    }

    void newlogin(const parsed_target& req, http_reply& res) {
        query q(req);
        const auto dvice = q.raw("dvice");
        // Only a repeated dvice is malformed here; a missing or ill-formed one gets "0" below,
        // without a database call.
        if (q.bad()) return malformed(res);
        // No id, or not one of ours: 0 sends the game on to fetch a new one.
        if (!dvice || !is_user_id(*dvice)) return reply(res, "0");
        const auto away = db([&] { return storage.login(*dvice, now()); });
        if (!away) return broken(res);
        reply(res, std::to_string(*away));
    }

    void newupdate(const parsed_target& req, http_reply& res) {
        query q(req);
        const std::string dvice = q.need("dvice");
        if (q.bad() || !is_user_id(dvice)) return malformed(res);
        if (!db([&] { return storage.presence(dvice, now()); })) return broken(res);
        reply(res, "1");
    }

    void time(const parsed_target&, http_reply& res) {
        char buf[32];
        // Pads to at least ten digits: a clock of 42 is sent as 0000000042. The longest long long
        // takes 20 characters, so buf has room.
        std::snprintf(buf, sizeof buf, "%010lld", now());
        reply(res, buf);
    }

    void server(const parsed_target& req, http_reply& res) {
        query q(req);
        const std::string type = q.need("type");
        if (q.bad()) return malformed(res);
        if (type == "register") return register_name(q, res);
        if (type == "high_score") return high_score(res);
        if (type == "my_rank") return my_rank(q, res);
        if (type == "get_score") return get_score(q, res);
        if (type == "set_score") return set_score(q, res);
        malformed(res);
    }

    // A device's proof as a request carries it: its id and its secret, both absent in a request of a game
    // from before devices proved themselves.
    struct device_proof {
        std::optional<std::string> device, secret;
        explicit device_proof(query& q) : device(q.key("device")), secret(q.key("secret")) {}
    };

    // Whether the device proves itself for the user id (see server_storage::prove_device); nothing on a
    // storage failure. A request without a device, or without a user id, proves nothing.
    std::optional<bool> proves(const device_proof& p, const std::string& userid) {
        if (!p.device || !p.secret || !is_user_id(userid)) return false;
        return db([&] { return storage.prove_device(userid, *p.device, secret_hash(*p.secret), now()); });
    }

    void register_name(query& q, http_reply& res) {
        const std::string name = q.text("name", max_name_chars);
        const player_profile profile = read_profile(q);
        const device_proof proof(q);
        if (q.bad()) return malformed(res);
        if (name.empty() || name.size() > max_usable_name_chars || !plain_name(name) || name.front() == ' ' ||
            name.back() == ' ')
            return reply(res, "1");
        // The name is bound to the registering user id, which its device must prove.
        const auto proved = proves(proof, profile.userid);
        if (!proved) return broken(res);
        if (!*proved) return reply(res, "1");
        const auto r = db([&] { return storage.register_player(name, profile, now()); });
        if (!r) return reply(res, "1");  // the game tells the player it did not succeed
        reply(res, std::to_string(static_cast<int>(*r)));
    }

    bool board_reply_current() {
        const std::uint64_t version = storage.board_version();
        std::lock_guard<std::mutex> lock(board_mutex);
        return version != 0 && board_reply_version == version;
    }

    // The lane of the workers a request waits in: its route's, and for server.php its type's, so that
    // many of one kind (a board of a million asked for places) leave workers to the logins.
    static int lane_of(const std::string& target) {
        const int route = route_of(path_of(target));
        if (route >= route_count || std::string(routes[route].path) != "/server.php") return route;
        static const char* const types[] = {"register", "high_score", "my_rank", "get_score", "set_score"};
        const parsed_target t(target);
        const auto type = t.params.find("type");
        int kind = 0;
        for (int i = 0; type != t.params.end() && i < static_cast<int>(std::size(types)); ++i)
            if (type->second == types[i]) kind = i + 1;
        return route_count + 2 + kind;
    }

    static bool asks_for_board(const std::string& target) {
        const parsed_target t(target);
        const auto type = t.params.equal_range("type");
        return type.first != type.second && std::next(type.first) == type.second && type.first->second == "high_score";
    }

    void high_score(http_reply& res) {
        // Taken before the rows are read: they are at least as new as it, and a later write moves it on.
        const std::uint64_t version = storage.board_version();
        if (version != 0) {
            std::lock_guard<std::mutex> lock(board_mutex);
            if (board_reply_version == version) {
                res.body = board_reply;
                res.content_type = json_type;
                return;
            }
        }
        const auto rows = db([&] { return storage.top(settings.board_rows); });
        if (!rows) return broken(res);
        nlohmann::json list = nlohmann::json::array();
        for (const auto& r : *rows) list.push_back(row_json(r));
        reply_json(res, list);
        if (version == 0) return;
        std::lock_guard<std::mutex> lock(board_mutex);
        board_reply_version = version;
        board_reply = res.body;
    }

    void my_rank(query& q, http_reply& res) {
        const std::string name = q.text("name", max_name_chars);
        if (q.bad()) return malformed(res);
        if (name.empty()) return reply(res, "");
        const auto r = db([&] { return storage.rank(name); });
        if (!r) return broken(res);
        // A rank of 0 or less is answered with an empty text, the same as an empty name.
        reply(res, *r > 0 ? std::to_string(*r) : "");
    }

    void get_score(query& q, http_reply& res) {
        const std::string name = q.text("name", max_name_chars);
        if (q.bad()) return malformed(res);
        nlohmann::json list = nlohmann::json::array();
        if (!name.empty()) {
            std::optional<board_row> row;
            // The returned flag tells whether the lookup worked, and row whether the name was
            // found. An unknown or empty name is no error: it gives [].
            if (!db([&] { return storage.row_of(name, row); })) return broken(res);
            if (row) list.push_back(row_json(*row));
        }
        reply_json(res, list);
    }

    // Why a posted score cannot come from play, or nothing when it can. No run scores above max_score (its
    // arenas hold 6, 6 and 9 obstacles). And no player breaks obstacles faster than one a second: after one
    // breaks, it flies off and the world scrolls the next one in, 82 frames at 60 a second before it even
    // stands. So a score may exceed what the name holds by no more than the whole seconds since the server
    // first saw the poster's user id (its first login or presence report, never the minutes it sends).
    // A player who played offline before the server ever saw the device is only delayed: the board posts
    // again at every refresh, and the score goes in once the server has known the device long enough.
    const char* implausible(long long score, const score_basis& b) const {
        if (score > settings.max_score) return "above max_score";
        const long long held = std::max(0LL, b.stored);
        if (score <= held) return nullptr;
        const long long known = b.first_seen < 0 ? 0 : now() - b.first_seen;
        if (score - held > known) return "faster than play";
        return nullptr;
    }

    void set_score(query& q, http_reply& res) {
        const std::string name = q.text("name", max_name_chars);
        std::string score_text;
        const long long score = q.integer("score", 0, max_number, &score_text);
        const player_profile profile = read_profile(q);
        const std::string coding = q.need("coding");
        const device_proof proof(q);
        if (q.bad() || !is_signature(coding)) return malformed(res);
        // The game signs the score as it wrote it, followed by its user id.
        if (!same_signature(coding, sc_coding(score_text + profile.userid, settings.coding)))
            return reply(res, "0");
        if (name.empty()) return reply(res, "0");
        // Only the device of the user id posts for it; so a name bound to no user id yet is claimed only by
        // a game that proves one.
        const auto proved = proves(proof, profile.userid);
        if (!proved) return broken(res);
        if (!*proved) return reply(res, "0");
        const auto basis = db([&] { return storage.basis(name, profile.userid); });
        if (!basis) return broken(res);
        if (const char* why = implausible(score, *basis)) {
            const refused_score r{name, profile.userid, *proof.device, why, score, now()};
            if (!db([&] { return storage.refuse_score(r); })) return broken(res);
            return reply(res, "0");
        }
        const auto stored = db([&] { return storage.set_score(name, score, profile, now()); });
        if (!stored) return broken(res);
        reply(res, *stored ? "1" : "0");
    }

    // Whether the prize request comes from the device of the user id the name is registered to. Without a
    // name, the prizes asked for are those the console holds for the user id itself (a player who never
    // registered a name collects them at login), under a key no name can take.
    std::optional<bool> prize_owner(std::string& name, const std::string& userid, const device_proof& proof) {
        if (name.empty() && !userid.empty()) {
            name = "#" + userid;
            return proves(proof, userid);
        }
        if (name.empty() || userid.empty()) return false;
        const auto owner = db([&] { return storage.owner(name); });
        if (!owner) return std::nullopt;
        if (*owner != userid) return false;
        return proves(proof, userid);
    }

    void reward(const parsed_target& req, http_reply& res, int kind) {
        query q(req);
        std::string name = q.text("name", max_name_chars);
        const std::string userid = q.raw("userid").value_or("");
        const device_proof proof(q);
        if (q.bad() || (!userid.empty() && !is_user_id(userid))) return malformed(res);
        const auto mine = prize_owner(name, userid, proof);
        if (!mine) return broken(res);
        if (!*mine) return reply(res, "0");
        const auto amount = db([&] { return storage.take_prize(name, kind, now()); });
        if (!amount) return broken(res);
        reply(res, std::to_string(*amount));
    }

    void reward_done(const parsed_target& req, http_reply& res, int kind) {
        query q(req);
        std::string name = q.text("name", max_name_chars);
        const std::string userid = q.raw("userid").value_or("");
        const device_proof proof(q);
        if (q.bad() || (!userid.empty() && !is_user_id(userid))) return malformed(res);
        const auto mine = prize_owner(name, userid, proof);
        if (!mine) return broken(res);
        if (!*mine) return reply(res, "0");
        const auto paid = db([&] { return storage.prize_paid(name, kind, now()); });
        if (!paid) return broken(res);
        reply(res, *paid ? "1" : "0");
    }

    // The form of a POST, read strictly into out: the keys of the request's type and no other, each
    // once. False after answering 400 (a form out of shape, a query in the URL, where secrets never
    // stand) or 415 (a body of another kind).
    bool post_form(const http_request& req, http_reply& res, const std::vector<form_key>& allowed,
                   std::map<std::string, std::string>& out) {
        std::string type = req.content_type.substr(0, req.content_type.find(';'));
        while (!type.empty() && is_space_or_tab(type.back())) type.pop_back();
        std::transform(type.begin(), type.end(), type.begin(), [](unsigned char c) { return std::tolower(c); });
        if (!type.empty() && type != "application/x-www-form-urlencoded") {
            status_only(res, 415);
            return false;
        }
        if (req.target.find('?') != std::string::npos || !parse_form(req.body, allowed, out)) {
            malformed(res);
            return false;
        }
        return true;
    }

    // Whether the form holds exactly these keys, and its user id, device and secret (those of them it
    // holds) are in form.
    static bool form_has(const std::map<std::string, std::string>& f, std::initializer_list<const char*> keys) {
        if (f.size() != keys.size()) return false;
        for (const char* k : keys) {
            const auto it = f.find(k);
            if (it == f.end()) return false;
            const std::string key = k;
            if (key == "userid" && !is_user_id(it->second)) return false;
            if ((key == "device" || key == "secret") && !is_key(it->second)) return false;
        }
        return true;
    }

    static void refused(http_reply& res) { reply_json(res, {{"ok", 0}, {"why", "refused"}}); }

    // Whether the form's device proves the form's user id; nothing on a storage failure.
    std::optional<bool> form_proves(const std::map<std::string, std::string>& f) {
        return db([&] {
            return storage.prove_device(f.at("userid"), f.at("device"), secret_hash(f.at("secret")), now());
        });
    }

    // POST /save.php: the player's copy of the save, put (on the generation it was made from) or got.
    void save_route(const http_request& req, http_reply& res) {
        std::map<std::string, std::string> f;
        if (!post_form(req, res,
                       {{"type", 8}, {"userid", 16}, {"device", 32}, {"secret", 32}, {"base", 16},
                        {"save", static_cast<std::size_t>(save_body_max)}},
                       f))
            return;
        const std::string type = f.count("type") ? f["type"] : "";
        if (type == "put") {
            if (!form_has(f, {"type", "userid", "device", "secret", "base", "save"})) return malformed(res);
            const std::string& b = f["base"];
            if (b.empty() || !all_digits(b)) return malformed(res);
            const long long base = std::stoll(b);
            // The save is judged before anything is read or written: a copy that is not ours changes
            // nothing, not even a device's first binding.
            const std::string& text = f["save"];
            std::string why;
            if (!storable_text(text) || !sealed_save_for(text, settings.save_key, f["userid"], why))
                return refused(res);
            const auto proved = form_proves(f);
            if (!proved) return broken(res);
            if (!*proved) return refused(res);
            const auto put = db([&] { return storage.put_save(f["userid"], f["device"], base, text, now()); });
            if (!put) return broken(res);
            if (!put->stored) return reply_json(res, {{"ok", 0}, {"why", "stale"}, {"generation", put->generation}});
            return reply_json(res, {{"ok", 1}, {"generation", put->generation}});
        }
        if (type == "get") {
            if (!form_has(f, {"type", "userid", "device", "secret"})) return malformed(res);
            const auto proved = form_proves(f);
            if (!proved) return broken(res);
            if (!*proved) return refused(res);
            const auto copies = db([&] { return storage.save_copies(f["userid"], 1); });
            if (!copies) return broken(res);
            if (copies->empty()) return reply_json(res, {{"ok", 1}, {"generation", 0}});
            const save_copy& c = copies->front();
            return reply_json(res, {{"ok", 1}, {"generation", c.generation}, {"at", c.at},
                                    {"restored", c.restored ? 1 : 0}, {"save", c.text}});
        }
        malformed(res);
    }

    // POST /transfer.php: codes made by the player's device, and taken by another device.
    void transfer_route(const http_request& req, http_reply& res) {
        std::map<std::string, std::string> f;
        if (!post_form(req, res, {{"type", 16}, {"userid", 16}, {"device", 32}, {"secret", 32}, {"code", 64}}, f))
            return;
        const std::string type = f.count("type") ? f["type"] : "";
        if (type == "make" || type == "recovery_make") {
            if (!form_has(f, {"type", "userid", "device", "secret"})) return malformed(res);
            const bool recovery = type == "recovery_make";
            const auto proved = form_proves(f);
            if (!proved) return broken(res);
            if (!*proved) return refused(res);
            const long long at = now();
            const long long expires = recovery ? 0 : at + transfer_code_seconds;
            // A code already kept (one chance in billions) is drawn again.
            for (int tries = 0; tries < 8; ++tries) {
                const std::string code = random_code(recovery ? recovery_code_chars : transfer_code_chars);
                if (code.empty()) return broken(res);
                bool fresh = false;
                if (!db([&] {
                        return storage.put_code(recovery ? code_kind::recovery : code_kind::transfer, f["userid"],
                                                code_hash(code), expires, at, fresh);
                    }))
                    return broken(res);
                if (!fresh) continue;
                if (recovery) return reply_json(res, {{"ok", 1}, {"code", grouped_code(code)}});
                return reply_json(res, {{"ok", 1}, {"code", code}, {"expires", expires}});
            }
            return broken(res);
        }
        if (type == "take" || type == "recover") {
            if (!form_has(f, {"type", "code", "device", "secret"})) return malformed(res);
            // Every try counts against the client and against all: the code alone is the key.
            if (!code_guesses.allow(req.remote) || !code_guesses_total.allow("")) {
                metrics.rate_limited();
                return reply_json(res, {{"ok", 0}, {"why", "limited"}});
            }
            const bool recovery = type == "recover";
            const std::string code = normalized_code(f["code"], recovery ? recovery_code_chars : transfer_code_chars);
            if (code.empty()) return reply_json(res, {{"ok", 0}, {"why", "unknown"}});
            const auto took = db([&] {
                return storage.take_code(recovery ? code_kind::recovery : code_kind::transfer, code_hash(code),
                                         f["device"], secret_hash(f["secret"]), now());
            });
            if (!took) return broken(res);
            switch (took->outcome) {
            case code_take::unknown: return reply_json(res, {{"ok", 0}, {"why", "unknown"}});
            case code_take::expired: return reply_json(res, {{"ok", 0}, {"why", "expired"}});
            case code_take::used: return reply_json(res, {{"ok", 0}, {"why", "used"}});
            case code_take::refused: return refused(res);
            case code_take::taken: break;
            }
            const auto copies = db([&] { return storage.save_copies(took->userid, 1); });
            if (!copies) return broken(res);
            nlohmann::json j{{"ok", 1}, {"userid", took->userid}, {"generation", 0}};
            if (!copies->empty()) {
                j["generation"] = copies->front().generation;
                j["save"] = copies->front().text;
            }
            return reply_json(res, j);
        }
        malformed(res);
    }
};

// Every script the game asks for. The clock and the figures touch no database, so they are answered where
// they arrive; so is the board while no score has been written since its reply was built.
const game_server::impl::route game_server::impl::routes[] = {
    {"/newlogin.php", [](impl& s, const parsed_target& t, http_reply& r) { s.newlogin(t, r); }, "newlogin.php",
     nullptr},
    {"/newupdate.php", [](impl& s, const parsed_target& t, http_reply& r) { s.newupdate(t, r); }, "newupdate.php",
     nullptr},
    {"/time.php", [](impl& s, const parsed_target& t, http_reply& r) { s.time(t, r); }, "time.php",
     [](impl&, const http_request&) { return true; }},
    {"/server.php", [](impl& s, const parsed_target& t, http_reply& r) { s.server(t, r); }, "server.php",
     [](impl& s, const http_request& q) { return s.board_reply_current() && asks_for_board(q.target); }},
    {"/reward.php", [](impl& s, const parsed_target& t, http_reply& r) { s.reward(t, r, 1); }, "reward.php", nullptr},
    {"/reward2.php", [](impl& s, const parsed_target& t, http_reply& r) { s.reward(t, r, 2); }, "reward2.php",
     nullptr},
    {"/reward3.php", [](impl& s, const parsed_target& t, http_reply& r) { s.reward(t, r, 3); }, "reward3.php",
     nullptr},
    {"/update.php", [](impl& s, const parsed_target& t, http_reply& r) { s.reward_done(t, r, 1); }, "update.php",
     nullptr},
    {"/update2.php", [](impl& s, const parsed_target& t, http_reply& r) { s.reward_done(t, r, 2); }, "update2.php",
     nullptr},
    {"/update3.php", [](impl& s, const parsed_target& t, http_reply& r) { s.reward_done(t, r, 3); }, "update3.php",
     nullptr},
    {"/metrics", [](impl& s, const parsed_target&, http_reply& r) { s.figures(r); }, "metrics",
     [](impl&, const http_request&) { return true; }},
    {"/save.php", nullptr, "save.php", nullptr,
     [](impl& s, const http_request& q, http_reply& r) { s.save_route(q, r); }},
    {"/transfer.php", nullptr, "transfer.php", nullptr,
     [](impl& s, const http_request& q, http_reply& r) { s.transfer_route(q, r); }},
};
const int game_server::impl::route_count = static_cast<int>(std::size(routes));
const int game_server::impl::other_route = route_count + 1;

std::vector<std::string> game_server::impl::metric_names() {
    std::vector<std::string> names;
    for (const route& r : routes) names.push_back(r.metric);
    names.push_back("web");
    names.push_back("other");
    return names;
}

int game_server::impl::route_of(const std::string& path) {
    for (int i = 0; i < route_count; ++i)
        if (path == routes[i].path) return i;
    return route_count;
}

game_server::game_server(const server_settings& settings, server_storage& storage,
                         std::function<long long()> now)
    : impl_(std::make_unique<impl>(settings, storage, std::move(now))) {}

// Stops the server while impl still exists, since the handlers given to http use it through their
// captured this.
game_server::~game_server() { stop(); }

bool game_server::ready() const { return impl_->http.ready(); }

// Address and port come from impl's copy, so changing the caller's settings after construction has
// no effect.
int game_server::bind() { return impl_->http.bind(impl_->settings.address, impl_->settings.port); }

bool game_server::run() { return impl_->http.run(); }

void game_server::stop() { impl_->http.stop(); }

bool game_server::running() const { return impl_->http.running(); }

void game_server::observe(std::function<void(int, int, double)> observer) { impl_->observer = std::move(observer); }

std::vector<std::string> game_server::route_names() { return impl::metric_names(); }
