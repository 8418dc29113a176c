// kelvaro-server delivering the browser build as a static server should: validators and 304, byte
// ranges, no dotfiles, and replies that reach slow clients whole while a client that stops reading is cut.
#include <gtest/gtest.h>
#include <netinet/tcp.h>
#include <poll.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>
#include <vector>

#include "server/routes.h"
#include "server/storage.h"
#include "server/web_files.h"
#include "tests/support/loopback.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using steady = std::chrono::steady_clock;

// The temporary stream is closed at the end of the statement, so the bytes are on disk before the
// next request can ask for them. An existing file is replaced whole, which is how a test rebuilds
// one in place.
void write_file(const fs::path& p, const std::string& bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
}

// A file that does not exist reads as an empty string, so the access log can be polled before its
// first line is there.
std::string read_text(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Bytes that no two offsets share a pattern of, so that a wrong range shows.
std::string made_up_bytes(std::size_t n) {
    std::string out(n, '\0');
    // A xorshift generator: the seed is fixed, so each run gets the same bytes, and it must not be
    // zero, since zero would stay zero through every shift and xor.
    std::uint32_t x = 2463534242u;
    for (auto& c : out) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        c = static_cast<char>(x);
    }
    return out;
}

// A status of -1 stands for no usable reply, so a failed connection fails any comparison with a
// real status. header() gives "" for an absent header, which is how the tests check that one was
// not sent.
struct reply {
    int status = -1;
    std::map<std::string, std::string> headers;  // names in lower case
    std::string body;
    std::string header(const std::string& name) const {
        const auto it = headers.find(name);
        return it == headers.end() ? "" : it->second;
    }
};

reply parse(const std::string& all) {
    reply out;
    const auto end = all.find("\r\n\r\n");
    // Twelve characters are the shortest status line with a code in it: "HTTP/1.1 " is 9 and "200"
    // is 3. The code is therefore read from offset 9 below.
    if (end == std::string::npos || all.size() < 12) return out;
    out.status = std::atoi(all.c_str() + 9);
    std::size_t at = all.find("\r\n") + 2;
    // The last header's line break is the one at end, so after it at becomes end + 2 and the loop
    // stops before the body.
    while (at < end) {
        const auto eol = all.find("\r\n", at);
        const std::string line = all.substr(at, eol - at);
        const auto colon = line.find(':');
        std::string name = line.substr(0, colon);
        for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        out.headers[name] = line.substr(line.find_first_not_of(' ', colon + 1));
        at = eol + 2;
    }
    // The body is whatever came before the connection closed, with no check against
    // Content-Length, so a reply that was cut short shows up as a short body.
    out.body = all.substr(end + 4);
    return out;
}

// One request with the given header lines ("Range: bytes=0-9"), its reply read until the server closes.
reply request(int port, const std::string& target, const std::vector<std::string>& headers = {},
              const std::string& method = "GET") {
    const int fd = connect_loopback(port);
    if (fd < 0) return {};
    // "Connection: close" is what ends the read loop below: without it the server could keep the
    // connection open and recv would go on waiting after the whole reply had come.
    std::string req = method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n";
    for (const auto& h : headers) req += h + "\r\n";
    req += "\r\n";
    ::send(fd, req.data(), req.size(), MSG_NOSIGNAL);
    std::string all;
    char buf[16384];
    ssize_t n;
    while ((n = ::recv(fd, buf, sizeof buf, 0)) > 0) all.append(buf, static_cast<std::size_t>(n));
    ::close(fd);
    return parse(all);
}

// A client on a narrow link: a small receive window and phone-sized segments, so that the server's side
// of the connection cannot take a whole large reply into its buffers at once.
int narrow_client(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // Both options have to be set before connect, because the segment size and the window scale
    // are settled in the handshake.
    const int segment = 1400, window = 16 * 1024;
    ::setsockopt(fd, IPPROTO_TCP, TCP_MAXSEG, &segment, sizeof segment);
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &window, sizeof window);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    // The caller owns the descriptor and closes it; on a failed connect it has already been closed
    // here.
    return fd;
}

