// The kelvaro-server program as strangers reach it: behind a proxy it trusts it counts each client by the
// address the proxy forwards, it refuses requests whose framing could be read two ways, it answers the
// figures only to the addresses allowed, it keeps database passwords out of what it prints, it opens its
// access log again on SIGHUP, and it speaks only forward-secret TLS.
#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <barrier>
#include <chrono>
#include <cstdio>
#include <map>
#include <pwd.h>
#include <regex>
#include <set>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "server/settings.h"
#include "tests/support/loopback.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string exe = KELVARO_SERVER_EXE;

std::string slurp(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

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
        if (::poll(&p, 1, 20) <= 0) continue;
        char buf[4096];
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) {
            if (closed) *closed = true;
            break;
        }
        all.append(buf, static_cast<std::size_t>(n));
    }
    return all;
}

// One request on its own connection; the whole answer.
std::string talk(int port, const std::string& request, bool* closed = nullptr) {
    const int fd = connect_loopback(port);
    if (fd < 0) return "";
    send_all(fd, request);
    std::string r = read_until_closed(fd, 3s, closed);
    ::close(fd);
    return r;
}

std::string get(int port, const std::string& target, const std::string& headers = "") {
    return talk(port, "GET " + target + " HTTP/1.1\r\nHost: x\r\n" + headers + "Connection: close\r\n\r\n");
}

int status_of(const std::string& reply) {
    return reply.rfind("HTTP/1.", 0) == 0 && reply.size() > 12 ? std::atoi(reply.c_str() + 9) : 0;
}

