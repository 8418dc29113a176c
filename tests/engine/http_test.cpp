// The asynchronous HTTP client against a small server on 127.0.0.1, and the network check.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <httplib.h>

#include "engine/http.h"

namespace {

using namespace std::chrono_literals;

// A server on a free loopback port, with the replies the tests need.
class local_server {
public:
    // The replies are registered before the thread starts, and the constructor returns only once
    // the server runs, so a test can send its first request at once.
    local_server() {
        server_.Get("/time.php", [this](const httplib::Request&, httplib::Response& res) {
            ++hits;
            res.set_content("1700000000", "text/plain");
        });
        server_.Get("/missing.php", [this](const httplib::Request&, httplib::Response& res) {
            ++hits;
            res.status = 404;
            res.set_content("not here", "text/plain");
        });
        // A body of 1000 bytes, ten times the limit that the failure test sets.
        server_.Get("/big.php", [this](const httplib::Request&, httplib::Response& res) {
            ++hits;
            res.set_content(std::string(1000, 'x'), "text/plain");
        });
        // The system picks the port, so tests running side by side do not collide. Binding comes
        // before the thread starts, because url() needs the number.
        port_ = server_.bind_to_any_port("127.0.0.1");
        // This call blocks until stop(), hence a thread of its own.
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running()) std::this_thread::sleep_for(1ms);
    }
    // The stop has to come first, as it is what lets the listening call return; destroying a
    // thread that was not joined would end the whole program.
    ~local_server() {
        server_.stop();
        thread_.join();
    }
    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
    // Atomic because the handlers count on the server's threads while the test reads the value on
    // its own.
    std::atomic<int> hits{0};

private:
    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;
};

// A loopback socket bound but not listening (connections are refused), or listening but never
// accepting (the kernel completes the connection and nobody ever answers).
class dead_port {
public:
    // The socket stays open as long as the object lives, which keeps the port taken: nobody else
    // can start to listen on it and answer in the middle of a test.
    explicit dead_port(bool listening) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        // Zeroed, so the port is 0 and bind lets the kernel choose one; getsockname then reads the
        // choice back into the same struct, in network byte order.
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t len = sizeof a;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        if (listening) ::listen(fd_, 4);
    }
    ~dead_port() { ::close(fd_); }
    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

private:
    int fd_ = -1;
    int port_ = 0;
};

// Polls as the loop does, a frame at a time, until every handle has its reply or five seconds pass.
std::map<long long, eng::http_reply> run_until_replied(eng::http_client& c, std::vector<long long> ids) {
    std::map<long long, eng::http_reply> got;
    // A steady clock, so a change of the system time neither cuts the wait short nor stretches it.
    // When time runs out the map holds just what came, so tests check its size before they look
    // into it.
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (got.size() < ids.size() && std::chrono::steady_clock::now() < deadline) {
        // Replies may come in another order than the requests, so they are filed by handle. A
        // second reply to the same handle fails the test instead of silently replacing the first.
        for (auto& r : c.poll()) {
            EXPECT_EQ(got.count(r.id), 0u) << "a reply came twice";
            got[r.id] = r;
        }
        std::this_thread::sleep_for(2ms);
    }
    return got;
}

TEST(http, replies_carry_their_handle_status_and_body) {
    local_server server;
    eng::http_client c;
    EXPECT_FALSE(c.in_flight());
    const auto ok = c.get(server.url("/time.php"));
    const auto missing = c.get(server.url("/missing.php"));
    // A request counts as in flight until poll has handed out its reply, so this holds even if the
    // server has already answered.
    EXPECT_TRUE(c.in_flight());
    auto got = run_until_replied(c, {ok, missing});
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[ok].status, eng::http_done);
    EXPECT_EQ(got[ok].result, "1700000000");
    // A 404 is a failure, never "done", and its body is not handed on.
    EXPECT_EQ(got[missing].status, eng::http_status_base - 404);
    // Checks the sign by itself, so that a caller can tell a failure by status < 0 without knowing
    // the codes.
    EXPECT_LT(got[missing].status, 0);
    EXPECT_EQ(got[missing].result, "");
    EXPECT_FALSE(c.in_flight());
}

