// kelvaro-server's connections on Boost.Asio: a few threads run the event loop and hold every connection,
// busy or idle, at the cost of a buffer; each complete request goes to a worker thread and its reply comes
// back to the loop. A connection that sends too slowly, idles past its keep-alive, or reads its reply
// slower than the floor, is closed. A request whose framing could be read two ways (both a length and a
// transfer coding, two lengths, a coding other than chunked) is refused with 400 and its connection ends.
#include "server/http_server.h"

#include <arpa/inet.h>
#include <linux/sockios.h>
#include <openssl/ssl.h>
#include <sys/ioctl.h>

#include <atomic>
#include <boost/asio.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <chrono>
#include <csignal>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using steady = std::chrono::steady_clock;

constexpr std::size_t max_target_bytes = http_target_limit;
constexpr std::size_t max_header_bytes = http_header_limit;
// The read buffer holds a little more than the header limit, so that the parser, not the buffer, is what
// finds a header too long, and answers it.
constexpr std::size_t read_buffer_bytes = max_header_bytes + 1024;

// TLS 1.2 suites with forward secrecy and authenticated encryption only, the server's order first;
// TLS 1.3 keeps OpenSSL's own suites, all of that kind.
constexpr const char* tls12_ciphers =
    "ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-RSA-AES128-GCM-SHA256:"
    "ECDHE-ECDSA-AES256-GCM-SHA384:ECDHE-RSA-AES256-GCM-SHA384:"
    "ECDHE-ECDSA-CHACHA20-POLY1305:ECDHE-RSA-CHACHA20-POLY1305";
// What every reply tells a browser. The page's policy: its code and its packs from this address only,
// WebAssembly compiled from them, framed by no page; its two small boot scripts and its style stand inline
// in the page (the build writes the file names of the day into them), hence 'unsafe-inline' for those.
// deploy/nginx-kelvaro.conf sends the same.
constexpr const char* content_security_policy =
    "default-src 'self'; script-src 'self' 'unsafe-inline' 'wasm-unsafe-eval'; style-src 'self' 'unsafe-inline'; "
    "img-src 'self' data: blob:; media-src 'self' data: blob:; connect-src 'self'; worker-src 'self' blob:; "
    "object-src 'none'; base-uri 'none'; form-action 'self'; frame-ancestors 'none'";
// A browser that has met the server over HTTPS keeps to it for a year.
constexpr const char* strict_transport_security = "max-age=31536000";
constexpr auto linger_time = std::chrono::seconds(1);  // reading what a refused client still sends
// A header still coming in this long after its first byte is being trickled: from then on each read of
// it waits as long as the header has taken so far, at most trickle_pause_most, so that what the client
// sends meanwhile comes in one wake-up rather than one a byte. A header sent whole never waits.
constexpr auto trickle_after = std::chrono::milliseconds(100);
constexpr auto trickle_pause_most = std::chrono::seconds(1);

// A part of an open file as a message body, read a buffer at a time as the socket takes it.
struct file_part_body {
    struct value_type {
        beast::file file;
        std::uint64_t offset = 0, length = 0;
    };
    static std::uint64_t size(const value_type& v) { return v.length; }

    class writer {
    public:
        using const_buffers_type = asio::const_buffer;
        template <bool is_request, class Fields>
        writer(http::header<is_request, Fields>&, value_type& v) : body_(v), left_(v.length) {}
        void init(beast::error_code& ec) { body_.file.seek(body_.offset, ec); }
        boost::optional<std::pair<const_buffers_type, bool>> get(beast::error_code& ec) {
            ec = {};
            if (left_ == 0) return boost::none;
            if (buffer_.empty()) buffer_.resize(64 * 1024);
            const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(left_, buffer_.size()));
            const std::size_t n = body_.file.read(buffer_.data(), want, ec);
            if (ec) return boost::none;
            if (n == 0) {  // the file became shorter than its reply says
                ec = http::error::short_read;
                return boost::none;
            }
            left_ -= n;
            return std::make_pair(asio::const_buffer(buffer_.data(), n), left_ > 0);
        }

    private:
        value_type& body_;
        std::uint64_t left_;
        std::vector<char> buffer_;
    };
};

// How fast a reply reaches the client: the bytes it has received at moments over the last window, so that
// the moment the reply falls below the floor is known before it comes.
class write_pace {
public:
    void start(steady::time_point now, int window_seconds, int min_rate) {
        window_ = std::chrono::seconds(window_seconds);
        // At least a byte a window, even with no floor.
        need_ = std::max<std::uint64_t>(1, static_cast<std::uint64_t>(min_rate) * window_seconds);
        samples_.assign(1, {now, 0});
        last_ = now;
        total_ = 0;
    }

