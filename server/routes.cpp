// kelvaro-server's routes: every script the game asks for, each parameter checked for form and length
// before anything is read or written; a malformed request gets a 400 and changes nothing.
#include "server/routes.h"

#include <httplib.h>
#include <openssl/crypto.h>

#include <charconv>
#include <cstdio>
#include <fstream>
#include <ctime>
#include <nlohmann/json.hpp>
#include <optional>

#include "server/rate_limit.h"
#include "server/web_files.h"

namespace {

constexpr std::size_t max_name_chars = 64;      // what a request may carry; a usable name has 1 to 20
constexpr std::size_t max_usable_name_chars = 20;
constexpr std::size_t max_profile_chars = 100;
constexpr long long max_number = 9000000000000000LL;  // what the game ever writes, in magnitude

const char* const text_type = "text/plain; charset=utf-8";
const char* const json_type = "application/json";

bool all_digits(const std::string& s) {
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

bool is_user_id(const std::string& s) { return s.size() == 16 && all_digits(s); }

// A leaderboard name: English letters, digits, "_", ".", "-" and the space.
bool plain_name(const std::string& s) {
    for (char c : s) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                        c == '_' || c == '.' || c == '-' || c == ' ';
        if (!ok) return false;
    }
    return true;
}

// The query of one request, read with every value checked; any fault marks the whole request bad.
class query {
public:
    explicit query(const httplib::Request& req) : req_(req) {}
    bool bad() const { return bad_; }

    // The one value of the key; nothing when absent, and bad when given twice.
    std::optional<std::string> raw(const char* key) {
        const auto n = req_.get_param_value_count(key);
        if (n == 0) return std::nullopt;
        if (n > 1) {
            bad_ = true;
            return std::nullopt;
        }
        return req_.get_param_value(key);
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
    // A required user id: empty, or sixteen digits.
    std::string user_id(const char* key) {
        std::string v = need(key);
        if (!v.empty() && !is_user_id(v)) bad_ = true;
        return v;
    }

private:
    const httplib::Request& req_;
    bool bad_ = false;
};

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

void reply(httplib::Response& res, const std::string& body) { res.set_content(body, text_type); }

void malformed(httplib::Response& res) {
    res.status = 400;
    res.set_content("", text_type);
}

void broken(httplib::Response& res) {
    res.status = 500;
    res.set_content("", text_type);
}

nlohmann::json row_json(const board_row& r) { return {{"name", r.name}, {"score", r.score}}; }

// Equal texts, compared in time that does not depend on where they differ.
bool same_signature(const std::string& a, const std::string& b) {
    return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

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
    web_files web;
    std::unique_ptr<httplib::Server> server_ptr;
    httplib::Server& http;

    impl(const server_settings& s, server_storage& st, std::function<long long()> clock)
        : settings(s),
          storage(st),
          now(std::move(clock)),
          limiter(s.rate, s.burst),
          web(s.web),
          server_ptr(s.tls_cert.empty() ? std::make_unique<httplib::Server>()
                                        : std::make_unique<httplib::SSLServer>(s.tls_cert.c_str(),
                                                                               s.tls_key.c_str())),
          http(*server_ptr) {
        if (!now) now = [] { return static_cast<long long>(std::time(nullptr)); };
    }

    // A file of the browser build, or 404. It goes out as it lies on disk, never compressed again.
    void static_file(const httplib::Request& req, httplib::Response& res) {
        const auto file = web.find(req.target, req.get_header_value("Accept-Encoding"));
        if (!file) {
            res.status = 404;
            res.set_content("", text_type);
            return;
        }
        auto in = std::make_shared<std::ifstream>(file->path, std::ios::binary);
        if (!*in) return broken(res);
        res.set_header("Cache-Control", file->cache_control);
        if (!file->content_encoding.empty()) res.set_header("Content-Encoding", file->content_encoding);
        if (file->vary) res.set_header("Vary", "Accept-Encoding");
        res.set_content_provider(
            static_cast<std::size_t>(file->size), file->content_type.c_str(),
            [in](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                char buf[64 * 1024];
                in->seekg(static_cast<std::streamoff>(offset));
                const auto n = std::min(length, sizeof buf);
                if (!in->read(buf, static_cast<std::streamsize>(n))) return false;
                sink.write(buf, n);
                return true;
            });
    }

    void newlogin(const httplib::Request& req, httplib::Response& res) {
        query q(req);
        const auto dvice = q.raw("dvice");
        if (q.bad()) return malformed(res);
        // No id, or not one of ours: 0 sends the game on to fetch a new one.
        if (!dvice || !is_user_id(*dvice)) return reply(res, "0");
        const auto away = storage.login(*dvice, now());
        if (!away) return broken(res);
        reply(res, std::to_string(*away));
    }

    void newupdate(const httplib::Request& req, httplib::Response& res) {
        query q(req);
        const std::string dvice = q.need("dvice");
        if (q.bad() || !is_user_id(dvice)) return malformed(res);
        if (!storage.presence(dvice, now())) return broken(res);
        reply(res, "1");
    }

    void time(const httplib::Request&, httplib::Response& res) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%010lld", now());
        reply(res, buf);
    }