// Up to max bytes, waiting at most wait for the first; 0 when the server has closed, -1 on nothing.
ssize_t receive(int fd, char* buf, std::size_t max, std::chrono::milliseconds wait) {
    pollfd p{fd, POLLIN, 0};
    // A timeout and a poll error both give -1. When the peer closes, poll wakes as well, and recv
    // then returns the 0 that tells a close from silence.
    if (::poll(&p, 1, static_cast<int>(wait.count())) <= 0) return -1;
    // This may return fewer bytes than max, so a caller that wants a full buffer has to loop.
    return ::recv(fd, buf, max, 0);
}

// The access log's line for a path, as the server wrote it last.
std::string log_line_of(const std::string& log, const std::string& path) {
    // Later matches overwrite earlier ones, so the last line wins, and with no match the result is
    // empty. The spaces around the path keep a longer path or one with a query from matching.
    std::string found;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);)
        if (line.find(" GET " + path + " ") != std::string::npos) found = line;
    return found;
}

// The milliseconds an access-log line gives.
double logged_ms(const std::string& line) {
    // The number stands right before "ms " with a space ahead of it. In "200 12.5ms 4096" ms is 8
    // and start is 3, so atof reads from 4 and stops at the "m" with 12.5. A line without "ms "
    // gives -1.
    const auto ms = line.find("ms ");
    const auto start = line.rfind(' ', ms);
    return ms == std::string::npos ? -1 : std::atof(line.c_str() + start + 1);
}

// SetUp only makes the folders. Each test writes its files into web_ and then calls start()
// itself, so that it can choose the settings; the server runs on its own thread until stop().
class delivery_fixture : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes running side by side out of each other's folders;
        // anything left under the same name is removed first.
        dir_ = fs::temp_directory_path() / ("kelvaro_delivery_" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        web_ = dir_ / "web";
        fs::create_directories(web_);
    }
    void TearDown() override {
        // The server has its database and access log in this folder, so it has to be down before
        // the folder goes. The error_code form of remove_all keeps a failed cleanup from throwing.
        stop();
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    // Settings given by the caller, such as the write timeout, are kept; only the ones assigned
    // below are overwritten.
    void start(server_settings s = {}) {
        storage_options so;
        so.path = (dir_ / "server.db").string();
        std::string error;
        storage_ = server_storage::open(so, error);
        ASSERT_TRUE(storage_) << error;
        // Port 0 lets the system pick a free port, and bind() returns the one it got.
        s.port = 0;
        s.rate = 0;
        s.web = web_.string();
        s.access_log = (dir_ / "access.log").string();
        s.coding = {"abcdefghijklmnopqrstuvw", {3, 9, 14, 20, 27}};
        server_ = std::make_unique<game_server>(s, *storage_);
        port_ = server_->bind();
        ASSERT_GT(port_, 0);
        // run() holds its thread until stop(), so it cannot be called on the test's own. The port
        // is already bound here, and the loop below keeps requests back until the server reports
        // that it is running.
        thread_ = std::thread([this] { server_->run(); });
        while (!server_->running()) std::this_thread::sleep_for(1ms);
    }
    // The order matters: run() must have returned before the server is destroyed, and the server
    // refers to the storage, so the storage goes last. A second call does nothing, which lets a
    // test stop the server early and TearDown call this again.
    void stop() {
        if (server_) server_->stop();
        if (thread_.joinable()) thread_.join();
        server_.reset();
        storage_.reset();
    }
    std::string access_log() const { return read_text(dir_ / "access.log"); }

    fs::path dir_, web_;
    std::unique_ptr<server_storage> storage_;
    std::unique_ptr<game_server> server_;
    std::thread thread_;
    int port_ = 0;
};