// kelvaro-server started as the service starts it, with a settings file of the test's; its standard
// output and error go to a file.
class front_fixture : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("kelvaro_front_" + std::to_string(::getpid()) + "_" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        log_ = dir_ / "access.log";
    }
    void TearDown() override {
        stop();
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    // Starts the program with these settings lines beside the signature's; false when it never listens.
    bool start(const std::string& settings, std::vector<std::string> extra = {}) {
        std::ofstream(dir_ / "server.ini") << "[server]\n"
                                           << settings
                                           << "\n[signature]\nmycode = abcdefghijklmnopqrstuvw\n"
                                              "coding_positions = 3,9,14,20,27\n";
        std::vector<std::string> args = {exe, "--settings", (dir_ / "server.ini").string(), "--port", "0",
                                         "--db", (dir_ / "server.db").string(), "--web", "off",
                                         "--access-log", log_.string()};
        args.insert(args.end(), extra.begin(), extra.end());
        output_ = dir_ / "output.txt";
        pid_ = launch(args, output_);
        if (pid_ < 0) return false;
        for (int i = 0; i < 500; ++i) {
            const std::string out = slurp(output_);
            const auto at = out.find("listening on 127.0.0.1:");
            if (at != std::string::npos) {
                port_ = std::atoi(out.c_str() + at + 23);
                return port_ > 0;
            }
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return false;
            }
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }
    void stop() {
        if (pid_ < 0) return;
        ::kill(pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
    }

    // Runs a program with standard output and error to the file; its process id.
    static pid_t launch(const std::vector<std::string>& args, const fs::path& output) {
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addopen(&fa, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&fa, 1, 2);
        posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
        std::vector<char*> argv;
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        pid_t pid = -1;
        if (posix_spawn(&pid, args[0].c_str(), &fa, nullptr, argv.data(), environ) != 0) pid = -1;
        posix_spawn_file_actions_destroy(&fa);
        return pid;
    }

    // The client address of each line of the access log, in order.
    std::vector<std::string> logged_clients() const {
        std::vector<std::string> clients;
        std::istringstream in(slurp(log_));
        std::string when, client;
        for (std::string line; std::getline(in, line);) {
            std::istringstream words(line);
            words >> when >> client;
            clients.push_back(client);
        }
        return clients;
    }

    fs::path dir_, log_, output_;
    pid_t pid_ = -1;
    int port_ = 0;
};

TEST_F(front_fixture, framing_that_could_be_read_two_ways_is_refused_with_400_and_the_connection_ends) {
    ASSERT_TRUE(start("rate = 0\npayload_max = 1024"));
    const std::string head = "GET /time.php HTTP/1.1\r\nHost: x\r\n";
    struct framing {
        const char* what;
        std::string request;
        int status;
    };
    const framing cases[] = {
        {"length, then chunked", head + "Content-Length: 5\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n", 400},
        {"chunked, then length", head + "Transfer-Encoding: chunked\r\nContent-Length: 5\r\n\r\n0\r\n\r\n", 400},
        {"an unknown coding and a length", head + "Transfer-Encoding: xchunked\r\nContent-Length: 5\r\n\r\nhello",
         400},
        {"an unknown coding alone", head + "Transfer-Encoding: xchunked\r\n\r\n0\r\n\r\n", 400},
        {"another coding before chunked", head + "Transfer-Encoding: gzip, chunked\r\n\r\n0\r\n\r\n", 400},
        {"codings over two fields", head + "Transfer-Encoding: gzip\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n",
         400},
        {"chunked on HTTP/1.0", "GET /time.php HTTP/1.0\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n", 400},
        {"the same length twice", head + "Content-Length: 5\r\nContent-Length: 5\r\n\r\nhello", 400},
        {"a length as a list", head + "Content-Length: 5, 5\r\n\r\nhello", 400},
        {"two lengths", head + "Content-Length: 5\r\nContent-Length: 6\r\n\r\nhello!", 400},
        {"a negative length", head + "Content-Length: -1\r\n\r\n", 400},
        {"a signed length", head + "Content-Length: +5\r\n\r\nhello", 400},
        {"a chunk size past 64 bits", head + "Transfer-Encoding: chunked\r\n\r\n10000000000000000\r\nx", 400},
        {"a chunk size that is not hex", head + "Transfer-Encoding: chunked\r\n\r\nzz\r\nx", 400},
        {"a chunk larger than a request may be", head + "Transfer-Encoding: chunked\r\n\r\n800\r\nx", 413},
        {"a header over 16 KB", head + "X-Pad: " + std::string(16 * 1024, 'a') + "\r\n\r\n", 431},
        {"a request line over 8 KB", "GET /time.php?" + std::string(9000, 'a') + " HTTP/1.1\r\nHost: x\r\n\r\n",
         414},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        bool closed = false;
        const std::string r = talk(port_, c.request, &closed);
        EXPECT_EQ(status_of(r), c.status) << r.substr(0, 120);
        EXPECT_TRUE(closed);
    }
    // Within the limits, a plain chunked request and a header just under 16 KB are answered.
    EXPECT_EQ(status_of(talk(port_, head + "Transfer-Encoding: chunked\r\nConnection: close\r\n\r\n3\r\nabc\r\n0\r\n\r\n")),
              200);
    EXPECT_EQ(status_of(get(port_, "/time.php", "X-Pad: " + std::string(15 * 1024, 'a') + "\r\n")), 200);
}

TEST_F(front_fixture, a_header_sent_in_slow_pieces_is_answered_and_a_trickler_is_still_cut_at_the_read_time_out) {
    ASSERT_TRUE(start("rate = 0\nread_timeout = 2"));
    // Pieces 0.15 to 0.6 s apart: the server reads them after pauses of its own, and answers the whole.
    const int fd = connect_loopback(port_);
    const auto t0 = std::chrono::steady_clock::now();
    for (const auto& [piece, gap] : {std::pair<std::string, int>{"GET /time.php HT", 150}, {"TP/1.1\r\nHo", 300},
                                     {"st: x\r\nConnection: cl", 600}, {"ose\r\n\r\n", 0}}) {
        ASSERT_TRUE(send_all(fd, piece));
        std::this_thread::sleep_for(std::chrono::milliseconds(gap));
    }
    bool closed = false;
    const std::string r = read_until_closed(fd, 3s, &closed);
    ::close(fd);
    EXPECT_EQ(status_of(r), 200) << r;
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 2500ms);

    // A byte every 50 ms never completes: the connection ends within a pause of the read time-out.
    const int slow = connect_loopback(port_);
    const auto t1 = std::chrono::steady_clock::now();
    closed = false;
    const std::string header = "GET /time.php HTTP/1.1\r\nX-Slow: " + std::string(200, 'a');
    for (std::size_t i = 0; i < header.size() && !closed; ++i) {
        if (!send_all(slow, header.substr(i, 1))) break;
        read_until_closed(slow, 50ms, &closed);
    }
    ::close(slow);
    EXPECT_TRUE(closed);
    const auto took = std::chrono::steady_clock::now() - t1;
    EXPECT_GE(took, 1900ms);
    EXPECT_LT(took, 3500ms);
}