// Five ways to fail, all started on one client. Even a URL that can never be sent gets a handle,
// and its failure comes through poll like the others.
TEST(http, failures_are_negative_and_named) {
    local_server server;
    dead_port refusing(false), silent(true);
    eng::http_options o;
    o.connect_timeout_ms = 1000;
    // The silent port does complete the connection, so the connect limit does not apply there; the
    // 300 ms for the whole request are what end it.
    o.total_timeout_ms = 300;
    // Below the 1000 bytes of /big.php. The reply then carries an empty text, not the first 100
    // bytes.
    o.max_body_bytes = 100;
    eng::http_client c(o);
    const auto refused = c.get(refusing.url("/time.php"));
    const auto timed_out = c.get(silent.url("/time.php"));
    const auto too_large = c.get(server.url("/big.php"));
    // Well formed, but not a scheme for HTTP, so it gets the same status as plain garbage.
    const auto bad_scheme = c.get("file:///etc/passwd");
    const auto garbage = c.get("not a url");
    auto got = run_until_replied(c, {refused, timed_out, too_large, bad_scheme, garbage});
    ASSERT_EQ(got.size(), 5u);
    EXPECT_EQ(got[refused].status, eng::http_refused);
    EXPECT_EQ(got[timed_out].status, eng::http_timed_out);
    EXPECT_EQ(got[too_large].status, eng::http_too_large);
    EXPECT_EQ(got[too_large].result, "");
    EXPECT_EQ(got[bad_scheme].status, eng::http_bad_url);
    EXPECT_EQ(got[garbage].status, eng::http_bad_url);
}

TEST(http, get_never_waits_on_a_silent_server) {
    dead_port silent(true);
    eng::http_options o;
    // Both limits lie far above the 3 seconds allowed below, so a get or poll that waited for the
    // socket would be caught and not hidden by an early time-out.
    o.connect_timeout_ms = 10000;
    o.total_timeout_ms = 10000;
    eng::http_client c(o);
    const auto start = std::chrono::steady_clock::now();
    const auto id = c.get(silent.url("/newlogin.php"));
    for (int i = 0; i < 10; ++i) EXPECT_TRUE(c.poll().empty());
    // Far below the time-out: neither get nor poll sat on the socket.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 3000ms);
    EXPECT_TRUE(c.in_flight());
    EXPECT_GT(id, 0);
}

// Handles only grow, so an entity that still keeps an old one cannot mistake a later reply for its
// own.
TEST(http, handles_are_never_reused_and_a_reply_comes_once) {
    local_server server;
    eng::http_client c;
    const auto first = c.get(server.url("/time.php"));
    auto got = run_until_replied(c, {first});
    ASSERT_EQ(got.size(), 1u);
    // Once handed out, the old handle is stale: later polls never report it again.
    for (int i = 0; i < 5; ++i) EXPECT_TRUE(c.poll().empty());
    const auto second = c.get(server.url("/time.php"));
    const auto third = c.get(server.url("/time.php"));
    EXPECT_GT(second, first);
    EXPECT_GT(third, second);
    got = run_until_replied(c, {second, third});
    EXPECT_EQ(got.size(), 2u);
    EXPECT_EQ(got.count(first), 0u);
}