TEST_F(delivery_fixture, each_representation_has_its_own_validators_and_revalidates_with_304) {
    write_file(web_ / "game.js", "plain script");
    write_file(web_ / "game.js.br", "brotli script");
    write_file(web_ / "game.js.gz", "gzip script");
    write_file(web_ / "kelvaro.3fa9c1d2e4.wasm", "wasm bytes");
    start();

    std::map<std::string, reply> first;  // by coding asked for
    for (const char* coding : {"identity", "gzip", "br"}) {
        SCOPED_TRACE(coding);
        const reply r = request(port_, "/game.js", {std::string("Accept-Encoding: ") + coding});
        ASSERT_EQ(r.status, 200);
        // 32 characters and two quotes. A quote in front also means the tag is a strong one, since
        // a weak one would begin with W/.
        EXPECT_EQ(r.header("etag").size(), 34u) << r.header("etag");
        EXPECT_EQ(r.header("etag").front(), '"');
        EXPECT_EQ(r.header("vary"), "Accept-Encoding");
        EXPECT_EQ(r.header("cache-control"), "no-cache");
        EXPECT_EQ(r.header("accept-ranges"), "bytes");
        EXPECT_TRUE(web_files::parse_http_date(r.header("last-modified"))) << r.header("last-modified");
        first[coding] = r;
    }
    // If two codings shared a tag, a cache could be told with a 304 that its gzip bytes are still
    // good for a client that asked for brotli.
    EXPECT_NE(first["identity"].header("etag"), first["gzip"].header("etag"));
    EXPECT_NE(first["identity"].header("etag"), first["br"].header("etag"));
    EXPECT_NE(first["gzip"].header("etag"), first["br"].header("etag"));

    const std::string br = first["br"].header("etag"), plain = first["identity"].header("etag");
    const std::string modified = first["br"].header("last-modified");
    // HTTP dates count whole seconds, so a full minute puts this one clearly before the file's
    // time.
    const std::string earlier = web_files::http_date(*web_files::parse_http_date(modified) - 60);
    struct conditional {
        std::vector<std::string> headers;
        int status;
    };
    const conditional cases[] = {
        {{"If-None-Match: " + br}, 304},
        {{"If-None-Match: W/" + br}, 304},                   // If-None-Match compares weakly
        {{"If-None-Match: \"other\", " + br}, 304},
        {{"If-None-Match: *"}, 304},
        {{"If-None-Match: " + plain}, 200},                   // the plain file's tag is not the copy's
        {{"If-Modified-Since: " + modified}, 304},
        {{"If-Modified-Since: " + earlier}, 200},
        {{"If-Modified-Since: yesterday"}, 200},
        {{"If-None-Match: \"other\"", "If-Modified-Since: " + modified}, 200},  // the tag decides
    };
    for (const auto& c : cases) {
        std::vector<std::string> headers = c.headers;
        // Every case asks for brotli, so the tag in the reply is the brotli copy's whichever
        // condition was sent.
        headers.push_back("Accept-Encoding: br");
        SCOPED_TRACE(c.headers[0]);
        for (const char* method : {"GET", "HEAD"}) {
            const reply r = request(port_, "/game.js", headers, method);
            EXPECT_EQ(r.status, c.status) << method;
            EXPECT_EQ(r.header("etag"), br);
            EXPECT_EQ(r.header("vary"), "Accept-Encoding");
            if (c.status == 304) {
                EXPECT_EQ(r.body, "");
                // A Content-Length of 0 here would be wrong for a 304, where the header would
                // describe the stored reply and not the empty body.
                EXPECT_EQ(r.header("content-length"), "");
                EXPECT_EQ(r.header("cache-control"), "no-cache");
            }
        }
    }

    // A hashed name keeps its long lifetime, also on a 304.
    const reply wasm = request(port_, "/kelvaro.3fa9c1d2e4.wasm");
    const reply again = request(port_, "/kelvaro.3fa9c1d2e4.wasm", {"If-None-Match: " + wasm.header("etag")});
    EXPECT_EQ(again.status, 304);
    EXPECT_EQ(again.header("cache-control"), "public, max-age=31536000, immutable");

    // A file rebuilt in place gets a new tag at once: the old one no longer answers 304.
    write_file(web_ / "game.js", "plain script, rebuilt");
    // With no Accept-Encoding the plain file is the one chosen, though the older .br and .gz
    // copies still lie beside it. The rewrite can fall within the same second as the first one, so
    // the tag cannot rest on Last-Modified alone.
    const reply rebuilt = request(port_, "/game.js", {"If-None-Match: " + plain});
    EXPECT_EQ(rebuilt.status, 200);
    EXPECT_EQ(rebuilt.body, "plain script, rebuilt");
    EXPECT_NE(rebuilt.header("etag"), plain);
}