    // The client has received this many bytes of the reply in all.
    void reached(steady::time_point now, std::uint64_t total) {
        if (total <= total_) return;
        total_ = total;
        last_ = now;
        // A sample every sixteenth of the window is enough: the floor is then late by at most that much.
        if (now - samples_.back().at >= window_ / 16) samples_.push_back({now, total_});
        // Only the last sample at least a window old is still needed.
        while (samples_.size() >= 2 && samples_[1].at <= now - window_) samples_.pop_front();
    }

    // When the reply will have moved fewer than the floor's bytes over a window, if nothing more arrives.
    steady::time_point deadline() const {
        for (const auto& s : samples_)
            if (total_ < need_ || s.total > total_ - need_) return s.at + window_;
        return last_ + window_;
    }

private:
    struct sample {
        steady::time_point at;
        std::uint64_t total;
    };
    std::chrono::steady_clock::duration window_{};
    std::uint64_t need_ = 1, total_ = 0;
    std::deque<sample> samples_;
    steady::time_point last_;
};

// The parser also accepts verbs outside this list, such as the WebDAV ones; those are refused with
// 400 like an unknown word.
bool known_method(http::verb v) {
    switch (v) {
    case http::verb::get: case http::verb::head: case http::verb::post: case http::verb::put:
    case http::verb::delete_: case http::verb::connect: case http::verb::options: case http::verb::trace:
    case http::verb::patch:
        return true;
    default:
        return false;
    }
}

// The escapes of a path decoded as the router decodes them, for telling which path a request names; an
// escape beyond ASCII stands as a byte no path of ours holds.
std::string decoded_path(std::string_view target) {
    const std::string_view path = target.substr(0, target.find('?'));
    auto hex = [](char c) {
        return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    };
    std::string out;
    for (std::size_t i = 0; i < path.size(); ++i) {
        if (path[i] == '%' && i + 5 < path.size() && path[i + 1] == 'u') {
            int v = 0;
            bool ok = true;
            for (std::size_t k = 2; k < 6; ++k) {
                ok = ok && hex(path[i + k]) >= 0;
                v = v * 16 + std::max(0, hex(path[i + k]));
            }
            if (ok) {
                out += v < 0x80 ? static_cast<char>(v) : '\xff';
                i += 5;
                continue;
            }
        } else if (path[i] == '%' && i + 2 < path.size() && hex(path[i + 1]) >= 0 && hex(path[i + 2]) >= 0) {
            out += static_cast<char>(hex(path[i + 1]) * 16 + hex(path[i + 2]));
            i += 2;
            continue;
        }
        out += path[i];
    }
    return out;
}

// One address of X-Forwarded-For: as it stands, or with a port ("192.0.2.1:4711", "[2001:db8::1]:4711").
bool forwarded_address(std::string_view entry, ip_address& out) {
    while (!entry.empty() && (entry.front() == ' ' || entry.front() == '\t')) entry.remove_prefix(1);
    while (!entry.empty() && (entry.back() == ' ' || entry.back() == '\t')) entry.remove_suffix(1);
    std::string e(entry);
    if (ip_address::parse(e, out)) return true;
    if (!e.empty() && e.front() == '[') {
        const auto close = e.find(']');
        return close != std::string::npos && ip_address::parse(e.substr(0, close + 1), out);
    }
    const auto colon = e.find(':');
    return colon != std::string::npos && e.find(':', colon + 1) == std::string::npos &&
           ip_address::parse(e.substr(0, colon), out);
}

std::string address_text(const ip_address& a) {
    char text[INET6_ADDRSTRLEN] = {};
    if (a.v4)
        ::inet_ntop(AF_INET, a.bytes.data() + 12, text, sizeof text);
    else
        ::inet_ntop(AF_INET6, a.bytes.data(), text, sizeof text);
    return text;
}

}  // namespace

struct http_server::impl {
    // Declared before the event loop: the connections it still holds when it ends are destroyed with it
    // and give their place back here.
    http_options options;
    handler handle;
    std::function<void(const http_event&)> observer;
    std::function<bool(const http_request&)> inline_predicate;
    // The requests of one lane (a route) hold at most lane_workers() of the workers at once; the rest wait
    // in the lane's queue holding none, so that a slow route leaves workers to the others.
    std::function<int(const http_request&)> lane_of;
    struct lane {
        int running = 0;
        std::deque<std::function<void()>> waiting;
    };
    std::mutex lanes_mutex;
    std::unordered_map<int, lane> lanes;

