// kelvaro-server's connections: slow and idle clients hold nothing, one address holds only so many
// connections, and keep-alive, long request lines and the query's quirks behave as the game expects.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "server/routes.h"
#include "server/storage.h"
#include "tests/support/loopback.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A short write counts as failure and the rest is not sent. MSG_NOSIGNAL makes a write to a
// connection the server has already closed return an error, where a plain send would raise SIGPIPE
// and end the test process; the trickling test keeps writing after its sockets are cut off.
bool send_all(int fd, const std::string& s) {
    return ::send(fd, s.data(), s.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(s.size());
}

// What the server sends until it closes or the wait runs out; closed tells which.
std::string read_until_closed(int fd, std::chrono::milliseconds wait, bool* closed = nullptr) {
    std::string all;
    const auto until = std::chrono::steady_clock::now() + wait;
    if (closed) *closed = false;
    while (std::chrono::steady_clock::now() < until) {
        pollfd p{fd, POLLIN, 0};
        // Polling in slices of 20 ms brings the loop back to its deadline even when the server
        // stays silent. A time-out and a failed poll are treated alike: look at the clock and try
        // again.
        if (::poll(&p, 1, 20) <= 0) continue;
        char buf[4096];
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        // Zero is an orderly close and a negative result is an error such as a reset. Both count
        // as closed, so a caller learns that the connection is gone but not how it ended.
        if (n <= 0) {
            if (closed) *closed = true;
            break;
        }
        all.append(buf, static_cast<std::size_t>(n));
    }
    return all;
}

// One reply on an open connection: its status line and headers, and its body of Content-Length bytes.
std::string read_reply(int fd) {
    std::string all;
    const auto until = std::chrono::steady_clock::now() + 3s;
    while (std::chrono::steady_clock::now() < until) {
        const auto end = all.find("\r\n\r\n");
        if (end != std::string::npos) {
            // The 16 skips "Content-Length: " itself, and a reply without that header is taken to
            // have an empty body. With the blank line found at offset 100 and a length of 10, the
            // reply is complete at 100 + 4 + 10 = 114 bytes. The name is matched in exactly this
            // case.
            const auto cl = all.find("Content-Length: ");
            const std::size_t length = cl == std::string::npos ? 0 : std::stoul(all.substr(cl + 16));
            if (all.size() >= end + 4 + length) return all;
        }
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 20) <= 0) continue;
        char buf[4096];
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        all.append(buf, static_cast<std::size_t>(n));
    }
    // After three seconds or an early close the caller gets whatever has arrived, perhaps nothing,
    // so tests check the status line before relying on the rest.
    return all;
}

// Asks for the connection to be closed after the reply, which lets read_until_closed finish at the
// close and not sit out its three seconds. An empty result means that the connection failed or
// that the server sent nothing; the connection limit test reads it as a refusal.
std::string get_once(int port, const std::string& target) {
    const int fd = connect_loopback(port);
    if (fd < 0) return "";
    send_all(fd, "GET " + target + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    std::string r = read_until_closed(fd, 3s);
    ::close(fd);
    return r;
}

class transport_fixture : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes running side by side out of each other's folder. No
        // server is started here, because each test needs settings of its own and calls start
        // itself.
        dir_ = fs::temp_directory_path() / ("kelvaro_transport_" + std::to_string(::getpid()));
        fs::create_directories(dir_);
    }
    void TearDown() override {
        // The server and its database go first, so that nothing has files open in the folder when
        // it is removed. The error_code form of remove_all reports a failure there without
        // throwing.
        stop();
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    // Port, rate, burst and coding are set here over whatever the test passed in; the other
    // settings are the test's own. A rate of 0 is the default, and the metrics test passes 1 to
    // see requests refused.
    void start(server_settings s, double rate = 0) {
        storage_options so;
        so.path = (dir_ / "server.db").string();
        std::string error;
        storage_ = server_storage::open(so, error);
        ASSERT_TRUE(storage_) << error;
        // Port 0 lets the system choose a free port, and bind returns the one it got, so tests
        // never compete for a fixed number.
        s.port = 0;
        s.rate = rate;
        s.burst = 3;
        s.coding = {"abcdefghijklmnopqrstuvw", {3, 9, 14, 20, 27}};
        // The clock is frozen at 1700000000, which is why the tests can compare the body of
        // /time.php exactly.
        server_ = std::make_unique<game_server>(s, *storage_, [] { return 1700000000LL; });
        port_ = server_->bind();
        ASSERT_GT(port_, 0);
        // run occupies its thread for as long as the server serves, so it gets one of its own. The
        // wait below keeps a test from sending requests, or calling stop, before the server is
        // running.
        thread_ = std::thread([this] { server_->run(); });
        while (!server_->running()) std::this_thread::sleep_for(1ms);
    }
    void stop() {
        // The order matters: stop makes run return, the join waits for that, and just then may the
        // server go, followed by the storage it was built on. The checks make a second call
        // harmless, as when a test stops the server itself and TearDown does so again.
        if (server_) server_->stop();
        if (thread_.joinable()) thread_.join();
        server_.reset();
        storage_.reset();
    }
    fs::path dir_;
    std::unique_ptr<server_storage> storage_;
    std::unique_ptr<game_server> server_;
    std::thread thread_;
    int port_ = 0;
};