TEST_F(delivery_fixture, byte_ranges_are_of_the_file_as_it_is) {
    const std::string bytes = made_up_bytes(1000);
    write_file(web_ / "bundle.data", bytes);
    // With this copy present and brotli accepted in every case below, a 206 has to come from the
    // plain file and a 200 from the copy, so the body shows which way the server went.
    write_file(web_ / "bundle.data.br", "compressed bundle");
    write_file(web_ / "empty.data", "");
    start();
    const reply plain = request(port_, "/bundle.data");
    const std::string tag = plain.header("etag"), modified = plain.header("last-modified");
    const std::string br_tag = request(port_, "/bundle.data", {"Accept-Encoding: br"}).header("etag");
    const std::string earlier = web_files::http_date(*web_files::parse_http_date(modified) - 60);

    struct ranged {
        std::string range;
        std::string if_range;
        int status;
        std::size_t first, last;  // of the part sent, for a 206
    };
    // The file's offsets run from 0 to 999. "-10" means the last ten bytes, 1000 - 10 = 990 to
    // 999; an end past the file is pulled back to 999, and a suffix longer than the file gives all
    // of it, still as a 206. A start of 1000 is one past the end, so 416. The 23-digit start does
    // not fit in 64 bits and must count as past the end, not wrap round to a valid offset.
    const ranged cases[] = {
        {"bytes=0-9", "", 206, 0, 9},
        {"bytes=-10", "", 206, 990, 999},
        {"bytes=990-", "", 206, 990, 999},
        {"bytes=995-5000", "", 206, 995, 999},
        {"bytes=-5000", "", 206, 0, 999},
        {"bytes=999-999", "", 206, 999, 999},
        {"bytes=1000-", "", 416, 0, 0},
        {"bytes=-0", "", 416, 0, 0},
        {"bytes=99999999999999999999999-", "", 416, 0, 0},
        {"bytes=5-2", "", 200, 0, 0},       // malformed ranges are ignored
        {"bytes=0-1,5-6", "", 200, 0, 0},   // and so are several
        {"items=0-9", "", 200, 0, 0},
        {"bytes=0-9", tag, 206, 0, 9},
        {"bytes=0-9", modified, 206, 0, 9},
        {"bytes=0-9", "\"some other build\"", 200, 0, 0},
        {"bytes=0-9", br_tag, 200, 0, 0},    // the compressed copy's tag is another representation
        {"bytes=0-9", "W/" + tag, 200, 0, 0},  // If-Range compares strongly
        {"bytes=0-9", earlier, 200, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.range + " if-range " + c.if_range);
        std::vector<std::string> headers = {"Range: " + c.range, "Accept-Encoding: br"};
        // An empty if_range leaves the header out altogether.
        if (!c.if_range.empty()) headers.push_back("If-Range: " + c.if_range);
        const reply r = request(port_, "/bundle.data", headers);
        ASSERT_EQ(r.status, c.status);
        EXPECT_EQ(r.header("accept-ranges"), "bytes");
        if (c.status == 206) {
            EXPECT_EQ(r.header("content-range"), "bytes " + std::to_string(c.first) + "-" +
                                                     std::to_string(c.last) + "/1000");
            EXPECT_EQ(r.header("content-encoding"), "");
            EXPECT_EQ(r.header("etag"), tag);
            // Both ends are inclusive, hence the + 1: 990 to 999 is ten bytes.
            EXPECT_EQ(r.body, bytes.substr(c.first, c.last - c.first + 1));
        } else if (c.status == 416) {
            EXPECT_EQ(r.header("content-range"), "bytes */1000");
            EXPECT_EQ(r.body, "");
        } else {
            // The range set aside, the whole reply is negotiated as ever.
            EXPECT_EQ(r.header("content-range"), "");
            EXPECT_EQ(r.header("content-encoding"), "br");
            EXPECT_EQ(r.body, "compressed bundle");
        }
    }
    // An empty file has no byte 0, so even the widest range cannot be met.
    EXPECT_EQ(request(port_, "/empty.data", {"Range: bytes=0-"}).status, 416);
    // Range has a meaning only for GET, so HEAD answers for the whole plain file.
    const reply head = request(port_, "/bundle.data", {"Range: bytes=0-9"}, "HEAD");
    EXPECT_EQ(head.status, 200);
    EXPECT_EQ(head.header("content-length"), "1000");
}