    int lane_workers() const {
        const int all = std::max(1, options.workers);
        return std::max(1, all - std::max(1, all / 4));
    }
    // Runs the job on a worker now, or once its lane has a place (lane -1: never held back).
    void run_in_lane(int id, std::function<void()> job) {
        if (id >= 0) {
            std::lock_guard<std::mutex> lock(lanes_mutex);
            lane& l = lanes[id];
            if (l.running >= lane_workers()) {
                l.waiting.push_back(std::move(job));
                return;
            }
            ++l.running;
        }
        post_in_lane(id, std::move(job));
    }
    // Each job of a lane, once done, hands its place to the next one waiting in it.
    void post_in_lane(int id, std::function<void()> job) {
        asio::post(workers, [this, id, job = std::move(job)] {
            job();
            if (id < 0) return;
            std::function<void()> next;
            {
                std::lock_guard<std::mutex> lock(lanes_mutex);
                lane& l = lanes[id];
                if (l.waiting.empty()) {
                    --l.running;
                    return;
                }
                next = std::move(l.waiting.front());
                l.waiting.pop_front();
            }
            post_in_lane(id, std::move(next));
        });
    }
    std::mutex addresses_mutex;
    std::unordered_map<std::string, int> per_address;   // direct connections by client
    std::unordered_map<std::string, int> per_client;    // requests under way through a proxy, by client
    std::atomic<long long> open{0}, in_flight{0};
    std::atomic<bool> is_running{false}, stopping{false};
    std::unique_ptr<asio::ssl::context> tls;
    bool tls_ok = true;

    asio::io_context ioc;
    asio::thread_pool workers;
    tcp::acceptor acceptor;
    asio::steady_timer accept_pause;
    asio::signal_set hangup;
    std::function<void()> on_hangup;

    impl(const http_options& o, handler h)
        : options(o),
          handle(std::move(h)),
          ioc(std::max(1, o.io_threads)),
          workers(static_cast<std::size_t>(std::max(1, o.workers))),
          acceptor(ioc),
          accept_pause(ioc),
          hangup(ioc) {
        if (!o.tls_cert.empty()) {
            tls = std::make_unique<asio::ssl::context>(asio::ssl::context::tls_server);
            tls->set_options(asio::ssl::context::default_workarounds | asio::ssl::context::no_sslv2 |
                             asio::ssl::context::no_sslv3 | asio::ssl::context::no_tlsv1 |
                             asio::ssl::context::no_tlsv1_1);
            boost::system::error_code ec;
            tls->use_certificate_chain_file(o.tls_cert, ec);
            if (!ec) tls->use_private_key_file(o.tls_key, asio::ssl::context::pem, ec);
            tls_ok = !ec;
            SSL_CTX* ctx = tls->native_handle();
            tls_ok = tls_ok && SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION) == 1 &&
                     SSL_CTX_set_cipher_list(ctx, tls12_ciphers) == 1;
            SSL_CTX_set_options(ctx, SSL_OP_CIPHER_SERVER_PREFERENCE | SSL_OP_NO_RENEGOTIATION);
        }
    }

    void wait_hangup() {
        hangup.async_wait([this](beast::error_code ec, int) {
            if (ec) return;
            if (on_hangup) on_hangup();
            wait_hangup();
        });
    }

    // A direct connection takes a place of its client's; a trusted proxy's takes none.
    bool admit(const std::string& key, bool proxy) {
        std::lock_guard<std::mutex> lock(addresses_mutex);
        if (proxy) {
            ++open;
            return true;
        }
        int& n = per_address[key];
        if (n >= options.connections_per_address) {
            if (n == 0) per_address.erase(key);
            return false;
        }
        ++n;
        ++open;
        return true;
    }
    void leave(const std::string& key, bool proxy) {
        std::lock_guard<std::mutex> lock(addresses_mutex);
        auto it = per_address.find(key);
        if (!proxy && it != per_address.end() && --it->second <= 0) per_address.erase(it);
        --open;
    }
    // A request through a proxy takes a place of the client's behind it while it is under way.
    bool admit_forwarded(const std::string& key) {
        std::lock_guard<std::mutex> lock(addresses_mutex);
        int& n = per_client[key];
        if (n >= options.connections_per_address) {
            if (n == 0) per_client.erase(key);
            return false;
        }
        ++n;
        return true;
    }
    void leave_forwarded(const std::string& key) {
        std::lock_guard<std::mutex> lock(addresses_mutex);
        auto it = per_client.find(key);
        if (it != per_client.end() && --it->second <= 0) per_client.erase(it);
    }

    // The client a request comes from: the connection's address, or behind a trusted proxy the
    // rightmost address of X-Forwarded-For that is not a trusted proxy (all of them trusted: the first).
    // An address there that cannot be read ends the walk at the proxy that wrote it.
    template <class Fields>
    std::string client_of(const std::string& peer, const Fields& fields) const {
        std::vector<std::string_view> hops;
        for (auto [it, end] = fields.equal_range("X-Forwarded-For"); it != end; ++it) {
            const std::string_view v(it->value().data(), it->value().size());
            for (std::size_t from = 0;;) {
                const auto comma = v.find(',', from);
                hops.push_back(v.substr(from, comma == std::string_view::npos ? std::string_view::npos : comma - from));
                if (comma == std::string_view::npos) break;
                from = comma + 1;
            }
        }
        std::string client = peer;
        for (auto h = hops.rbegin(); h != hops.rend(); ++h) {
            ip_address a;
            if (!forwarded_address(*h, a)) break;
            client = address_text(a);
            if (!options.trusted_proxies.contains(a)) break;
        }
        return client;
    }

    void accept();

    // A header's value, its several fields joined by "; " (so Cookie reads whole); empty when absent.
    template <class Fields>
    static std::string header_text(const Fields& fields, const char* name) {
        std::string out;
        for (auto [it, end] = fields.equal_range(name); it != end; ++it) {
            if (!out.empty()) out += "; ";
            out.append(it->value().data(), it->value().size());
        }
        return out;
    }
};