TEST(http, network_off_fails_at_the_next_poll_without_traffic) {
    local_server server;
    eng::http_options o;
    // The address that network_present() judges once no value is forced, at the end of this test.
    o.server_url = server.url("/");
    eng::http_client c(o);
    // Stands in for a device without a network while the server is in fact up, so the hit count
    // can prove that nothing was sent.
    c.force_network(false);
    EXPECT_FALSE(c.network_present());
    const auto id = c.get(server.url("/time.php?dvice=1"));
    EXPECT_TRUE(c.in_flight());  // the reply is still owed to the entities
    // A single poll is enough, with no waiting: the failure needs no traffic and is ready by the
    // next call.
    auto replies = c.poll();
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].id, id);
    EXPECT_EQ(replies[0].status, eng::http_no_network);
    EXPECT_EQ(server.hits, 0);
    // Requests are noted even when they are not sent, with their query, and taking the list
    // empties it.
    EXPECT_EQ(c.take_requests(), std::vector<std::string>{server.url("/time.php?dvice=1")});
    EXPECT_TRUE(c.take_requests().empty());

    c.force_network(true);
    EXPECT_TRUE(c.network_present());
    const auto again = c.get(server.url("/time.php"));
    EXPECT_EQ(run_until_replied(c, {again})[again].status, eng::http_done);
    // Exactly one hit: the request refused while the network was off is not sent later when it
    // comes back.
    EXPECT_EQ(server.hits, 1);
    // Without a forced value, a game server on loopback counts as reachable.
    c.force_network(std::nullopt);
    EXPECT_TRUE(c.network_present());
}

TEST(http, https_checks_the_certificate) {
    // The process id in the name keeps runs at the same time out of each other's files.
    const auto dir = std::filesystem::temp_directory_path() / ("kelvaro_tls_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string cert = (dir / "cert.pem").string(), key = (dir / "key.pem").string();
    // Makes a self-signed certificate, valid for one day. The address has to stand in
    // subjectAltName, since the client connects to an IP and checks the certificate against it.
    const std::string make = "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 1 -subj /CN=127.0.0.1 "
                             "-addext subjectAltName=IP:127.0.0.1 -keyout " + key + " -out " + cert +
                             " >/dev/null 2>&1";
    if (std::system(make.c_str()) != 0) GTEST_SKIP() << "no openssl tool to make a certificate";

    httplib::SSLServer server(cert.c_str(), key.c_str());
    server.Get("/time.php", [](const httplib::Request&, httplib::Response& res) { res.set_content("42", "text/plain"); });
    const int port = server.bind_to_any_port("127.0.0.1");
    std::thread thread([&] { server.listen_after_bind(); });
    while (!server.is_running()) std::this_thread::sleep_for(1ms);
    const std::string url = "https://127.0.0.1:" + std::to_string(port) + "/time.php";

    {
        // The clients go before the server, so their kept-alive connections do not hold up its stop.
        eng::http_client untrusting;
        // No authority known to this client has signed the certificate, so the handshake has to
        // fail although the server works.
        const auto refused = untrusting.get(url);
        EXPECT_EQ(run_until_replied(untrusting, {refused})[refused].status, eng::http_tls_failed);

        eng::http_options o;
        // A self-signed certificate is its own authority, so naming it as the CA file is enough.
        // The same server and URL now succeed, which shows that the refusal above was about trust
        // alone.
        o.ca_file = cert;
        eng::http_client trusting(o);
        const auto ok = trusting.get(url);
        auto got = run_until_replied(trusting, {ok});
        EXPECT_EQ(got[ok].status, eng::http_done);
        EXPECT_EQ(got[ok].result, "42");
    }

    server.stop();
    thread.join();
    std::filesystem::remove_all(dir);
}

TEST(http, loopback_urls) {
    const std::pair<const char*, bool> cases[] = {
        {"http://127.0.0.1:8408/", true},  {"http://127.5.6.7/x", true},   {"http://localhost/", true},
        {"https://LOCALHOST:9/", true},    {"http://[::1]:8408/", true},   {"http://10.0.0.1/", false},
        {"https://example.com/", false},   {"http://128.0.0.1/", false},   {"", false},
        {"not a url", false},
    };
    for (const auto& [url, loop] : cases) EXPECT_EQ(eng::url_is_loopback(url), loop) << url;
}

}  // namespace