TEST_F(front_fixture, behind_a_trusted_proxy_the_client_is_the_rightmost_forwarded_address_that_is_not_a_proxy) {
    ASSERT_TRUE(start("rate = 0\ntrusted_proxies = 127.0.0.1, 10.0.0.0/8"));
    struct forwarded {
        std::string headers;
        const char* client;
    };
    const forwarded cases[] = {
        {"", "127.0.0.1"},
        {"X-Forwarded-For: 203.0.113.7\r\n", "203.0.113.7"},
        {"X-Forwarded-For: 198.51.100.1, 203.0.113.7\r\n", "203.0.113.7"},  // what the client wrote is left
        {"X-Forwarded-For: 203.0.113.7, 10.1.2.3\r\n", "203.0.113.7"},       // a proxy of ours in between
        {"X-Forwarded-For: 203.0.113.7,127.0.0.1 , 10.9.9.9\r\n", "203.0.113.7"},
        {"X-Forwarded-For: 10.1.2.3, 10.4.5.6\r\n", "10.1.2.3"},             // all proxies: the first
        {"X-Forwarded-For: 198.51.100.1\r\nX-Forwarded-For: 203.0.113.7\r\n", "203.0.113.7"},
        {"X-Forwarded-For: 2001:db8:1:2::5\r\n", "2001:db8:1:2::5"},
        {"X-Forwarded-For: [2001:db8::1]:4711\r\n", "2001:db8::1"},
        {"X-Forwarded-For: 203.0.113.7:4711\r\n", "203.0.113.7"},
        {"X-Forwarded-For: ::ffff:203.0.113.8\r\n", "203.0.113.8"},
        {"X-Forwarded-For: not-an-address, 203.0.113.9\r\n", "203.0.113.9"},
        {"X-Forwarded-For: 203.0.113.9, not-an-address\r\n", "127.0.0.1"},  // unreadable: the proxy itself
    };
    for (const auto& c : cases) ASSERT_EQ(status_of(get(port_, "/time.php", c.headers)), 200) << c.headers;
    const auto clients = logged_clients();
    ASSERT_EQ(clients.size(), std::size(cases));
    for (std::size_t i = 0; i < clients.size(); ++i) EXPECT_EQ(clients[i], cases[i].client) << cases[i].headers;
}

TEST_F(front_fixture, an_untrusted_peer_cannot_name_its_own_address) {
    ASSERT_TRUE(start("rate = 1\nburst = 2\ntrusted_proxies = 10.0.0.1"));
    // Each request claims another address; all come from 127.0.0.1 and share its bucket.
    std::vector<int> statuses;
    for (int i = 0; i < 4; ++i)
        statuses.push_back(status_of(get(port_, "/time.php", "X-Forwarded-For: 203.0.113." + std::to_string(i) + "\r\n")));
    EXPECT_EQ(statuses, (std::vector<int>{200, 200, 429, 429}));
    for (const auto& c : logged_clients()) EXPECT_EQ(c, "127.0.0.1");
}

TEST_F(front_fixture, the_rate_limit_and_the_connection_cap_fall_on_the_client_behind_the_proxy) {
    ASSERT_TRUE(start("rate = 1\nburst = 3\nconnections_per_address = 4\ntrusted_proxies = 127.0.0.1"));
    auto from = [&](const std::string& xff) {
        return status_of(get(port_, "/time.php", "X-Forwarded-For: " + xff + "\r\n"));
    };
    for (int i = 0; i < 3; ++i) ASSERT_EQ(from("203.0.113.1"), 200);
    EXPECT_EQ(from("203.0.113.1"), 429);
    // What the client puts in front of the address the proxy appends changes nothing.
    EXPECT_EQ(from("198.51.100.77, 203.0.113.1"), 429);
    EXPECT_EQ(from("203.0.113.2"), 200);  // another client has its own bucket
    // An IPv6 client is counted by its /64: another address in it shares the bucket, the next /64 does not.
    for (int i = 0; i < 3; ++i) ASSERT_EQ(from("2001:db8:0:1::" + std::to_string(i + 1)), 200);
    EXPECT_EQ(from("2001:db8:0:1:ffff::9"), 429);
    EXPECT_EQ(from("2001:db8:0:2::1"), 200);

    // The proxy itself holds more connections than one client may, each kept open and answered.
    std::vector<int> held;
    for (int i = 0; i < 12; ++i) {
        held.push_back(connect_loopback(port_));
        ASSERT_GE(held.back(), 0);
    }
    for (std::size_t i = 0; i < held.size(); ++i) {
        send_all(held[i], "GET /time.php HTTP/1.1\r\nHost: x\r\nX-Forwarded-For: 192.0.2." + std::to_string(i) +
                              "\r\n\r\n");
        const std::string r = read_until_closed(held[i], 300ms);
        EXPECT_EQ(status_of(r), 200) << i << r;
    }
    for (int fd : held) ::close(fd);
}