namespace {

template <class Stream>
class session : public std::enable_shared_from_this<session<Stream>> {
public:
    template <class... Args>
    session(http_server::impl* server, std::string remote, bool proxy, Args&&... args)
        : server_(server),
          remote_(std::move(remote)),
          key_(client_key(remote_)),
          proxy_(proxy),
          stream_(std::forward<Args>(args)...) {}
    ~session() {
        release_forwarded();
        server_->leave(key_, proxy_);
    }

    // Separate from the constructor because shared_from_this() needs a shared pointer that already
    // owns the session.
    void start() {
        if constexpr (std::is_same_v<Stream, beast::tcp_stream>) {
            read_next(true);
        } else {
            // The handshake has its own deadline, so a client that connects and stays silent does
            // not hold its place.
            lowest().expires_after(std::chrono::seconds(server_->options.read_timeout));
            stream_.async_handshake(asio::ssl::stream_base::server,
                                    [self = this->shared_from_this()](beast::error_code ec) {
                                        if (ec) return self->close(false);
                                        self->read_next(true);
                                    });
        }
    }

private:
    // Deadlines and the socket belong to the TCP layer, which lies beneath the TLS layer when
    // there is one.
    beast::tcp_stream& lowest() { return beast::get_lowest_layer(stream_); }

    // The next request's header: the first within the read time-out, a later one within the keep-alive.
    void read_next(bool first) {
        parser_.emplace();
        parser_->header_limit(static_cast<std::uint32_t>(max_header_bytes));
        // The largest any path accepts; once the header names the path, its own.
        parser_->body_limit(static_cast<std::uint64_t>(largest_payload()));
        const int seconds = first ? server_->options.read_timeout : server_->options.keep_alive_timeout;
        lowest().expires_after(std::chrono::seconds(seconds));
        header_deadline_ = steady::now() + std::chrono::seconds(seconds);
        header_began_ = {};
        parse_header();
    }

    // Parses what has arrived of the header; when it is not all there, reads more, at once or, from a
    // client trickling it, after a pause.
    void parse_header() {
        beast::error_code ec;
        if (buffer_.size() > 0) {
            buffer_.consume(parser_->put(buffer_.data(), ec));
            if (!ec && parser_->is_header_done()) return on_header({});
            if (ec && ec != http::error::need_more) return on_header(ec);
        }
        if (buffer_.size() >= buffer_.max_size()) return on_header(http::error::header_limit);
        const auto now = steady::now();
        if (header_began_ != steady::time_point{} && now - header_began_ >= trickle_after && now < header_deadline_) {
            const auto pause = std::min({now - header_began_, steady::duration(trickle_pause_most),
                                         header_deadline_ - now});
            header_pause_.expires_after(pause);
            return header_pause_.async_wait([self = this->shared_from_this()](beast::error_code e) {
                if (e) return self->close(false);
                self->read_header();
            });
        }
        read_header();
    }

    void read_header() {
        const std::size_t room = std::min(buffer_.max_size() - buffer_.size(),
                                          std::max<std::size_t>(512, buffer_.capacity() - buffer_.size()));
        stream_.async_read_some(buffer_.prepare(room),
                                [self = this->shared_from_this()](beast::error_code ec, std::size_t n) {
                                    self->buffer_.commit(n);
                                    if (ec) return self->on_header(ec);
                                    if (self->header_began_ == steady::time_point{})
                                        self->header_began_ = steady::now();
                                    self->parse_header();
                                });
    }

    int largest_payload() const {
        int most = server_->options.payload_max;
        for (const auto& [path, limit] : server_->options.path_payload_max) most = std::max(most, limit);
        return most;
    }
    int payload_for(const std::string& path) const {
        for (const auto& [p, limit] : server_->options.path_payload_max)
            if (p == path) return limit;
        return server_->options.payload_max;
    }