TEST_F(transport_fixture, trickling_clients_never_stop_a_normal_request_and_are_cut_off) {
    server_settings s;
    s.threads = 2;
    s.io_threads = 1;
    s.read_timeout = 1;
    start(s);
    // More tricklers than there are workers and event-loop threads, each a byte of header at a time.
    std::vector<int> slow;
    for (int i = 0; i < 12; ++i) {
        slow.push_back(connect_loopback(port_));
        ASSERT_GE(slow.back(), 0);
        // The request breaks off inside a header name, so it is never complete; the letters the
        // thread adds later just make that name longer.
        send_all(slow.back(), "GET /time.php HTTP/1.1\r\nHo");
    }
    std::atomic<bool> trickling{true};
    std::thread trickle([&] {
        while (trickling) {
            // A byte every 50 ms is far more often than the one-second read time-out, so a limit
            // on the gap between bytes would never be reached. The clients are cut off only if the
            // limit covers reading the request as a whole.
            for (int fd : slow) send_all(fd, "s");
            std::this_thread::sleep_for(50ms);
        }
    });
    for (int i = 0; i < 20; ++i) {
        const std::string r = get_once(port_, "/time.php");
        // rfind with position 0 looks at the start of the string and nowhere else, which makes it
        // a test for a prefix.
        ASSERT_EQ(r.rfind("HTTP/1.1 200", 0), 0u) << r;
        EXPECT_NE(r.find("\r\n\r\n1700000000"), std::string::npos);
    }
    // Past the read time-out each trickler is closed without an answer.
    for (int fd : slow) {
        bool closed = false;
        EXPECT_EQ(read_until_closed(fd, 3s, &closed), "");
        EXPECT_TRUE(closed);
    }
    // The thread must have ended before the sockets are closed. A closed descriptor's number can
    // be given out again, and a late byte would then go to some other connection.
    trickling = false;
    trickle.join();
    for (int fd : slow) ::close(fd);
}

TEST_F(transport_fixture, keep_alive_serves_its_count_then_closes_and_an_idle_connection_is_closed) {
    server_settings s;
    s.keep_alive_max = 3;
    s.keep_alive_timeout = 1;
    start(s);
    const int fd = connect_loopback(port_);
    for (int i = 1; i <= 3; ++i) {
        // There is no Connection header here because HTTP/1.1 keeps a connection open by default;
        // the server alone decides when it ends.
        ASSERT_TRUE(send_all(fd, "GET /time.php HTTP/1.1\r\nHost: x\r\n\r\n"));
        const std::string r = read_reply(fd);
        ASSERT_EQ(r.rfind("HTTP/1.1 200", 0), 0u) << i << r;
        // Comparing with i == 3 checks both directions: the first two replies must not announce a
        // close and the third must.
        EXPECT_EQ(r.find("Connection: close") != std::string::npos, i == 3) << i << r;
    }
    bool closed = false;
    read_until_closed(fd, 2s, &closed);
    EXPECT_TRUE(closed);
    ::close(fd);

    // An idle connection lasts its keep-alive time and no more.
    const int idle = connect_loopback(port_);
    send_all(idle, "GET /time.php HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_EQ(read_reply(idle).rfind("HTTP/1.1 200", 0), 0u);
    // The clock starts after the reply has been read in full, so what is measured is idle time.
    // The limit is one second; allowing three leaves room for a slow machine, and reading for up
    // to four lets a late close still be seen as one.
    const auto t0 = std::chrono::steady_clock::now();
    read_until_closed(idle, 4s, &closed);
    EXPECT_TRUE(closed);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 3s);
    ::close(idle);
}

