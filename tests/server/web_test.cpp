// kelvaro-server serving the browser build beside the game's requests, over HTTP and HTTPS.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include "server/routes.h"
#include "server/storage.h"
#include "server/web_files.h"
#include "tests/support/loopback.h"

namespace {

namespace fs = std::filesystem;

// Makes the parent folders first, so callers can name nested files directly. The stream is a
// temporary, flushed and closed by the end of its statement, and binary mode keeps the bytes as
// given.
void write_file(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

// One reply read off a raw socket, so that the request goes out byte for byte as written.
struct raw_reply {
    // Stays -1 when the connection fails or no complete header block arrives, so it cannot be
    // mistaken for an HTTP status.
    int status = -1;
    std::map<std::string, std::string> headers;  // names in lower case
    std::string body;
    // The name must be given in lower case. An absent header reads as an empty string, which lets
    // the tests compare with "" to say that a header should not be there.
    std::string header(const std::string& name) const {
        const auto it = headers.find(name);
        return it == headers.end() ? "" : it->second;
    }
};

// Sends one request and reads until the server closes, as the Connection header asks. A client
// library might tidy a target such as "/../secret.txt" before sending it, and the path tests would
// then check nothing.
raw_reply raw_request(int port, const std::string& method, const std::string& target,
                      const std::string& accept_encoding = "") {
    raw_reply out;
    const int fd = connect_loopback(port);
    if (fd < 0) return out;
    std::string req = method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n";
    // An empty argument leaves the header out altogether, which is a different case from sending
    // it with no value.
    if (!accept_encoding.empty()) req += "Accept-Encoding: " + accept_encoding + "\r\n";
    req += "\r\n";
    ::send(fd, req.data(), req.size(), 0);
    std::string all;
    char buf[4096];
    ssize_t n;
    while ((n = ::recv(fd, buf, sizeof buf, 0)) > 0) all.append(buf, static_cast<std::size_t>(n));
    ::close(fd);
    const auto end = all.find("\r\n\r\n");
    // Twelve characters are the least that hold a version and a code, as in "HTTP/1.1 200". The
    // code starts at offset 9, after "HTTP/1.1 ", and atoi stops at the space behind it.
    if (end == std::string::npos || all.size() < 12) return out;
    out.status = std::atoi(all.c_str() + 9);
    std::size_t at = all.find("\r\n") + 2;
    // The last header line ends exactly at end, so after it at becomes end + 2 and the loop stops
    // before the blank line. If a name occurs twice, the later value replaces the earlier one.
    while (at < end) {
        const auto eol = all.find("\r\n", at);
        const std::string line = all.substr(at, eol - at);
        const auto colon = line.find(':');
        std::string name = line.substr(0, colon);
        // The cast to unsigned char is needed because tolower is undefined for negative values,
        // which a plain char may hold.
        for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        out.headers[name] = line.substr(line.find_first_not_of(' ', colon + 1));
        at = eol + 2;
    }
    out.body = all.substr(end + 4);
    return out;
}

// 31536000 seconds are 365 days. Such a lifetime suits names that carry a hash of their content,
// where new content comes under a new name; the other files are expected to be "no-cache".
const char* const immutable = "public, max-age=31536000, immutable";

// A build folder with a hashed wasm and its precompressed siblings, the page, a service worker with only a
// gzip sibling, and links that point inside and outside the folder.
class web_fixture : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("kelvaro_web_" + std::to_string(::getpid()));
        // Anything left by an earlier process with the same id is cleared first, since
        // create_symlink throws when the link already exists.
        fs::remove_all(dir_);
        const fs::path web = dir_ / "web";
        write_file(web / "index.html", "<html>page</html>");
        // The length is given because the text contains zero bytes; without it the string would
        // end at the first one and be empty.
        write_file(web / "kelvaro.3fa9c1d2e4.wasm", std::string("\0asm\1\0\0\0", 8));
        write_file(web / "kelvaro.3fa9c1d2e4.wasm.br", "brotli bytes");
        write_file(web / "kelvaro.3fa9c1d2e4.wasm.gz", "gzip bytes");
        write_file(web / "sw.js", "self.addEventListener()");
        write_file(web / "sw.js.gz", "gzipped worker");
        write_file(web / "manifest.webmanifest", "{}");
        write_file(web / "icons" / "icon.png", "PNG");
        write_file(web / "empty" / "keep.txt", "");
        // This lies beside the web folder, not in it. Its text is what the path tests search for
        // in replies, and two of the links below lead towards it.
        write_file(dir_ / "secret.txt", "not for the web");
        fs::create_symlink("index.html", web / "alias.html");
        // A link's target is resolved from the folder the link is in, so "../secret.txt" leads
        // from web to the file just outside it.
        fs::create_symlink("../secret.txt", web / "leak.txt");
        fs::create_symlink("..", web / "up");
        start((dir_ / "web").string());
    }
    void TearDown() override {
        stop();
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    // Separate from SetUp so that a test can stop the first server and start another on the same
    // folder with different settings. An empty web path means no web folder, and empty cert and
    // key mean plain HTTP.
    void start(const std::string& web, const std::string& cert = "", const std::string& key = "") {
        storage_options so;
        so.path = (dir_ / "server.db").string();
        std::string error;
        storage_ = server_storage::open(so, error);
        ASSERT_TRUE(storage_) << error;
        server_settings s;
        s.port = 0;
        s.rate = 0;
        s.web = web;
        s.tls_cert = cert;
        s.tls_key = key;
        s.coding = {"abcdefghijklmnopqrstuvw", {3, 9, 14, 20, 27}};
        // No clock is passed here, unlike in the transport tests, so checks on /time.php look at
        // the length of the answer and not its value.
        server_ = std::make_unique<game_server>(s, *storage_);
        ASSERT_TRUE(server_->ready());
        port_ = server_->bind();
        ASSERT_GT(port_, 0);
        thread_ = std::thread([this] { server_->run(); });
        while (!server_->running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    void stop() {
        // The thread uses the server and the server uses the storage, so they are taken down in
        // that order. Resetting the storage also lets a following start open the same database
        // file afresh.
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

TEST_F(web_fixture, serves_each_file_with_its_type_coding_and_cache_lifetime) {
    struct served {
        const char* target;
        const char* accept;
        // A null type marks a row that must be answered 404; its other expectations are then not
        // looked at.
        const char* type;
        const char* encoding;
        const char* cache;
        // True wherever a compressed sibling exists, even in rows where the plain file is sent. A
        // cache must know that another Accept-Encoding could have brought different bytes.
        bool vary;
        std::string body;
    };
    const std::string wasm("\0asm\1\0\0\0", 8);
    // The coding depends on both the header and the siblings. "br;q=0" rules Brotli out, so gzip
    // is sent although its weight is just 0.5; "*" accepts anything and gets Brotli; and sw.js
    // asked for with "br" goes out plain, having no such sibling. In the last row the escaped
    // slash is not taken as a folder separator.
    const served cases[] = {
        {"/", "", "text/html; charset=utf-8", "", "no-cache", false, "<html>page</html>"},
        {"/index.html?v=3", "gzip", "text/html; charset=utf-8", "", "no-cache", false, "<html>page</html>"},
        {"/alias.html", "", "text/html; charset=utf-8", "", "no-cache", false, "<html>page</html>"},
        {"/kelvaro.3fa9c1d2e4.wasm", "gzip, deflate, br", "application/wasm", "br", immutable, true,
         "brotli bytes"},
        {"/kelvaro.3fa9c1d2e4.wasm", "gzip", "application/wasm", "gzip", immutable, true, "gzip bytes"},
        {"/kelvaro.3fa9c1d2e4.wasm", "br;q=0, gzip;q=0.5", "application/wasm", "gzip", immutable, true,
         "gzip bytes"},
        {"/kelvaro.3fa9c1d2e4.wasm", "*", "application/wasm", "br", immutable, true, "brotli bytes"},
        {"/kelvaro.3fa9c1d2e4.wasm", "", "application/wasm", "", immutable, true, wasm},
        {"/kelvaro.3fa9c1d2e4.wasm", "identity", "application/wasm", "", immutable, true, wasm},
        {"/sw.js", "br", "text/javascript; charset=utf-8", "", "no-cache", true, "self.addEventListener()"},
        {"/sw.js", "br, gzip", "text/javascript; charset=utf-8", "gzip", "no-cache", true, "gzipped worker"},
        {"/manifest.webmanifest", "", "application/manifest+json", "", "no-cache", false, "{}"},
        {"/icons/icon.png", "", "image/png", "", "no-cache", false, "PNG"},
        {"/icons%2Ficon.png", "", nullptr, nullptr, nullptr, false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.target) + " accepting " + c.accept);
        const raw_reply r = raw_request(port_, "GET", c.target, c.accept);
        if (!c.type) {
            EXPECT_EQ(r.status, 404);
            continue;
        }
        ASSERT_EQ(r.status, 200);
        EXPECT_EQ(r.header("content-type"), c.type);
        EXPECT_EQ(r.header("content-encoding"), c.encoding);
        EXPECT_EQ(r.header("cache-control"), c.cache);
        EXPECT_EQ(r.header("vary"), c.vary ? "Accept-Encoding" : "");
        EXPECT_EQ(r.body, c.body);
    }
}

TEST_F(web_fixture, nothing_outside_the_folder_or_missing_is_served) {
    // Besides the ways out of the folder by dots, escapes, backslashes and links, the list has
    // folders without a page, a zero byte, a broken escape and "/./index.html", which is refused
    // although the file it points to is inside.
    for (const char* target :
         {"/missing.js", "/../secret.txt", "/icons/../../secret.txt", "/%2e%2e/secret.txt",
          "/icons%2F..%2F..%2Fsecret.txt", "/icons%5c..%5c..%5csecret.txt", "/leak.txt", "/up/secret.txt",
          "/icons", "/empty/", "/index.html%00.png", "/ind%zzex.html", "//etc/passwd",
          "/./index.html", "/server.db"}) {
        SCOPED_TRACE(target);
        const raw_reply r = raw_request(port_, "GET", target);
        // Either code will do, because a malformed target may be turned away before a file is
        // looked for. The body is checked as well, so that an error page cannot carry the file's
        // text.
        EXPECT_TRUE(r.status == 404 || r.status == 400) << r.status;
        EXPECT_EQ(r.body.find("not for the web"), std::string::npos);
    }
}

TEST_F(web_fixture, head_gives_the_headers_without_the_body_and_the_game_is_still_answered) {
    const raw_reply head = raw_request(port_, "HEAD", "/kelvaro.3fa9c1d2e4.wasm", "gzip");
    EXPECT_EQ(head.status, 200);
    EXPECT_EQ(head.header("content-encoding"), "gzip");
    // The length must be that of the gzip sibling, 10 bytes, and not the 8 of the plain wasm: HEAD
    // describes what GET would have sent for the same Accept-Encoding.
    EXPECT_EQ(head.header("content-length"), std::to_string(std::string("gzip bytes").size()));
    EXPECT_EQ(head.body, "");

    const raw_reply time = raw_request(port_, "GET", "/time.php");
    EXPECT_EQ(time.status, 200);
    // Unix time in seconds has ten digits, from 2001 until 2286.
    EXPECT_EQ(time.body.size(), 10u);
    // A 400 shows that the game's own route judged the query; the web files would have answered an
    // unknown name with 404.
    EXPECT_EQ(raw_request(port_, "GET", "/server.php?type=nonsense").status, 400);
}

TEST_F(web_fixture, without_a_web_folder_only_the_game_is_served) {
    // SetUp has already started a server with the web folder, and it must be gone before start
    // replaces it.
    stop();
    start("");
    EXPECT_EQ(raw_request(port_, "GET", "/").status, 404);
    EXPECT_EQ(raw_request(port_, "GET", "/index.html").status, 404);
    EXPECT_EQ(raw_request(port_, "GET", "/time.php").status, 200);
}

TEST_F(web_fixture, serves_https_from_a_certificate_and_key) {
    const std::string cert = (dir_ / "cert.pem").string(), key = (dir_ / "key.pem").string();
    // Makes a self-signed certificate with the openssl tool, which must be on the path. With
    // -nodes the key is stored without a passphrase, so nothing has to be typed in to load it.
    const std::string make = "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 "
                             "-subj /CN=127.0.0.1 -keyout '" + key + "' -out '" + cert + "' >/dev/null 2>&1";
    ASSERT_EQ(std::system(make.c_str()), 0);
    stop();
    start((dir_ / "web").string(), cert, key);

    httplib::SSLClient tls("127.0.0.1", port_);
    // No authority has signed the certificate, so with verification on the client would refuse the
    // connection.
    tls.enable_server_certificate_verification(false);
    tls.set_connection_timeout(2);
    auto page = tls.Get("/");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    EXPECT_EQ(page->body, "<html>page</html>");
    auto time = tls.Get("/time.php");
    ASSERT_TRUE(time);
    EXPECT_EQ(time->body.size(), 10u);
    // Plain HTTP on the HTTPS port gets no page.
    EXPECT_NE(raw_request(port_, "GET", "/").body, "<html>page</html>");

    // A key that does not load is refused before anything listens.
    write_file(dir_ / "bad.pem", "not a key");
    server_settings s;
    s.tls_cert = cert;
    s.tls_key = (dir_ / "bad.pem").string();
    // This server is only constructed, never bound or run; ready alone has to report that the key
    // could not be loaded. It borrows the storage of the server still running.
    EXPECT_FALSE(game_server(s, *storage_).ready());
}

TEST(web_names, hashed_names_and_types) {
    // A name counts as hashed when one of its dot-separated parts is at least eight hex digits, in
    // either case and in any place. "3fa9c1d" has seven, "3fa9c1d2eg" contains a g, and
    // "deadbeefcafe" has no dot at all, so these three do not count.
    const std::pair<const char*, bool> names[] = {
        {"kelvaro.3fa9c1d2e4.wasm", true}, {"kelvaro.3FA9C1D2.data", true}, {"3fa9c1d2e4.kelvaro.js", true},
        {"kelvaro.3fa9c1d.wasm", false},   {"kelvaro.3fa9c1d2eg.js", false}, {"index.html", false},
        {"sw.js", false},                  {"deadbeefcafe", false},         {"abcdefabcdef.html", true},
    };
    for (const auto& [name, hashed] : names) EXPECT_EQ(web_files::hashed_name(name), hashed) << name;
    // The extension is matched without regard to case. An extension with no type of its own, and a
    // name without one, both come out as application/octet-stream.
    EXPECT_EQ(web_files::mime_type("a.WASM"), "application/wasm");
    EXPECT_EQ(web_files::mime_type("x.data"), "application/octet-stream");
    EXPECT_EQ(web_files::mime_type("x.ogg"), "audio/ogg");
    EXPECT_EQ(web_files::mime_type("x.svg"), "image/svg+xml");
    EXPECT_EQ(web_files::mime_type("x.ico"), "image/x-icon");
    EXPECT_EQ(web_files::mime_type("x.css"), "text/css; charset=utf-8");
    EXPECT_EQ(web_files::mime_type("x.json"), "application/json");
    EXPECT_EQ(web_files::mime_type("x.txt"), "text/plain; charset=utf-8");
    EXPECT_EQ(web_files::mime_type("README"), "application/octet-stream");
}

}  // namespace