    // The parser's errors that a client's malformed request causes: 400.
    static bool malformed(beast::error_code ec) {
        return ec == http::error::bad_method || ec == http::error::bad_target || ec == http::error::bad_version ||
               ec == http::error::bad_field || ec == http::error::bad_value ||
               ec == http::error::bad_line_ending || ec == http::error::bad_content_length ||
               ec == http::error::bad_transfer_encoding || ec == http::error::bad_chunk ||
               ec == http::error::bad_chunk_extension || ec == http::error::bad_obs_fold ||
               ec == http::error::bad_status || ec == http::error::bad_reason;
    }

    // Framing that two readers could take two ways, as RFC 9112 asks a server to refuse: a length and a
    // transfer coding together, a length given twice (even the same one) or not a plain number, a coding
    // other than a single chunked, or any coding on HTTP/1.0.
    static bool ambiguous(const http::request<http::string_body>& req) {
        const auto lengths = req.count(http::field::content_length);
        if (lengths > 1) return true;
        if (lengths == 1) {
            const auto v = req[http::field::content_length];
            if (v.empty() || v.find_first_not_of("0123456789") != beast::string_view::npos) return true;
        }
        const auto codings = req.equal_range(http::field::transfer_encoding);
        if (codings.first == codings.second) return false;
        if (lengths > 0 || req.version() < 11) return true;
        int tokens = 0;
        bool chunked = false;
        for (auto it = codings.first; it != codings.second; ++it)
            for (auto t : http::token_list(it->value())) {
                ++tokens;
                chunked = beast::iequals(t, "chunked");
            }
        return tokens != 1 || !chunked;
    }

    void on_header(beast::error_code ec) {
        if (ec == http::error::header_limit) return refuse(431);
        if (ec == http::error::body_limit) return refuse(413);  // its Content-Length says too much
        if (malformed(ec)) return refuse(400);
        if (ec) return close(false);
        auto& req = parser_->get();
        if (req.target().size() > max_target_bytes) return refuse(414);
        if (!known_method(req.method())) return refuse(400);
        if (ambiguous(req)) return refuse(400);
        const std::string path = decoded_path(std::string_view(req.target().data(), req.target().size()));
        const auto limit = static_cast<std::uint64_t>(payload_for(path));
        const auto length = parser_->content_length();
        if (length && *length > limit) return refuse(413);
        parser_->body_limit(limit);
        if (parser_->is_done()) return dispatch();
        lowest().expires_after(std::chrono::seconds(server_->options.read_timeout));
        http::async_read(stream_, buffer_, *parser_,
                         [self = this->shared_from_this()](beast::error_code ec, std::size_t) {
                             if (ec == http::error::body_limit) return self->refuse(413);
                             if (malformed(ec)) return self->refuse(400);
                             if (ec) return self->close(false);
                             self->dispatch();
                         });
    }

    // The whole request is in: a worker answers it, away from the event loop.
    void dispatch() {
        lowest().expires_never();
        const auto& req = parser_->get();
        request_.method = std::string(req.method_string());
        request_.target = std::string(req.target());
        request_.peer = remote_;
        request_.remote = proxy_ ? server_->client_of(remote_, req) : remote_;
        request_.via_proxy = proxy_;
        request_.proxy_https = proxy_ && server_->header_text(req, "X-Forwarded-Proto") == "https";
        request_.cookie = server_->header_text(req, "Cookie");
        request_.origin = server_->header_text(req, "Origin");
        request_.fetch_site = server_->header_text(req, "Sec-Fetch-Site");
        request_.host = server_->header_text(req, "Host");
        auto field = [&req](http::field f) {
            const auto it = req.find(f);
            return it == req.end() ? std::string() : std::string(it->value());
        };
        request_.accept_encoding = field(http::field::accept_encoding);
        request_.range = field(http::field::range);
        request_.if_range = field(http::field::if_range);
        request_.if_none_match = field(http::field::if_none_match);
        request_.if_modified_since = field(http::field::if_modified_since);
        request_.content_type = field(http::field::content_type);
        request_.body = req.body();
        keep_alive_ = req.keep_alive();
        version_ = req.version();
        started_ = steady::now();
        ++server_->in_flight;
        if (proxy_) {
            // Behind a proxy the client's place is held while its request is under way; over its cap it
            // is told to come back, and the proxy's connection stays.
            if (!server_->admit_forwarded(client_key(request_.remote))) {
                http_reply busy;
                busy.status = 429;
                busy.headers.emplace_back("Retry-After", "1");
                return send(busy);
            }
            forwarded_ = client_key(request_.remote);
        }
        if (!server_->options.private_paths.empty()) {
            const std::string path = decoded_path(request_.target);
            for (const auto& p : server_->options.private_paths)
                if (path == p && !server_->options.private_from.contains(request_.remote)) {
                    http_reply hidden;
                    hidden.status = 403;
                    return send(hidden);
                }
        }
        if (server_->inline_predicate && server_->inline_predicate(request_)) {
            http_reply reply;
            try {
                server_->handle(request_, reply);
            } catch (...) {
                reply = http_reply{};
                reply.status = 500;
            }
            return send(reply);
        }
        const int lane = server_->lane_of ? server_->lane_of(request_) : -1;
        server_->run_in_lane(lane, [self = this->shared_from_this()] {
            auto reply = std::make_shared<http_reply>();
            try {
                self->server_->handle(self->request_, *reply);
            } catch (...) {
                *reply = http_reply{};
                reply->status = 500;
            }
            asio::post(self->stream_.get_executor(), [self, reply] { self->send(*reply); });
        });
    }