TEST_F(transport_fixture, one_address_holds_only_so_many_connections) {
    server_settings s;
    s.connections_per_address = 4;
    start(s);
    std::vector<int> held;
    for (int i = 0; i < 4; ++i) {
        held.push_back(connect_loopback(port_));
        send_all(held.back(), "GET /time.php HTTP/1.1\r\nHost: x\r\n\r\n");
        // Reading the reply proves that the server has taken up this connection before the next
        // one is made. Without it the fifth could arrive while earlier ones were still waiting to
        // be accepted.
        ASSERT_EQ(read_reply(held.back()).rfind("HTTP/1.1 200", 0), 0u);
    }
    EXPECT_EQ(get_once(port_, "/time.php"), "");  // the fifth is closed unanswered
    ::close(held.back());
    held.pop_back();
    std::string r;
    for (int i = 0; i < 100 && r.empty(); ++i) {  // the place comes free once the server sees the close
        std::this_thread::sleep_for(10ms);
        r = get_once(port_, "/time.php");
    }
    EXPECT_EQ(r.rfind("HTTP/1.1 200", 0), 0u) << r;
    for (int fd : held) ::close(fd);
}

TEST_F(transport_fixture, request_lines_and_queries_read_as_the_game_has_always_been_answered) {
    start(server_settings{});
    const std::string id = "1700000000123456";
    struct answered {
        std::string target;
        // Compared as a prefix, so version and code must match while the reason phrase is left
        // free.
        const char* status_line;
        const char* body;
    };
    // An escaped digit (%31 is "1") gives the same id as the plain one, and empty pairs between or
    // after ampersands are skipped. The trailing plus turns the id into a different value,
    // answered "0". A trailing slash makes another path, and the 9000-character query is refused
    // for its length.
    const answered cases[] = {
        {"/time.php", "HTTP/1.1 200", "1700000000"},
        {"/%74ime.php", "HTTP/1.1 200", "1700000000"},                       // an escaped path is decoded
        {"/newlogin.php?dvice=" + id + "&dvice=" + id, "HTTP/1.1 200", "1"},  // the same pair twice is one
        {"/newlogin.php?dvice=%31700000000123456", "HTTP/1.1 200", "1"},
        {"/newlogin.php?&&dvice=" + id + "&", "HTTP/1.1 200", "1"},
        {"/newlogin.php?dvice=" + id + "+", "HTTP/1.1 200", "0"},             // "+" is a space
        {"/time.php/", "HTTP/1.1 404", ""},
        {"/time.php?" + std::string(9000, 'x'), "HTTP/1.1 414", ""},
    };
    for (const auto& c : cases) {
        // The trace is cut to 60 characters, or a failure in the last row would print its 9000.
        SCOPED_TRACE(c.target.substr(0, 60));
        const std::string r = get_once(port_, c.target);
        EXPECT_EQ(r.rfind(c.status_line, 0), 0u) << r.substr(0, 200);
        const auto end = r.find("\r\n\r\n");
        ASSERT_NE(end, std::string::npos);
        EXPECT_EQ(r.substr(end + 4), c.body);
    }
    // A method no one knows, and a request that is not HTTP.
    const int fd = connect_loopback(port_);
    send_all(fd, "BREW /time.php HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_EQ(read_until_closed(fd, 2s).rfind("HTTP/1.1 400", 0), 0u);
    ::close(fd);
    const int junk = connect_loopback(port_);
    send_all(junk, "\x16\x03\x01 not http at all\r\n\r\n");
    bool closed = false;
    read_until_closed(junk, 2s, &closed);
    EXPECT_TRUE(closed);
    ::close(junk);
}

}  // namespace