    void server(const httplib::Request& req, httplib::Response& res) {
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

    void register_name(query& q, httplib::Response& res) {
        const std::string name = q.text("name", max_name_chars);
        const player_profile profile = read_profile(q);
        if (q.bad()) return malformed(res);
        if (name.empty() || name.size() > max_usable_name_chars || !plain_name(name) || name.front() == ' ' ||
            name.back() == ' ')
            return reply(res, "1");
        const auto r = storage.register_player(name, profile, now());
        if (!r) return reply(res, "1");  // the game tells the player it did not succeed
        reply(res, std::to_string(static_cast<int>(*r)));
    }

    void high_score(httplib::Response& res) {
        const auto rows = storage.top(settings.board_rows);
        if (!rows) return broken(res);
        nlohmann::json list = nlohmann::json::array();
        for (const auto& r : *rows) list.push_back(row_json(r));
        res.set_content(list.dump(), json_type);
    }

    void my_rank(query& q, httplib::Response& res) {
        const std::string name = q.text("name", max_name_chars);
        if (q.bad()) return malformed(res);
        if (name.empty()) return reply(res, "");
        const auto r = storage.rank(name);
        if (!r) return broken(res);
        reply(res, *r > 0 ? std::to_string(*r) : "");
    }

    void get_score(query& q, httplib::Response& res) {
        const std::string name = q.text("name", max_name_chars);
        if (q.bad()) return malformed(res);
        nlohmann::json list = nlohmann::json::array();
        if (!name.empty()) {
            std::optional<board_row> row;
            if (!storage.row_of(name, row)) return broken(res);
            if (row) list.push_back(row_json(*row));
        }
        res.set_content(list.dump(), json_type);
    }

    void set_score(query& q, httplib::Response& res) {
        const std::string name = q.text("name", max_name_chars);
        std::string score_text;
        const long long score = q.integer("score", 0, max_number, &score_text);
        const player_profile profile = read_profile(q);
        const std::string coding = q.need("coding");
        if (q.bad() || !is_signature(coding)) return malformed(res);
        // The game signs the score as it wrote it, followed by its user id.
        if (!same_signature(coding, sc_coding(score_text + profile.userid, settings.coding)))
            return reply(res, "0");
        if (name.empty()) return reply(res, "0");
        const auto stored = storage.set_score(name, score, profile, now());
        if (!stored) return broken(res);
        reply(res, *stored ? "1" : "0");
    }

    void reward(const httplib::Request& req, httplib::Response& res, int kind) {
        query q(req);
        const std::string name = q.text("name", max_name_chars);
        if (q.bad()) return malformed(res);
        if (name.empty()) return reply(res, "0");
        const auto amount = storage.take_prize(name, kind, now());
        if (!amount) return broken(res);
        reply(res, std::to_string(*amount));
    }

    void reward_done(const httplib::Request& req, httplib::Response& res, int kind) {
        query q(req);
        const std::string name = q.text("name", max_name_chars);
        if (q.bad()) return malformed(res);
        if (name.empty()) return reply(res, "0");
        const auto paid = storage.prize_paid(name, kind, now());
        if (!paid) return broken(res);
        reply(res, *paid ? "1" : "0");
    }
};

game_server::game_server(const server_settings& settings, server_storage& storage,
                         std::function<long long()> now)
    : impl_(std::make_unique<impl>(settings, storage, std::move(now))) {
    auto& s = impl_->settings;
    auto& http = impl_->http;
    // Debian's cpp-httplib is prebuilt, so the pool is sized here rather than at compile time.
    const auto threads = static_cast<std::size_t>(s.threads);
    http.new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
    http.set_read_timeout(s.read_timeout);
    http.set_write_timeout(s.write_timeout);
    http.set_keep_alive_timeout(s.keep_alive_timeout);
    http.set_keep_alive_max_count(static_cast<std::size_t>(s.keep_alive_max));
    http.set_payload_max_length(static_cast<std::size_t>(s.payload_max));
    http.set_tcp_nodelay(true);

    impl* self = impl_.get();
    http.set_pre_routing_handler([self](const httplib::Request& req, httplib::Response& res) {
        if (self->limiter.allow(req.remote_addr)) return httplib::Server::HandlerResponse::Unhandled;
        res.status = 429;
        res.set_header("Retry-After", "1");
        res.set_content("", text_type);
        return httplib::Server::HandlerResponse::Handled;
    });
    http.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
        broken(res);
    });
    using rq = const httplib::Request&;
    using rs = httplib::Response&;
    http.Get("/newlogin.php", [self](rq q, rs r) { self->newlogin(q, r); });
    http.Get("/newupdate.php", [self](rq q, rs r) { self->newupdate(q, r); });
    http.Get("/time.php", [self](rq q, rs r) { self->time(q, r); });
    http.Get("/server.php", [self](rq q, rs r) { self->server(q, r); });
    http.Get("/reward.php", [self](rq q, rs r) { self->reward(q, r, 1); });
    http.Get("/reward2.php", [self](rq q, rs r) { self->reward(q, r, 2); });
    http.Get("/reward3.php", [self](rq q, rs r) { self->reward(q, r, 3); });
    http.Get("/update.php", [self](rq q, rs r) { self->reward_done(q, r, 1); });
    http.Get("/update2.php", [self](rq q, rs r) { self->reward_done(q, r, 2); });
    http.Get("/update3.php", [self](rq q, rs r) { self->reward_done(q, r, 3); });
    if (self->web.enabled()) http.Get(".*", [self](rq q, rs r) { self->static_file(q, r); });
}

game_server::~game_server() { stop(); }

bool game_server::ready() const { return impl_->http.is_valid(); }

int game_server::bind() {
    auto& s = impl_->settings;
    if (!impl_->http.is_valid()) return -1;  // the certificate or its key did not load
    if (s.port == 0) return impl_->http.bind_to_any_port(s.address);
    return impl_->http.bind_to_port(s.address, s.port) ? s.port : -1;
}

bool game_server::run() { return impl_->http.listen_after_bind(); }

void game_server::stop() { impl_->http.stop(); }

bool game_server::running() const { return impl_->http.is_running(); }