    template <class Body>
    void fill(http::response<Body>& res, const http_reply& r, bool keep_alive) {
        res.version(version_);
        res.result(static_cast<unsigned>(r.status));
        res.set(http::field::content_type, r.content_type);
        for (const auto& [k, v] : r.headers) res.set(k, v);
        protect(res);
        res.keep_alive(keep_alive);
    }

    // The headers that hold for every reply; one that set no cache lifetime of its own (the game's
    // replies, which carry player data, and every error) is never stored.
    template <class Fields>
    static void protect(http::header<false, Fields>& res) {
        res.set("Content-Security-Policy", content_security_policy);
        res.set("X-Content-Type-Options", "nosniff");
        res.set(http::field::x_frame_options, "DENY");
        res.set("Referrer-Policy", "no-referrer");
        res.set("Cross-Origin-Opener-Policy", "same-origin");
        res.set("Cross-Origin-Resource-Policy", "same-origin");
        if (res.find(http::field::cache_control) == res.end()) res.set(http::field::cache_control, "no-store");
        if constexpr (!std::is_same_v<Stream, beast::tcp_stream>)
            res.set(http::field::strict_transport_security, strict_transport_security);
    }

    void send(const http_reply& r) {
        const bool keep_alive =
            keep_alive_ && ++served_ < server_->options.keep_alive_max && !server_->stopping.load();
        const bool head = request_.method == "HEAD";
        if (!r.file.empty() && !head) {
            auto res = std::make_shared<http::response<file_part_body>>();
            beast::error_code ec;
            res->body().file.open(r.file.c_str(), beast::file_mode::scan, ec);
            if (!ec) {
                res->body().offset = r.file_offset;
                res->body().length = r.file_size;
                fill(*res, r, keep_alive);
                res->prepare_payload();
                return write(std::move(res), keep_alive, r.status);
            }
            http_reply broken;
            broken.status = 500;
            return send_text(broken, keep_alive, false);
        }
        send_text(r, keep_alive, head);
    }

    void send_text(const http_reply& r, bool keep_alive, bool head) {
        // A 304 carries no body and no length of its own.
        const bool bodiless = r.status == 304 || r.status == 204 || r.status < 200;
        if (head || bodiless) {
            auto res = std::make_shared<http::response<http::empty_body>>();
            fill(*res, r, keep_alive);
            if (!bodiless) res->content_length(r.file.empty() ? r.body.size() : r.file_size);
            return write(std::move(res), keep_alive, r.status);
        }
        auto res = std::make_shared<http::response<http::string_body>>();
        fill(*res, r, keep_alive);
        res->body() = r.body;
        res->prepare_payload();
        write(std::move(res), keep_alive, r.status);
    }

    // The reply goes out as fast as the socket takes it; the stream's timer always stands at the moment
    // the reply would fall below the floor, and is moved on with every write the socket takes.
    // What the client has received is what the socket took less what still waits in the kernel's send
    // queue: the kernel takes a whole buffer at once and lets the next write in only once much of it has
    // gone, so the writes alone would show a steady reader as stalling.
    template <class Body>
    void write(std::shared_ptr<http::response<Body>> res, bool keep_alive, int status) {
        lowest().expires_never();
        taken_ = 0;
        ++reply_number_;
        pace_.start(steady::now(), server_->options.write_timeout, server_->options.write_min_rate);
        writing_ = true;
        watch_pace();
        auto serializer = std::make_shared<http::response_serializer<Body>>(*res);
        write_some(std::move(res), std::move(serializer), keep_alive, status);
    }

    std::uint64_t received() {
        int queued = 0;
        if (::ioctl(lowest().socket().native_handle(), SIOCOUTQ, &queued) != 0 || queued < 0) queued = 0;
        return taken_ > static_cast<std::uint64_t>(queued) ? taken_ - static_cast<std::uint64_t>(queued) : 0;
    }