namespace {

TEST_F(transport_fixture, metrics_count_each_route_and_the_access_log_keeps_ids_out_of_sight) {
    server_settings s;
    s.access_log = (dir_ / "access.log").string();
    start(s, 1);  // one request a second, three saved up
    const std::string id = "1700000000123456";
    // These three requests use up the three saved tokens: one plain success, one carrying an id,
    // and one for a path with no route.
    EXPECT_EQ(get_once(port_, "/time.php").rfind("HTTP/1.1 200", 0), 0u);
    EXPECT_EQ(get_once(port_, "/newlogin.php?dvice=" + id).rfind("HTTP/1.1 200", 0), 0u);
    EXPECT_EQ(get_once(port_, "/nothing.php").rfind("HTTP/1.1 404", 0), 0u);
    std::string refused;
    // A slow run may earn a token back in between, so up to five tries are made. The loop ends at
    // the first 429, which keeps the count of refusals at exactly one for the checks below.
    for (int i = 0; i < 5 && refused.rfind("HTTP/1.1 429", 0) != 0; ++i) refused = get_once(port_, "/time.php");
    EXPECT_EQ(refused.rfind("HTTP/1.1 429", 0), 0u);
    std::this_thread::sleep_for(1100ms);  // a token back for the figures themselves

    const std::string m = get_once(port_, "/metrics");
    ASSERT_EQ(m.rfind("HTTP/1.1 200", 0), 0u) << m;
    EXPECT_NE(m.find("Content-Type: text/plain; version=0.0.4"), std::string::npos);
    EXPECT_NE(m.find("\nkelvaro_requests_total{route=\"newlogin.php\"} 1\n"), std::string::npos) << m;
    EXPECT_NE(m.find("\nkelvaro_request_errors_total{route=\"newlogin.php\"} 0\n"), std::string::npos);
    // The unknown path is counted under "other" and its 404 is an error, while the login's route
    // has none.
    EXPECT_NE(m.find("\nkelvaro_request_errors_total{route=\"other\"} 1\n"), std::string::npos);
    EXPECT_NE(m.find("\nkelvaro_rate_limited_total 1\n"), std::string::npos);
    EXPECT_NE(m.find("\nkelvaro_open_connections 1\n"), std::string::npos);
    EXPECT_NE(m.find("\nkelvaro_database_seconds_total "), std::string::npos);
    EXPECT_NE(m.find("\n# TYPE kelvaro_request_duration_seconds histogram\n"), std::string::npos);
    const std::string all_bucket = "kelvaro_request_duration_seconds_bucket{le=\"+Inf\"} ";
    const auto total = m.find(all_bucket);
    ASSERT_NE(total, std::string::npos);
    const int counted = std::atoi(m.c_str() + total + all_bucket.size());
    // Three answered requests and one refusal make four. The "+Inf" bucket holds all durations, so
    // it must agree with the histogram's count, checked next.
    EXPECT_EQ(counted, 4);  // the figures' own request counts once it is answered
    EXPECT_NE(m.find("kelvaro_request_duration_seconds_count " + std::to_string(counted) + "\n"),
              std::string::npos);

    // The log is read after the server has stopped, when no request can still be adding to it.
    stop();
    std::ifstream in(dir_ / "access.log");
    std::stringstream log;
    log << in.rdbuf();
    const std::string text = log.str();
    EXPECT_EQ(text.find(id), std::string::npos) << text;
    EXPECT_NE(text.find(" 127.0.0.1 GET /newlogin.php 200 "), std::string::npos) << text;
    EXPECT_NE(text.find(" id="), std::string::npos) << text;
    EXPECT_NE(text.find(" GET /time.php 429 "), std::string::npos) << text;
    int lines = 0;
    for (char c : text) lines += c == '\n';
    // One line for each of the four counted requests and one for /metrics itself, which was
    // answered after its figures were written: five in all.
    EXPECT_EQ(lines, counted + 1);
}

}  // namespace