TEST_F(front_fixture, the_figures_answer_only_the_addresses_allowed) {
    ASSERT_TRUE(start("rate = 0\ntrusted_proxies = 127.0.0.1"));
    EXPECT_EQ(status_of(get(port_, "/metrics")), 200);  // loopback by default
    EXPECT_EQ(status_of(get(port_, "/metrics", "X-Forwarded-For: 127.0.0.1\r\n")), 200);
    for (const char* target : {"/metrics", "/%6detrics", "/%u006Detrics", "/metrics?x=1"})
        EXPECT_EQ(status_of(get(port_, target, "X-Forwarded-For: 203.0.113.5\r\n")), 403) << target;
    EXPECT_EQ(status_of(get(port_, "/time.php", "X-Forwarded-For: 203.0.113.5\r\n")), 200);
    stop();

    // Allowed to a monitoring network only: loopback is then refused too.
    ASSERT_TRUE(start("rate = 0\ntrusted_proxies = 127.0.0.1\nmetrics_from = 192.0.2.0/24"));
    EXPECT_EQ(status_of(get(port_, "/metrics")), 403);
    EXPECT_EQ(status_of(get(port_, "/metrics", "X-Forwarded-For: 192.0.2.200\r\n")), 200);
    EXPECT_EQ(status_of(get(port_, "/metrics", "X-Forwarded-For: 192.0.3.1\r\n")), 403);
    stop();

    // A malformed range is refused at start, naming the setting.
    EXPECT_FALSE(start("trusted_proxies = 127.0.0.1/33"));
    EXPECT_NE(slurp(output_).find("trusted_proxies"), std::string::npos) << slurp(output_);
}

TEST(front_secrets, a_database_password_is_masked_wherever_it_stands) {
    struct masked {
        std::string db, text, shown;
    };
    const masked cases[] = {
        {"postgresql://kel:s3cret@db.example/kelvaro", "postgresql://kel:s3cret@db.example/kelvaro",
         "postgresql://kel:***@db.example/kelvaro"},
        {"postgresql://db.example/kelvaro?user=kel&password=s3cret&sslmode=require",
         "postgresql://db.example/kelvaro?user=kel&password=s3cret&sslmode=require",
         "postgresql://db.example/kelvaro?user=kel&password=***&sslmode=require"},
        {"host=db.example password=s3cret dbname=kelvaro", "host=db.example password=s3cret dbname=kelvaro",
         "host=db.example password=*** dbname=kelvaro"},
        {"host=db.example password = 'se cret' dbname=kelvaro", "host=db.example password = 'se cret' dbname=kelvaro",
         "host=db.example password = *** dbname=kelvaro"},
        // The database's own answer quoting the password, also decoded from the address's escapes.
        {"postgresql://kel:p%40ss@db/k", "FATAL: password p@ss refused", "FATAL: password *** refused"},
        {"host=db password='se cret'", "could not use \"se cret\"", "could not use \"***\""},
        {"kelvaro-server.db", "cannot open kelvaro-server.db", "cannot open kelvaro-server.db"},
    };
    for (const auto& c : cases) EXPECT_EQ(masked_secrets(c.text, c.db), c.shown) << c.db;
}