    // Wakes at the moment the reply would fall below the floor: cancels the write when it has, else waits
    // again for the moment the bytes received since put off.
    void watch_pace() {
        pace_timer_.expires_at(pace_.deadline());
        pace_timer_.async_wait([self = this->shared_from_this(), number = reply_number_](beast::error_code ec) {
            if (ec || number != self->reply_number_ || !self->writing_) return;
            const auto now = steady::now();
            self->pace_.reached(now, self->received());
            if (self->pace_.deadline() > now) return self->watch_pace();
            self->too_slow_ = true;
            beast::error_code e;
            self->lowest().socket().cancel(e);
        });
    }

    template <class Body>
    void write_some(std::shared_ptr<http::response<Body>> res,
                    std::shared_ptr<http::response_serializer<Body>> serializer, bool keep_alive, int status) {
        auto& sr = *serializer;
        http::async_write_some(
            stream_, sr,
            [self = this->shared_from_this(), res = std::move(res), serializer = std::move(serializer),
             keep_alive, status](beast::error_code ec, std::size_t n) mutable {
                self->taken_ += n;
                self->pace_.reached(steady::now(), self->received());
                const bool done = !ec && serializer->is_done() && !self->too_slow_;
                if (!done && !ec && !self->too_slow_)
                    return self->write_some(std::move(res), std::move(serializer), keep_alive, status);
                self->writing_ = false;
                self->pace_timer_.cancel();
                if (!done) {
                    self->finished(status, self->received(), true);
                    return self->close(false);
                }
                self->finished(status, self->taken_, false);
                if (keep_alive) return self->read_next(false);
                self->close(false);
            });
    }

    void release_forwarded() {
        if (forwarded_.empty()) return;
        server_->leave_forwarded(forwarded_);
        forwarded_.clear();
    }

    void finished(int status, std::uint64_t bytes, bool cut) {
        release_forwarded();
        too_slow_ = false;
        --server_->in_flight;
        if (server_->observer) {
            const double s = std::chrono::duration<double>(steady::now() - started_).count();
            server_->observer(http_event{&request_, status, s, bytes, cut});
        }
    }

    // A request refused before it reached a handler: the status, then the connection ends.
    void refuse(int status) {
        auto res = std::make_shared<http::response<http::string_body>>();
        res->version(11);
        res->result(static_cast<unsigned>(status));
        res->set(http::field::content_type, "text/plain; charset=utf-8");
        protect(*res);
        res->keep_alive(false);
        res->prepare_payload();
        lowest().expires_after(std::chrono::seconds(server_->options.write_timeout));
        auto& r = *res;
        http::async_write(stream_, r, [self = this->shared_from_this(), res](beast::error_code ec, std::size_t) {
            self->close(!ec);
        });
    }

    // Ends the connection; with linger, what the client still sends is read for a moment first, so that
    // the refusal reaches it rather than a reset.
    void close(bool linger) {
        beast::error_code ec;
        if constexpr (std::is_same_v<Stream, beast::tcp_stream>) {
            // Only the sending side is shut at first: the client sees the end of the reply while
            // its own bytes can still be read.
            lowest().socket().shutdown(tcp::socket::shutdown_send, ec);
            if (linger) {
                lowest().expires_after(linger_time);
                return drain();
            }
            lowest().socket().close(ec);
        } else {
            // The TLS goodbye waits for the client's answer, for at most the linger time; the
            // socket is closed whether or not it succeeds.
            lowest().expires_after(linger_time);
            stream_.async_shutdown([self = this->shared_from_this()](beast::error_code) {
                beast::error_code e;
                self->lowest().socket().close(e);
            });
        }
    }

    void drain() {
        // What arrives is thrown away. The deadline was set once in close() and is not renewed
        // here, so a client that keeps sending is still cut off after a second.
        lowest().async_read_some(asio::buffer(scratch_),
                                 [self = this->shared_from_this()](beast::error_code ec, std::size_t) {
                                     if (!ec) return self->drain();
                                     beast::error_code e;
                                     self->lowest().socket().close(e);
                                 });
    }

    http_server::impl* server_;
    std::string remote_;
    std::string key_;         // what the connection counts under
    bool proxy_;              // from a trusted proxy
    std::string forwarded_;   // the client behind the proxy whose place the request under way holds
    Stream stream_;
    beast::flat_buffer buffer_{read_buffer_bytes};
    std::optional<http::request_parser<http::string_body>> parser_;
    http_request request_;
    bool keep_alive_ = false;
    unsigned version_ = 11;
    int served_ = 0;
    steady::time_point started_;
    write_pace pace_;
    asio::steady_timer pace_timer_{stream_.get_executor()};
    asio::steady_timer header_pause_{stream_.get_executor()};
    steady::time_point header_began_, header_deadline_;  // the header's first byte, and its time-out
    std::uint64_t taken_ = 0;          // bytes of the reply the socket has taken
    std::uint64_t reply_number_ = 0;   // tells a late wake of the pace timer from the current reply's
    bool writing_ = false, too_slow_ = false;
    char scratch_[4096];
};

}  // namespace

