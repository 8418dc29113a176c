// The page's files under kelvaro-server --web take GET and HEAD only, and their precompressed copies go
// out only in place of the file; the game's scripts keep their own methods.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "server/routes.h"
#include "server/storage.h"
#include "tests/support/loopback.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The outcome of one request. The status stays -1 when the connection fails or fewer than 12 bytes
// come back, a value no HTTP answer carries.
struct answer {
    int status = -1;
    std::string head;  // the status line and headers, names in lower case
};

// Each call opens a connection of its own and reads until the server closes it. `extra` is pasted
// in among the headers, so it must be whole header lines, each ending in \r\n.
answer ask(int port, const std::string& method, const std::string& target, const std::string& extra = "") {
    const int fd = connect_loopback(port);
    if (fd < 0) return {};
    // "Connection: close" is what ends the recv loop below: on a connection kept open, recv would
    // go on waiting after the answer had arrived.
    const std::string req = method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n" + extra +
                            (method == "POST" ? "Content-Length: 0\r\n" : "") + "\r\n";
    ::send(fd, req.data(), req.size(), MSG_NOSIGNAL);
    std::string all;
    char buf[4096];
    ssize_t n;
    while ((n = ::recv(fd, buf, sizeof buf, 0)) > 0) all.append(buf, static_cast<std::size_t>(n));
    ::close(fd);
    answer a;
    // Twelve bytes are the shortest start that holds a status: "HTTP/1.1 " is 9 and "200" is 3, so
    // atoi reads from offset 9 and stops at the space after the digits.
    if (all.size() < 12) return a;
    a.status = std::atoi(all.c_str() + 9);
    a.head = all.substr(0, all.find("\r\n\r\n"));
    // Values are lowered along with the names, so the tests look for "get, head" and not "GET,
    // HEAD".
    for (char& c : a.head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return a;
}

class web_methods : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps runs side by side apart. Tests within one process reuse the folder,
        // so each clears it first.
        dir_ = fs::temp_directory_path() / ("kelvaro_web_methods_" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        const fs::path web = dir_ / "web";
        fs::create_directories(web / "assets");
        // index.html has both copies and the wasm file only a .br, while notes.gz has no "notes"
        // beside it and so is no copy of anything.
        for (const char* f : {"index.html", "index.html.br", "index.html.gz", "kelvaro.3fa9c1d2e4.wasm",
                              "kelvaro.3fa9c1d2e4.wasm.br", "assets/sheet.png", "notes.gz"})
            std::ofstream(web / f) << "bytes of " << f;
        storage_options so;
        so.path = (dir_ / "server.db").string();
        std::string error;
        storage_ = server_storage::open(so, error);
        ASSERT_TRUE(storage_) << error;
        server_settings s;
        // Port 0 lets the system pick a free port; bind() returns the one to connect to.
        s.port = 0;
        s.rate = 0;
        s.web = web.string();
        s.access_log = "off";
        s.coding = {"abcdefghijklmnopqrstuvw", {3, 9, 14, 20, 27}};
        server_ = std::make_unique<game_server>(s, *storage_);
        port_ = server_->bind();
        ASSERT_GT(port_, 0);
        // run() occupies its thread until stop(), so the test waits here for running() before it
        // sends anything.
        thread_ = std::thread([this] { server_->run(); });
        while (!server_->running()) std::this_thread::sleep_for(1ms);
    }
    // This also runs when an ASSERT ends SetUp early, hence the checks. The thread is joined
    // before the server it uses is destroyed, and the storage goes last because the server was
    // built on a reference to it.
    void TearDown() override {
        if (server_) server_->stop();
        if (thread_.joinable()) thread_.join();
        server_.reset();
        storage_.reset();
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    fs::path dir_;
    std::unique_ptr<server_storage> storage_;
    std::unique_ptr<game_server> server_;
    std::thread thread_;
    int port_ = 0;
};

TEST_F(web_methods, a_file_takes_get_and_head_and_refuses_other_methods_with_allow) {
    // The query in the last target must not keep the file from being found.
    for (const char* target : {"/", "/index.html", "/kelvaro.3fa9c1d2e4.wasm", "/assets/sheet.png?v=2"}) {
        EXPECT_EQ(ask(port_, "GET", target).status, 200) << target;
        EXPECT_EQ(ask(port_, "HEAD", target).status, 200) << target;
        for (const char* method : {"POST", "PUT", "DELETE", "OPTIONS", "TRACE", "PATCH"}) {
            const auto a = ask(port_, method, target);
            EXPECT_EQ(a.status, 405) << method << " " << target;
            // The leading \r\n ties the match to the start of a header line.
            EXPECT_NE(a.head.find("\r\nallow: get, head"), std::string::npos) << method << " " << target << a.head;
        }
    }
    // No such file: 404 whatever the method, with no Allow that would claim a resource.
    for (const char* method : {"GET", "POST", "OPTIONS"}) {
        const auto a = ask(port_, method, "/missing.js");
        EXPECT_EQ(a.status, 404) << method;
        EXPECT_EQ(a.head.find("allow:"), std::string::npos) << method;
    }
}

TEST_F(web_methods, the_game_scripts_keep_their_methods) {
    // The form scripts take POST alone; the others are GET scripts, and another method finds nothing.
    for (const char* target : {"/save.php", "/transfer.php"}) {
        const auto a = ask(port_, "GET", target);
        EXPECT_EQ(a.status, 405) << target;
        EXPECT_NE(a.head.find("\r\nallow: post"), std::string::npos) << a.head;
        EXPECT_NE(ask(port_, "POST", target).status, 405) << target;
    }
    // Unlike the form scripts, these answer a wrong method with 404, not 405.
    for (const char* target : {"/time.php", "/newlogin.php?dvice=1", "/metrics"}) {
        EXPECT_EQ(ask(port_, "POST", target).status, 404) << target;
        EXPECT_EQ(ask(port_, "OPTIONS", target).status, 404) << target;
    }
}

TEST_F(web_methods, precompressed_copies_go_out_only_in_place_of_their_file) {
    for (const char* target : {"/index.html.br", "/index.html.gz", "/kelvaro.3fa9c1d2e4.wasm.br"})
        for (const char* method : {"GET", "HEAD", "POST"}) {
            // Accepting both codings makes no difference when a copy is asked for by its own name,
            // and POST gets 404 rather than 405, just as for a missing file.
            const auto a = ask(port_, method, target, "Accept-Encoding: br, gzip\r\n");
            EXPECT_EQ(a.status, 404) << method << " " << target;
        }
    // The same bytes through negotiation, and a .gz that is a file of its own (no file beside it).
    const auto br = ask(port_, "GET", "/index.html", "Accept-Encoding: br\r\n");
    EXPECT_EQ(br.status, 200);
    EXPECT_NE(br.head.find("\r\ncontent-encoding: br"), std::string::npos) << br.head;
    // "/" negotiates as /index.html does, here picking the .gz copy.
    const auto gz = ask(port_, "GET", "/", "Accept-Encoding: gzip\r\n");
    EXPECT_NE(gz.head.find("\r\ncontent-encoding: gzip"), std::string::npos) << gz.head;
    EXPECT_EQ(ask(port_, "GET", "/notes.gz").status, 200);
}

}  // namespace