TEST_F(front_fixture, a_database_password_never_reaches_what_the_program_prints) {
    // Nothing listens on port 1: each connection fails and the program says why.
    for (const std::string db : {"postgresql://kel:hunter2x@127.0.0.1:1/kelvaro",
                                 "postgresql://kel@127.0.0.1:1/kelvaro?password=hunter2x",
                                 "postgresql://127.0.0.1:1/kelvaro?user=kel&password=hunter2x&connect_timeout=2"}) {
        for (const std::vector<std::string>& command :
             {std::vector<std::string>{}, std::vector<std::string>{"players"}}) {
            std::vector<std::string> args = {exe, "--settings", (dir_ / "server.ini").string(), "--db", db};
            args.insert(args.end(), command.begin(), command.end());
            std::ofstream(dir_ / "server.ini") << "[signature]\nmycode = abcdefghijklmnopqrstuvw\n";
            const pid_t pid = launch(args, dir_ / "printed.txt");
            ASSERT_GT(pid, 0);
            int status = 0;
            ::waitpid(pid, &status, 0);
            const std::string printed = slurp(dir_ / "printed.txt");
            EXPECT_NE(status, 0);
            EXPECT_NE(printed.find("127.0.0.1"), std::string::npos) << printed;
            EXPECT_EQ(printed.find("hunter2x"), std::string::npos) << printed;
        }
    }
}

TEST_F(front_fixture, the_access_log_is_opened_again_on_sighup) {
    ASSERT_TRUE(start("rate = 0"));
    ASSERT_EQ(status_of(get(port_, "/time.php")), 200);
    const fs::path rotated = dir_ / "access.log.1";
    fs::rename(log_, rotated);
    ASSERT_EQ(::kill(pid_, SIGHUP), 0);
    for (int i = 0; i < 300 && !fs::exists(log_); ++i) std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(fs::exists(log_));
    ASSERT_EQ(status_of(get(port_, "/nothing.php")), 404);
    EXPECT_NE(slurp(rotated).find(" GET /time.php 200 "), std::string::npos);
    EXPECT_EQ(slurp(rotated).find("/nothing.php"), std::string::npos);
    EXPECT_NE(slurp(log_).find(" GET /nothing.php 404 "), std::string::npos) << slurp(log_);
    // The signal did not stop it.
    EXPECT_EQ(status_of(get(port_, "/time.php")), 200);
}

// What openssl s_client says of a handshake with the server.
std::string s_client(int port, const std::string& options) {
    const std::string cmd = "openssl s_client -connect 127.0.0.1:" + std::to_string(port) + " " + options +
                            " </dev/null 2>&1";
    std::string out;
    if (FILE* p = ::popen(cmd.c_str(), "r")) {
        char buf[4096];
        while (std::size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
        ::pclose(p);
    }
    return out;
}

// The suite a handshake agreed on, "(NONE)" when it failed.
std::string cipher_of(const std::string& s_client_output) {
    const auto at = s_client_output.find("Cipher is ");
    if (at == std::string::npos) return "";
    const auto from = at + 10;
    return s_client_output.substr(from, s_client_output.find('\n', from) - from);
}

TEST_F(front_fixture, tls_offers_only_forward_secret_aead_suites_in_the_servers_order) {
    const std::string cert = (dir_ / "cert.pem").string(), key = (dir_ / "key.pem").string();
    ASSERT_EQ(std::system(("openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=localhost -keyout " + key +
                           " -out " + cert + " >/dev/null 2>&1")
                              .c_str()),
              0);
    ASSERT_TRUE(start("rate = 0", {"--tls-cert", cert, "--tls-key", key}));
    for (const char* refused : {"-tls1_2 -cipher AES128-SHA", "-tls1_2 -cipher AES256-GCM-SHA384",
                                "-tls1_2 -cipher DHE-RSA-AES128-GCM-SHA256", "-tls1_2 -cipher ECDHE-RSA-AES128-SHA",
                                "-tls1_1"}) {
        const std::string out = s_client(port_, refused);
        EXPECT_TRUE(cipher_of(out).empty() || cipher_of(out) == "(NONE)") << refused << "\n" << out;
    }
    struct accepted {
        const char* options;
        const char* cipher;
    };
    const accepted cases[] = {
        {"-tls1_2 -cipher ECDHE-RSA-AES128-GCM-SHA256", "ECDHE-RSA-AES128-GCM-SHA256"},
        {"-tls1_2 -cipher ECDHE-RSA-CHACHA20-POLY1305", "ECDHE-RSA-CHACHA20-POLY1305"},
        // The client would rather have ChaCha20; the server's order wins.
        {"-tls1_2 -cipher ECDHE-RSA-CHACHA20-POLY1305:ECDHE-RSA-AES256-GCM-SHA384:ECDHE-RSA-AES128-GCM-SHA256",
         "ECDHE-RSA-AES128-GCM-SHA256"},
        {"-tls1_3", "TLS_AES_"},
    };
    for (const auto& c : cases) {
        const std::string out = s_client(port_, c.options);
        EXPECT_EQ(cipher_of(out).rfind(c.cipher, 0), 0u) << c.options << "\n" << out;
    }
}

// The sources, as this file lies in them (tests/server/).
fs::path source_dir() { return fs::path(__FILE__).parent_path().parent_path().parent_path(); }

// A free loopback port, for nginx to listen on.
int free_port() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof a;
    int port = -1;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n) == 0)
        port = ntohs(a.sin_port);
    ::close(fd);
    return port;
}