TEST_F(delivery_fixture, dotfiles_and_dot_folders_are_never_served) {
    write_file(web_ / ".env", "SECRET=1");
    write_file(web_ / ".git" / "config", "SECRET=2");
    write_file(web_ / "a" / ".hidden" / "x", "SECRET=3");
    write_file(web_ / "a" / ".x.js", "SECRET=4");
    // Even this well-known folder is refused: the rule makes no exception for it.
    write_file(web_ / ".well-known" / "assetlinks.json", "SECRET=5");
    write_file(web_ / "a" / "shown.txt", "shown");
    start();
    EXPECT_EQ(request(port_, "/a/shown.txt").body, "shown");
    // The first files named here do exist, so their 404 comes from the rule. The escaped forms
    // show that names are judged after decoding: %2e is a dot and %68 an "h", so
    // "/a/%2e%68idden/x" is "/a/.hidden/x".
    for (const char* target : {"/.env", "/.git/config", "/a/.hidden/x", "/a/.x.js", "/%2egit/config",
                               "/%2Eenv", "/a/%2ehidden/x", "/a/%2e%68idden/x", "/.git/", "/.well-known/assetlinks.json",
                               "/a/shown.txt/../.env", "/.env?x=1"}) {
        SCOPED_TRACE(target);
        const reply r = request(port_, target);
        EXPECT_EQ(r.status, 404);
        EXPECT_EQ(r.body.find("SECRET"), std::string::npos);
    }
}

TEST_F(delivery_fixture, a_slow_client_gets_the_whole_reply_however_long_it_takes) {
    // A floor of 16 kB a second over one second: before, one second was all a whole reply had.
    server_settings s;
    s.write_timeout = 1;
    s.write_min_rate = 16 * 1024;
    // 1,572,864 bytes at 10,240 every tenth of a second take about 15 seconds, far beyond the
    // one-second timeout, while the client's pace stays about six times above the floor.
    const std::string bytes = made_up_bytes(1536 * 1024);
    write_file(web_ / "kelvaro.0123456789.data", bytes);
    start(s);

    const int fd = narrow_client(port_);
    ASSERT_GE(fd, 0);
    const std::string req = "GET /kelvaro.0123456789.data HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
    ::send(fd, req.data(), req.size(), MSG_NOSIGNAL);
    // 100 kB a second: 10 kB every tenth of a second.
    std::string all;
    char buf[10 * 1024];
    // Each pause ends at a fixed point counted from the start, so time spent reading does not add
    // up and slow the client below its rate.
    auto next = steady::now();
    while (true) {
        std::size_t want = sizeof buf, got = 0;
        ssize_t n = 0;
        while (got < want && (n = receive(fd, buf + got, want - got, 3000ms)) > 0) got += static_cast<std::size_t>(n);
        // Appended before n is checked, since the last round usually fills only part of the buffer
        // before the server closes.
        all.append(buf, got);
        if (n <= 0) break;
        next += 100ms;
        std::this_thread::sleep_until(next);
    }
    ::close(fd);
    const reply r = parse(all);
    ASSERT_EQ(r.status, 200);
    EXPECT_EQ(r.body.size(), bytes.size());
    // Compared inside EXPECT_TRUE, so a mismatch does not print a megabyte and a half of raw
    // bytes.
    EXPECT_TRUE(r.body == bytes);

    // With the server stopped and destroyed, the log line for this reply can no longer be on its
    // way when the log is read.
    stop();
    const std::string line = log_line_of(access_log(), "/kelvaro.0123456789.data");
    EXPECT_EQ(line.find(" cut"), std::string::npos) << line;
    EXPECT_NE(line.find(" 200 "), std::string::npos) << line;
    // The server itself was sending for several of its windows.
    EXPECT_GT(logged_ms(line), 3000) << line;
}