void http_server::impl::accept() {
    acceptor.async_accept(asio::make_strand(ioc), [this](beast::error_code ec, tcp::socket socket) {
        if (!acceptor.is_open()) return;
        if (ec) {
            // Out of descriptors, for instance: wait a moment rather than spin.
            accept_pause.expires_after(std::chrono::milliseconds(20));
            accept_pause.async_wait([this](beast::error_code) {
                if (acceptor.is_open()) accept();
            });
            return;
        }
        beast::error_code e;
        socket.set_option(tcp::no_delay(true), e);
        const auto endpoint = socket.remote_endpoint(e);
        std::string remote = e ? std::string() : endpoint.address().to_string();
        ip_address peer;
        if (!e && ip_address::parse(remote, peer)) remote = address_text(peer);
        const bool proxy = !e && options.trusted_proxies.contains(peer);
        if (!e && admit(client_key(remote), proxy)) {
            if (tls)
                std::make_shared<session<beast::ssl_stream<beast::tcp_stream>>>(this, std::move(remote), proxy,
                                                                               std::move(socket), *tls)
                    ->start();
            else
                std::make_shared<session<beast::tcp_stream>>(this, std::move(remote), proxy, std::move(socket))
                    ->start();
        } else {
            socket.close(e);
        }
        accept();
    });
}

http_server::http_server(const http_options& options, handler h)
    : impl_(std::make_shared<impl>(options, std::move(h))) {}

http_server::~http_server() { stop(); }

void http_server::answer_inline(std::function<bool(const http_request&)> predicate) {
    impl_->inline_predicate = std::move(predicate);
}

void http_server::lanes(std::function<int(const http_request&)> lane_of) { impl_->lane_of = std::move(lane_of); }

void http_server::on_hangup(std::function<void()> reopen) {
    auto& s = *impl_;
    const bool first = !s.on_hangup;
    s.on_hangup = std::move(reopen);
    if (!first) return;
    beast::error_code ec;
    s.hangup.add(SIGHUP, ec);
    if (!ec) s.wait_hangup();
}

void http_server::on_request(std::function<void(const http_event&)> observer) {
    impl_->observer = std::move(observer);
}

// Tells whether the TLS files loaded, and is true when TLS is not used; it says nothing of the
// port.
bool http_server::ready() const { return impl_->tls_ok; }

int http_server::bind(const std::string& address, int port) {
    if (!impl_->tls_ok) return -1;
    beast::error_code ec;
    const auto ip = asio::ip::make_address(address, ec);
    if (ec) return -1;
    const tcp::endpoint at(ip, static_cast<unsigned short>(port));
    auto& a = impl_->acceptor;
    // Each step runs only if the one before succeeded. Address reuse has to be set before the bind
    // to have an effect on it.
    a.open(at.protocol(), ec);
    if (!ec) a.set_option(asio::socket_base::reuse_address(true), ec);
    if (!ec) a.bind(at, ec);
    if (!ec) a.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) {
        beast::error_code e;
        // Leaves the acceptor closed, so run() returns false and bind() can be tried again.
        a.close(e);
        return -1;
    }
    // The port really in use: with port 0 the system picks one, and the caller learns it here.
    return a.local_endpoint().port();
}

bool http_server::run() {
    auto& s = *impl_;
    if (!s.acceptor.is_open()) return false;
    // A stop() that came before run() is honoured: nothing is accepted and the call counts as a
    // success.
    if (s.stopping) return true;
    // The pending accept gives the loop work; with none, the threads would return from it at once.
    s.accept();
    std::vector<std::thread> threads;
    // Counts from 1 because the calling thread runs the loop too: 4 I/O threads mean 3 started
    // here. The call blocks until the loop is stopped.
    for (int i = 1; i < std::max(1, s.options.io_threads); ++i) threads.emplace_back([&s] { s.ioc.run(); });
    s.is_running = true;
    s.ioc.run();
    for (auto& t : threads) t.join();
    // Requests a worker had begun still reach the storage before the server is gone.
    s.workers.join();
    s.is_running = false;
    return true;
}

void http_server::stop() {
    auto& s = *impl_;
    if (s.stopping.exchange(true) && s.ioc.stopped()) return;
    asio::post(s.ioc, [&s] {
        beast::error_code ec;
        s.acceptor.close(ec);
        s.accept_pause.cancel();
        s.hangup.cancel(ec);
    });
    const auto until = steady::now() + std::chrono::seconds(1);
    while (s.in_flight > 0 && steady::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    s.ioc.stop();
}

// Stays true after the loop has ended until the workers have finished too.
bool http_server::running() const { return impl_->is_running; }

long long http_server::open_connections() const { return impl_->open; }