// One player of many: a TLS connection to nginx from its own address in 127.0.0.0/8 (Linux routes all of
// it to loopback), one request, the status of its answer and whether the server's Retry-After came.
struct player_reply {
    int status = 0;
    bool retry_after = false;
};

class tls_player {
public:
    tls_player(SSL_CTX* ctx, const std::string& from, int port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        timeval t{15, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &t, sizeof t);
        ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &t, sizeof t);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        ::inet_pton(AF_INET, from.c_str(), &a.sin_addr);
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return;
        a.sin_port = htons(static_cast<uint16_t>(port));
        ::inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
        if (::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return;
        ssl_ = SSL_new(ctx);
        SSL_set_fd(ssl_, fd_);
        SSL_set_tlsext_host_name(ssl_, "game.example.org");
        connected_ = SSL_connect(ssl_) == 1;
    }
    ~tls_player() {
        if (ssl_) SSL_free(ssl_);
        if (fd_ >= 0) ::close(fd_);
    }
    bool connected() const { return connected_; }

    // Sends the requests one after another on the connection; the replies' statuses.
    std::vector<player_reply> ask(const std::string& target, int times) {
        std::vector<player_reply> replies;
        for (int i = 0; i < times && connected_; ++i) {
            const std::string req = "GET " + target + " HTTP/1.1\r\nHost: game.example.org\r\n" +
                                    (i + 1 == times ? "Connection: close\r\n" : "") + "\r\n";
            if (SSL_write(ssl_, req.data(), static_cast<int>(req.size())) <= 0) break;
            player_reply r;
            if (!read_reply(r)) break;
            replies.push_back(r);
        }
        return replies;
    }

private:
    bool read_reply(player_reply& r) {
        while (true) {
            const auto end = buffer_.find("\r\n\r\n");
            if (end != std::string::npos) {
                std::string head = buffer_.substr(0, end + 4);
                for (char& c : head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                const auto cl = head.find("content-length: ");
                const std::size_t length = cl == std::string::npos ? 0 : std::stoul(head.substr(cl + 16));
                if (buffer_.size() >= end + 4 + length) {
                    r.status = status_of(buffer_);
                    r.retry_after = head.find("\r\nretry-after: ") != std::string::npos;
                    buffer_.erase(0, end + 4 + length);
                    return true;
                }
            }
            char buf[4096];
            const int n = SSL_read(ssl_, buf, sizeof buf);
            if (n <= 0) return false;
            buffer_.append(buf, static_cast<std::size_t>(n));
        }
    }

    int fd_ = -1;
    SSL* ssl_ = nullptr;
    bool connected_ = false;
    std::string buffer_;
};

// The address of the i-th player: 127.0.X.Y, never 127.0.0.1 itself.
std::string player_address(int i) {
    return "127.0." + std::to_string(10 + i / 250) + "." + std::to_string(1 + i % 250);
}

TEST_F(front_fixture, behind_the_shipped_nginx_each_player_is_served_and_limited_as_itself) {
    const std::string nginx = "/usr/sbin/nginx";
    if (::access(nginx.c_str(), X_OK) != 0) GTEST_SKIP() << "nginx is not installed (scripts/install-deps installs it)";
    // The server with the packaged connection cap, a rate limit below nginx's own so that the server is
    // the one seen limiting, and nginx on loopback trusted.
    ASSERT_TRUE(start("rate = 5\nburst = 10\nconnections_per_address = 256\ntrusted_proxies = 127.0.0.1"));

    // nginx as an unprivileged user, in a folder of its own: the shipped site with this test's ports,
    // certificate and folders, inside Debian's own nginx.conf with its paths moved here.
    const fs::path ngx = dir_ / "nginx";
    fs::create_directories(ngx / "logs");
    fs::create_directories(ngx / "temp");
    fs::create_symlink("/usr/lib/nginx/modules", ngx / "modules");
    const std::string cert = (ngx / "cert.pem").string(), key = (ngx / "key.pem").string();
    ASSERT_EQ(std::system(("openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=game.example.org -keyout " +
                           key + " -out " + cert + " >/dev/null 2>&1")
                              .c_str()),
              0);
    const int tls_port = free_port(), http_port = free_port();
    std::string site = slurp(source_dir() / "deploy" / "nginx-kelvaro.conf");
    ASSERT_FALSE(site.empty());
    const std::pair<std::string, std::string> edits[] = {
        {R"(127\.0\.0\.1:8408)", "127.0.0.1:" + std::to_string(port_)},
        {R"([^\n]*127\.0\.0\.1:8409[^\n]*\n)", ""},  // the second process: none here
        {R"([^\n]*listen \[::\][^\n]*\n)", ""},
        {R"(listen 443 ssl)", "listen 127.0.0.1:" + std::to_string(tls_port) + " ssl"},
        {R"(listen 80;)", "listen 127.0.0.1:" + std::to_string(http_port) + ";"},
        {R"(/etc/letsencrypt/live/[^/]+/fullchain\.pem)", cert},  // the game's and the console's
        {R"(/etc/letsencrypt/live/[^/]+/privkey\.pem)", key},
        {R"(root /usr/share/kelvaro-web;)", "root " + (ngx / "site").string() + ";"},
    };
    for (const auto& [from, to] : edits) {
        const std::string before = site;
        site = std::regex_replace(site, std::regex(from), to);
        ASSERT_NE(site, before) << "the shipped site no longer holds " << from;
    }
    fs::create_directories(ngx / "site");
    std::ofstream(ngx / "kelvaro.conf") << site;
    std::string main_conf = slurp("/etc/nginx/nginx.conf");
    ASSERT_FALSE(main_conf.empty());
    const std::pair<std::string, std::string> paths[] = {
        {R"((^|\n)user [^;]*;)", "$1"},
        {R"(pid [^;]*;)", "pid " + (ngx / "nginx.pid").string() + ";"},
        {R"(error_log [^;]*;)", "error_log " + (ngx / "logs" / "error.log").string() + ";"},
        {R"(access_log [^;]*;)", "access_log " + (ngx / "logs" / "access.log").string() + ";\n"
             "\tclient_body_temp_path " + (ngx / "temp" / "body").string() + ";\n"
             "\tproxy_temp_path " + (ngx / "temp" / "proxy").string() + ";\n"
             "\tfastcgi_temp_path " + (ngx / "temp" / "fastcgi").string() + ";\n"
             "\tuwsgi_temp_path " + (ngx / "temp" / "uwsgi").string() + ";\n"
             "\tscgi_temp_path " + (ngx / "temp" / "scgi").string() + ";"},
        {R"(include /etc/nginx/conf\.d/\*\.conf;)", "include " + (ngx / "kelvaro.conf").string() + ";"},
        {R"(include /etc/nginx/sites-enabled/\*;)", ""},
    };
    for (const auto& [from, to] : paths) main_conf = std::regex_replace(main_conf, std::regex(from), to);
    std::ofstream(ngx / "nginx.conf") << main_conf;

    // As root, nginx runs as nobody, owning its folder; otherwise as whoever runs the test.
    uid_t uid = ::getuid();
    gid_t gid = ::getgid();
    if (uid == 0) {
        const passwd* nobody = ::getpwnam("nobody");
        ASSERT_NE(nobody, nullptr);
        uid = nobody->pw_uid;
        gid = nobody->pw_gid;
        for (const auto& e : fs::recursive_directory_iterator(ngx)) {
            if (e.is_symlink()) continue;
            ASSERT_EQ(::chown(e.path().c_str(), uid, gid), 0);
        }
        ASSERT_EQ(::chown(ngx.c_str(), uid, gid), 0);
        fs::permissions(dir_, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    }
    const pid_t nginx_pid = ::fork();
    ASSERT_GE(nginx_pid, 0);
    if (nginx_pid == 0) {
        const int out = ::open((ngx / "nginx.out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(out, 1);
        ::dup2(out, 2);
        if (::getuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0)) {
            _exit(126);
        }
        ::execl(nginx.c_str(), nginx.c_str(), "-p", ngx.c_str(), "-c", (ngx / "nginx.conf").c_str(), "-e",
                (ngx / "logs" / "error.log").c_str(), "-g", "daemon off;", static_cast<char*>(nullptr));
        _exit(127);
    }
    struct nginx_stopper {
        pid_t pid;
        ~nginx_stopper() {
            ::kill(pid, SIGQUIT);
            int status = 0;
            ::waitpid(pid, &status, 0);
        }
    } stopper{nginx_pid};
    bool up = false;
    for (int i = 0; i < 200 && !up; ++i) {
        std::this_thread::sleep_for(25ms);
        const int fd = connect_loopback(http_port);
        up = fd >= 0;
        if (fd >= 0) ::close(fd);
    }
    ASSERT_TRUE(up) << slurp(ngx / "nginx.out") << slurp(ngx / "logs" / "error.log");

    SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
    ASSERT_NE(ctx, nullptr);
    SSL_CTX_set_verify(ctx, SSL_VERIFY_NONE, nullptr);
    struct ctx_free {
        SSL_CTX* c;
        ~ctx_free() { SSL_CTX_free(c); }
    } ctx_freer{ctx};

    // 800 players, each connected from its own address before any asks, then all asking at once.
    constexpr int players = 800;
    std::vector<player_reply> replies(players);
    std::atomic<int> unconnected{0};
    std::barrier all_connected(players);
    {
        std::vector<std::thread> threads;
        for (int i = 0; i < players; ++i)
            threads.emplace_back([&, i] {
                tls_player p(ctx, player_address(i), tls_port);
                if (!p.connected()) ++unconnected;
                all_connected.arrive_and_wait();
                const auto r = p.ask("/server.php?type=my_rank&name=65-108-105-", 1);
                if (!r.empty()) replies[i] = r[0];
            });
        for (auto& t : threads) t.join();
    }
    EXPECT_EQ(unconnected, 0);
    std::map<int, int> statuses;
    for (const auto& r : replies) ++statuses[r.status];
    EXPECT_EQ(statuses, (std::map<int, int>{{200, players}}))
        << slurp(ngx / "logs" / "error.log").substr(0, 2000) << slurp(ngx / "logs" / "access.log").substr(0, 1000)
        << slurp(log_).substr(0, 1000);

    // The server saw every player by its own address, not nginx's.
    std::set<std::string> seen;
    for (const auto& c : logged_clients()) seen.insert(c);
    for (int i = 0; i < players; i += 97) EXPECT_TRUE(seen.count(player_address(i))) << player_address(i);
    EXPECT_FALSE(seen.count("127.0.0.1"));
    EXPECT_EQ(seen.size(), static_cast<std::size_t>(players));

    // One player asking thirty times in a row meets the server's limit (its 429 carries Retry-After)
    // after its burst of ten, while the others, asking once each meanwhile, are all answered.
    std::vector<player_reply> eager;
    std::vector<int> others(40);
    {
        std::thread greedy([&] {
            tls_player p(ctx, "127.1.0.1", tls_port);
            eager = p.ask("/time.php", 30);
        });
        std::vector<std::thread> threads;
        for (int i = 0; i < 40; ++i)
            threads.emplace_back([&, i] {
                tls_player p(ctx, player_address(i), tls_port);
                const auto r = p.ask("/time.php", 1);
                others[static_cast<std::size_t>(i)] = r.empty() ? 0 : r[0].status;
            });
        greedy.join();
        for (auto& t : threads) t.join();
    }
    ASSERT_EQ(eager.size(), 30u);
    int served = 0, limited = 0;
    for (const auto& r : eager) {
        served += r.status == 200;
        limited += r.status == 429 && r.retry_after;
    }
    EXPECT_GE(served, 10);
    EXPECT_LE(served, 12);  // the burst, and what a second refills
    EXPECT_EQ(served + limited, 30);
    EXPECT_EQ(others, std::vector<int>(40, 200));
}

}  // namespace