TEST_F(delivery_fixture, a_client_that_stops_reading_is_cut_and_frees_its_connection) {
    server_settings s;
    s.write_timeout = 1;
    s.write_min_rate = 16 * 1024;
    // Large enough that the socket buffers on both sides cannot hold it all, so the server is left
    // with bytes it cannot send.
    const std::string bytes = made_up_bytes(4 * 1024 * 1024);
    write_file(web_ / "kelvaro.0123456789.data", bytes);
    start(s);

    const int fd = narrow_client(port_);
    ASSERT_GE(fd, 0);
    // No "Connection: close" here, so the end of the connection has to come from the cut and not
    // from the client's request.
    const std::string req = "GET /kelvaro.0123456789.data HTTP/1.1\r\nHost: x\r\n\r\n";
    ::send(fd, req.data(), req.size(), MSG_NOSIGNAL);
    char buf[64 * 1024];
    ASSERT_GT(receive(fd, buf, 1024, 3000ms), 0);  // the reply has begun; then nothing is read

    // Within the window and a little more the server gives up: the reply is logged as cut, not as sent.
    std::string line;
    const auto until = steady::now() + 5s;
    // The log is read while the server still runs, so the line may be missing at first; the
    // deadline keeps a server that never gives up from hanging the test.
    while (line.find(" cut") == std::string::npos && steady::now() < until) {
        std::this_thread::sleep_for(50ms);
        line = log_line_of(access_log(), "/kelvaro.0123456789.data");
    }
    // The status stays 200 because the headers had gone out before the client stalled; only the
    // cut mark tells the two outcomes apart.
    ASSERT_NE(line.find(" 200 "), std::string::npos) << line;
    EXPECT_NE(line.find(" cut"), std::string::npos) << line;
    // The number after "ms " is the count of bytes sent, and 3 is the length of that mark.
    const auto bytes_at = line.find("ms ") + 3;
    EXPECT_LT(std::stoull(line.substr(bytes_at)), bytes.size()) << line;
    EXPECT_LT(logged_ms(line), 3000) << line;

    const reply m = request(port_, "/metrics");
    EXPECT_NE(m.body.find("\nkelvaro_replies_cut_total{route=\"web\"} 1\n"), std::string::npos) << m.body;
    // The client's own descriptor is still open at this point, so a count of 1, the metrics
    // request itself, shows that the server let go of its side.
    EXPECT_NE(m.body.find("\nkelvaro_open_connections 1\n"), std::string::npos) << m.body;  // only this one

    // What was in flight drains, and then the connection ends short of the whole body.
    std::size_t got = 0;
    ssize_t n;
    while ((n = receive(fd, buf, sizeof buf, 3000ms)) > 0) got += static_cast<std::size_t>(n);
    // 0 is an orderly close; -1 would mean three seconds of silence or a reset.
    EXPECT_EQ(n, 0);
    EXPECT_LT(got, bytes.size());
    ::close(fd);
}

}  // namespace
