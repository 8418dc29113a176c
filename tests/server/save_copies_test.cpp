// The server's copy of each player's save and the codes that carry a player to another device, spoken
// to over HTTP as the game speaks, on both engines: generations checked with the store, bad uploads
// stored nowhere, codes used once, guessing limited, and the operator's list and restore.
#include <gtest/gtest.h>
#include <httplib.h>
#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <regex>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/crypto.h"
#include "engine/ini.h"
#include "online/protocol.h"
#include "server/operator.h"
#include "server/routes.h"
#include "server/save_copies.h"
#include "server/storage.h"
#include "tests/server/live_server.h"

namespace {

const std::string game_key = "k7q";  // the game's own save_key

// A device's id and secret for the tests: 32 hexadecimal digits each, told apart by their mark.
std::string marked(char fill, char mark) {
    static const char hex[] = "0123456789abcdef";
    const auto m = static_cast<unsigned char>(mark);
    return std::string(30, fill) + hex[m >> 4] + hex[m & 15];
}
std::string device_of(char mark) { return marked('d', mark); }
std::string secret_of(char mark) { return marked('e', mark); }

// A save as the game seals it: section "global", then section "hash" with the HMAC-SHA1 of the text
// before it. A copy's device pair is emptied.
std::string sealed_save(const std::string& userid, double money, double level = 3, const std::string& secret = "",
                        const std::string& key = game_key, const std::string& name = "علی") {
    eng::ini_file ini;
    ini.write_real("global", "money", money);
    ini.write_real("global", "gem", 100);
    ini.write_string("global", "user_id", userid);
    ini.write_real("global", "xp_level", level);
    ini.write_string("global", "php_name", name);
    ini.write_string("global", "device_id", "");
    ini.write_string("global", "device_secret", secret);
    const std::string seal = eng::hmac_sha1_hex(key, ini.text());
    ini.write_string("hash", "hash", seal);
    return ini.text();
}

using form = std::vector<std::pair<std::string, std::string>>;

std::string form_body(const form& f) {
    std::string body;
    for (const auto& [k, v] : f) body += (body.empty() ? "" : "&") + k + "=" + protocol_form_value(v);
    return body;
}

// A reply: its status and, when it is JSON, the object.
struct answer {
    int status = 0;
    nlohmann::json json;
    std::string why() const { return json.is_object() && json.contains("why") ? json["why"].get<std::string>() : ""; }
    bool ok() const { return status == 200 && json.is_object() && json.value("ok", 0) == 1; }
};

// A server over a database of the test's engine, with the game's save_key and the settings the test
// gives, its clock moved by the test.
class copies : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override { start(); }
    void start(server_settings s = {}) {
        stop();
        if (dir_.empty()) {
            dir_ = std::filesystem::temp_directory_path() / ("kelvaro_copies_" + std::to_string(::getpid()));
            std::filesystem::create_directories(dir_);
            std::string why;
            db_ = live_database(GetParam(), dir_, why);
            if (db_.empty()) GTEST_SKIP() << "skipped: no PostgreSQL to test against: " << why;
        }
        storage_options so;
        so.path = db_;
        std::string error;
        storage_ = server_storage::open(so, error);
        ASSERT_TRUE(storage_) << error;
        s.port = 0;
        s.rate = 0;
        s.coding = live_key;
        s.save_key = game_key;
        server_ = std::make_unique<game_server>(s, *storage_, [this] { return clock_.load(); });
        port_ = server_->bind();
        thread_ = std::thread([this] { server_->run(); });
        while (!server_->running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    void stop() {
        if (server_) server_->stop();
        if (thread_.joinable()) thread_.join();
        server_.reset();
        storage_.reset();
    }
    void TearDown() override {
        stop();
        std::error_code ec;
        if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
    }

    answer post(const std::string& path, const std::string& body,
                const std::string& type = "application/x-www-form-urlencoded",
                const httplib::Headers& headers = {}) {
        httplib::Client c("127.0.0.1", port_);
        auto r = c.Post(path.c_str(), headers, body, type.c_str());
        answer a;
        if (!r) return a;
        a.status = r->status;
        a.json = nlohmann::json::parse(r->body, nullptr, false);
        return a;
    }
    answer post(const std::string& path, const form& f) { return post(path, form_body(f)); }

    answer put(const std::string& userid, char device, long long base, const std::string& text) {
        return post("/save.php", {{"type", "put"}, {"userid", userid}, {"device", device_of(device)},
                                  {"secret", secret_of(device)}, {"base", std::to_string(base)}, {"save", text}});
    }
    answer get(const std::string& userid, char device) {
        return post("/save.php",
                    {{"type", "get"}, {"userid", userid}, {"device", device_of(device)}, {"secret", secret_of(device)}});
    }
    answer make(const std::string& userid, char device, const char* type = "make") {
        return post("/transfer.php",
                    {{"type", type}, {"userid", userid}, {"device", device_of(device)}, {"secret", secret_of(device)}});
    }
    answer take(const std::string& code, char device, const char* type = "take",
                const httplib::Headers& headers = {}) {
        return post("/transfer.php",
                    form_body({{"type", type}, {"code", code}, {"device", device_of(device)}, {"secret", secret_of(device)}}),
                    "application/x-www-form-urlencoded", headers);
    }
    std::vector<save_copy> held(const std::string& userid) {
        auto c = storage_->save_copies(userid, save_copies_kept);
        EXPECT_TRUE(c);
        return c.value_or(std::vector<save_copy>{});
    }
    // Whether no device is bound to the user id: a new device is then taken on first use.
    bool unbound(const std::string& userid) {
        return storage_->prove_device(userid, device_of('z'), "fresh", clock_).value_or(false);
    }
    int operator_command(const std::vector<std::string>& args, std::string* said = nullptr) {
        std::ostringstream out, err;
        const int rc = run_operator_command(args, *storage_, out, err);
        if (said) *said = out.str() + err.str();
        return rc;
    }

    std::filesystem::path dir_;
    std::string db_;
    std::atomic<long long> clock_{1700000000};
    std::unique_ptr<server_storage> storage_;
    std::unique_ptr<game_server> server_;
    std::thread thread_;
    int port_ = 0;
};

const std::string alice = "1700000000111111";
const std::string bob = "1700000000222222";

TEST_P(copies, a_copy_goes_up_on_its_base_and_comes_back_and_an_older_base_is_stale) {
    EXPECT_EQ(get(alice, 'a').json, nlohmann::json({{"ok", 1}, {"generation", 0}}));  // binds device a
    const std::string first = sealed_save(alice, 1200), second = sealed_save(alice, 3400);
    auto r = put(alice, 'a', 0, first);
    EXPECT_EQ(r.json, nlohmann::json({{"ok", 1}, {"generation", 1}}));
    clock_ += 60;
    r = put(alice, 'a', 1, second);
    EXPECT_EQ(r.json, nlohmann::json({{"ok", 1}, {"generation", 2}}));
    // Made on generation 1 elsewhere: the server holds a newer one, and keeps it.
    r = put(alice, 'a', 1, sealed_save(alice, 99));
    EXPECT_EQ(r.json, nlohmann::json({{"ok", 0}, {"why", "stale"}, {"generation", 2}}));
    r = get(alice, 'a');
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.json["generation"], 2);
    EXPECT_EQ(r.json["at"], clock_.load());
    EXPECT_EQ(r.json["restored"], 0);
    EXPECT_EQ(r.json["save"], second);
    // Another device, unproved for the user id, reads nothing.
    EXPECT_EQ(get(alice, 'b').json, nlohmann::json({{"ok", 0}, {"why", "refused"}}));
    const auto h = held(alice);
    ASSERT_EQ(h.size(), 2u);
    EXPECT_EQ(h[0].device, device_of('a'));
    EXPECT_EQ(h[0].size, static_cast<long long>(second.size()));
}

TEST_P(copies, of_two_uploads_on_one_base_one_is_stored_and_the_other_is_stale) {
    ASSERT_TRUE(get(alice, 'a').ok());
    for (int round = 0; round < 5; ++round) {
        std::atomic<int> stored{0}, stale{0};
        std::vector<std::thread> t;
        for (int i = 0; i < 6; ++i)
            t.emplace_back([&, i] {
                const auto r = put(alice, 'a', round, sealed_save(alice, 1000 * round + i));
                if (r.ok()) {
                    ++stored;
                } else if (r.why() == "stale" && r.json["generation"] == round + 1) {
                    ++stale;
                }
            });
        for (auto& x : t) x.join();
        EXPECT_EQ(stored, 1) << "round " << round;
        EXPECT_EQ(stale, 5) << "round " << round;
    }
    EXPECT_EQ(held(alice).size(), 5u);
}

TEST_P(copies, the_last_twenty_copies_are_kept) {
    ASSERT_TRUE(get(alice, 'a').ok());
    for (int g = 0; g < 25; ++g) ASSERT_TRUE(put(alice, 'a', g, sealed_save(alice, g)).ok()) << g;
    const auto h = held(alice);
    ASSERT_EQ(h.size(), 20u);
    EXPECT_EQ(h.front().generation, 25);
    EXPECT_EQ(h.back().generation, 6);
}

TEST_P(copies, an_upload_that_is_not_a_fit_copy_is_refused_and_stored_nowhere) {
    // Bob's device b is bound first; alice's user id stays without a device, so that a refused upload
    // that bound one would show.
    ASSERT_TRUE(get(bob, 'b').ok());
    std::string tampered = sealed_save(alice, 500);
    tampered.replace(tampered.find("money=500"), 9, "money=900");
    const std::string not_utf8 = sealed_save(alice, 5, 3, "", game_key, "\xff\xfe");
    const std::string huge(save_body_max, 'x');
    struct bad {
        const char* what;
        std::string userid;
        char device;
        std::string body;  // the whole form when set, else a put of text
        std::string text;
        int status;
        const char* why;
    };
    auto put_body = [](const std::string& u, char d, const std::string& base, const std::string& text) {
        return form_body({{"type", "put"}, {"userid", u}, {"device", device_of(d)}, {"secret", secret_of(d)},
                          {"base", base}, {"save", text}});
    };
    const std::vector<bad> cases = {
        {"not an INI at all", alice, 'a', "", "hello", 200, "refused"},
        {"no seal", alice, 'a', "", "[global]\nuser_id=\"" + alice + "\"\n", 200, "refused"},
        {"a seal that does not verify", alice, 'a', "", tampered, 200, "refused"},
        {"sealed under another key", alice, 'a', "", sealed_save(alice, 5, 3, "", "other"), 200, "refused"},
        {"another player's save", alice, 'a', "", sealed_save(bob, 5), 200, "refused"},
        {"a device's secret inside", alice, 'a', "", sealed_save(alice, 5, 3, secret_of('a')), 200, "refused"},
        {"bytes that are not UTF-8", alice, 'a', "", not_utf8, 200, "refused"},
        {"an unproved device", bob, 'c', "", sealed_save(bob, 5), 200, "refused"},
        {"over the body limit", alice, 'a', "", huge, 413, ""},
        {"a key given twice", alice, 'a', put_body(alice, 'a', "0", sealed_save(alice, 5)) + "&base=0", "", 400, ""},
        {"an unknown key", alice, 'a', put_body(alice, 'a', "0", sealed_save(alice, 5)) + "&x=1", "", 400, ""},
        {"a broken escape", alice, 'a', put_body(alice, 'a', "0", "x") + "%zz", "", 400, ""},
        {"a base that is no number", alice, 'a', put_body(alice, 'a', "-1", sealed_save(alice, 5)), "", 400, ""},
        {"a device out of form", alice, 'a',
         form_body({{"type", "put"}, {"userid", alice}, {"device", "D1"}, {"secret", secret_of('a')}, {"base", "0"},
                    {"save", sealed_save(alice, 5)}}),
         "", 400, ""},
    };
    for (const auto& c : cases) {
        const std::string body = c.body.empty() ? put_body(c.userid, c.device, "0", c.text) : c.body;
        const auto r = post("/save.php", body);
        EXPECT_EQ(r.status, c.status) << c.what;
        if (c.why[0]) {
            EXPECT_EQ(r.why(), c.why) << c.what;
        }
    }
    // Secrets never stand in a URL, and a body of another kind is not a form.
    const std::string fine = put_body(alice, 'a', "0", sealed_save(alice, 5));
    EXPECT_EQ(post("/save.php?type=put", fine).status, 400);
    EXPECT_EQ(post("/save.php", fine, "text/plain").status, 415);
    httplib::Client http("127.0.0.1", port_);
    auto g = http.Get("/save.php");
    ASSERT_TRUE(g);
    EXPECT_EQ(g->status, 405);
    // A stale base stores nothing either.
    EXPECT_EQ(put(bob, 'b', 3, sealed_save(bob, 5)).json, nlohmann::json({{"ok", 0}, {"why", "stale"}, {"generation", 0}}));

    EXPECT_TRUE(held(alice).empty());
    EXPECT_TRUE(held(bob).empty());
    EXPECT_TRUE(unbound(alice));
    // The other routes keep their own small body limit.
    EXPECT_EQ(post("/transfer.php", "type=take&code=" + std::string(2000, 'A')).status, 413);
}

TEST_P(copies, a_transfer_code_carries_the_game_to_a_new_device_once) {
    ASSERT_TRUE(get(alice, 'a').ok());
    const std::string text = sealed_save(alice, 4200);
    ASSERT_TRUE(put(alice, 'a', 0, text).ok());
    // A device that does not prove the user id makes no code.
    const auto stranger = make(alice, 'x');
    EXPECT_EQ(stranger.why(), "refused") << stranger.status;
    const auto first = make(alice, 'a');
    ASSERT_TRUE(first.ok());
    const auto m = make(alice, 'a');  // replaces the first
    ASSERT_TRUE(m.ok());
    const std::string code = m.json["code"];
    ASSERT_EQ(code.size(), transfer_code_chars);
    EXPECT_EQ(code.find_first_not_of(code_alphabet), std::string::npos) << code;
    EXPECT_EQ(m.json["expires"], clock_ + 15 * 60);
    EXPECT_EQ(take(first.json["code"], 'n').why(), "unknown");

    // Typed in lower case with a dash and spaces, on a device of its own.
    std::string typed = code.substr(0, 4) + "- " + code.substr(4);
    for (char& c : typed) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    auto r = take(typed, 'n');
    ASSERT_TRUE(r.ok()) << r.json.dump();
    EXPECT_EQ(r.json["userid"], alice);
    EXPECT_EQ(r.json["generation"], 1);
    EXPECT_EQ(r.json["save"], text);
    // Used: by another device it says so; the device that took it may ask again (its reply was lost).
    EXPECT_EQ(take(code, 'o').why(), "used");
    EXPECT_TRUE(take(code, 'n').ok());
    // Both devices prove the user id now, each with its own secret.
    EXPECT_TRUE(put(alice, 'n', 1, sealed_save(alice, 4300)).ok());
    EXPECT_TRUE(put(alice, 'a', 2, sealed_save(alice, 4400)).ok());

    // A code left unused for 15 minutes is expired; a code that is no code is unknown.
    const std::string late = make(alice, 'a').json["code"];
    clock_ += 15 * 60;
    EXPECT_EQ(take(late, 'p').why(), "expired");
    EXPECT_EQ(take("ABC", 'p').why(), "unknown");
    EXPECT_EQ(take("0000OOOO", 'p').why(), "unknown");
    // A device bound elsewhere with another secret takes nothing, and the code stays good.
    ASSERT_TRUE(get(bob, 'q').ok());
    const std::string fresh = make(alice, 'a').json["code"];
    auto impostor = post("/transfer.php", {{"type", "take"}, {"code", fresh}, {"device", device_of('q')},
                                           {"secret", secret_of('r')}});
    EXPECT_EQ(impostor.why(), "refused");
    EXPECT_TRUE(take(fresh, 'q').ok());  // its own secret: it moves to alice
    EXPECT_EQ(take(fresh, 'q').json["userid"], alice);
}

TEST_P(copies, a_recovery_code_binds_a_new_device_once_and_a_new_one_replaces_it) {
    ASSERT_TRUE(get(alice, 'a').ok());
    const auto m = make(alice, 'a', "recovery_make");
    ASSERT_TRUE(m.ok());
    const std::string code = m.json["code"];
    ASSERT_EQ(code.size(), 19u);
    for (std::size_t i : {4u, 9u, 14u}) EXPECT_EQ(code[i], '-') << code;
    EXPECT_FALSE(m.json.contains("expires"));
    // A recovery code is not a transfer code.
    EXPECT_EQ(take(code, 'n').why(), "unknown");
    // Long-lived: a year on it still works, and then it is used up.
    clock_ += 365LL * 86400;
    auto r = take(code, 'n', "recover");
    ASSERT_TRUE(r.ok()) << r.json.dump();
    EXPECT_EQ(r.json["userid"], alice);
    EXPECT_EQ(r.json["generation"], 0);
    EXPECT_FALSE(r.json.contains("save"));
    EXPECT_EQ(take(code, 'o', "recover").why(), "used");
    // The new device makes the next one, which replaces any unused one.
    const std::string older = make(alice, 'n', "recovery_make").json["code"];
    const std::string newer = make(alice, 'n', "recovery_make").json["code"];
    EXPECT_EQ(take(older, 'o', "recover").why(), "unknown");
    EXPECT_TRUE(take(newer, 'o', "recover").ok());
}

TEST_P(copies, guessing_codes_is_limited_per_address_and_overall) {
    server_settings s;
    s.code_guesses = 3;
    s.code_guesses_total = 5;
    std::string unused;
    s.trusted_proxies.parse("127.0.0.1", unused);
    start(s);
    ASSERT_TRUE(get(alice, 'a').ok());
    const std::string code = make(alice, 'a').json["code"];
    auto from = [](const char* address) { return httplib::Headers{{"X-Forwarded-For", address}}; };
    for (int i = 0; i < 3; ++i) EXPECT_EQ(take("AAAAAAAA", 'n', "take", from("192.0.2.1")).why(), "unknown");
    // The fourth try from the same address is limited, even with the right code.
    EXPECT_EQ(take(code, 'n', "take", from("192.0.2.1")).why(), "limited");
    EXPECT_EQ(take("AAAAAAAA", 'n', "take", from("192.0.2.2")).why(), "unknown");
    EXPECT_EQ(take("AAAAAAAA", 'n', "take", from("192.0.2.3")).why(), "unknown");
    // All clients together have made five: a sixth address is limited too, and the code is untouched.
    EXPECT_EQ(take(code, 'n', "recover", from("192.0.2.4")).why(), "limited");
    EXPECT_EQ(take(code, 'n', "take", from("192.0.2.4")).why(), "limited");
    start();
    EXPECT_TRUE(take(code, 'n').ok());
}

TEST_P(copies, the_operator_lists_a_players_copies_and_puts_one_back) {
    player_profile p;
    p.userid = alice;
    ASSERT_TRUE(storage_->register_player("Alice", p, clock_));
    ASSERT_TRUE(get(alice, 'a').ok());
    for (int g = 0; g < 3; ++g) {
        clock_ += 60;
        ASSERT_TRUE(put(alice, 'a', g, sealed_save(alice, 1000 * (g + 1), 5 + g)).ok());
    }
    std::string said;
    ASSERT_EQ(operator_command({"saves", "Alice"}, &said), 0) << said;
    std::istringstream lines(said);
    std::string header, newest, middle;
    std::getline(lines, header);
    std::getline(lines, newest);
    std::getline(lines, middle);
    EXPECT_EQ(header, "number\tgeneration\tat\tdevice\tbytes\tlevel\tcoins\tgems\trestored");
    EXPECT_EQ(newest.rfind("1\t3\t2023-11-14 22:16:20\t" + device_of('a') + "\t", 0), 0u) << newest;
    EXPECT_NE(newest.find("\t7\t3000\t100\tno"), std::string::npos) << newest;
    EXPECT_NE(middle.find("\t6\t2000\t100\tno"), std::string::npos) << middle;

    // Copy 2 (generation 2) back as generation 4, by user id; the game finds it marked restored.
    ASSERT_EQ(operator_command({"restore", alice, "2"}, &said), 0) << said;
    auto r = get(alice, 'a');
    EXPECT_EQ(r.json["generation"], 4);
    EXPECT_EQ(r.json["restored"], 1);
    EXPECT_EQ(r.json["save"], sealed_save(alice, 2000, 6));
    ASSERT_EQ(operator_command({"saves", alice}, &said), 0);
    EXPECT_NE(said.find("\n1\t4\t"), std::string::npos) << said;
    EXPECT_NE(said.find("\t6\t2000\t100\tyes\n"), std::string::npos) << said;
    // The next upload on it is an ordinary copy again.
    ASSERT_TRUE(put(alice, 'a', 4, sealed_save(alice, 2100, 6)).ok());
    EXPECT_EQ(get(alice, 'a').json["restored"], 0);

    EXPECT_EQ(operator_command({"restore", alice, "9"}, &said), 1) << said;
    EXPECT_EQ(operator_command({"restore", alice, "x"}), 2);
    EXPECT_EQ(operator_command({"saves", "Nobody"}, &said), 1);
    EXPECT_NE(said.find("no player is registered as Nobody"), std::string::npos);
    EXPECT_EQ(operator_command({"saves"}), 2);
}

INSTANTIATE_TEST_SUITE_P(engines, copies, ::testing::Values("sqlite", "postgresql"));

// The sources, as this file lies in them (tests/server/).
std::filesystem::path source_dir() { return std::filesystem::path(__FILE__).parent_path().parent_path().parent_path(); }

std::string slurp(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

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

// The shipped nginx site in front of the server: /save.php takes a copy near the limit, and refuses
// more with 413 before the server sees it; /transfer.php stays small.
class copies_front : public copies {};

TEST_P(copies_front, behind_the_shipped_nginx_a_save_goes_up_and_the_other_bodies_stay_small) {
    const std::string nginx = "/usr/sbin/nginx";
    if (::access(nginx.c_str(), X_OK) != 0) GTEST_SKIP() << "nginx is not installed (scripts/install-deps installs it)";
    server_settings s;
    std::string unused;
    s.trusted_proxies.parse("127.0.0.1", unused);
    start(s);
    ASSERT_TRUE(get(alice, 'a').ok());

    // The shipped site over plain HTTP on a port of the test's (the body limits stand in its
    // locations, whatever the transport), inside Debian's own nginx.conf with its paths moved here.
    namespace fs = std::filesystem;
    const fs::path ngx = dir_ / "nginx";
    fs::create_directories(ngx / "logs");
    fs::create_directories(ngx / "temp");
    fs::create_directories(ngx / "site");
    fs::create_symlink("/usr/lib/nginx/modules", ngx / "modules");
    const int port = free_port(), redirect_port = free_port();
    std::string site = slurp(source_dir() / "deploy" / "nginx-kelvaro.conf");
    const std::pair<std::string, std::string> edits[] = {
        {R"(127\.0\.0\.1:8408)", "127.0.0.1:" + std::to_string(port_)},
        {R"([^\n]*127\.0\.0\.1:8409[^\n]*\n)", ""},
        {R"([^\n]*listen \[::\][^\n]*\n)", ""},
        {R"(listen 443 ssl http2;)", "listen 127.0.0.1:" + std::to_string(port) + ";"},
        {R"(listen 80;)", "listen 127.0.0.1:" + std::to_string(redirect_port) + ";"},
        {R"([^\n]*ssl_[^\n]*\n)", ""},
        {R"(root /usr/share/kelvaro-web;)", "root " + (ngx / "site").string() + ";"},
    };
    for (const auto& [from, to] : edits) {
        const std::string before = site;
        site = std::regex_replace(site, std::regex(from), to);
        ASSERT_NE(site, before) << "the shipped site no longer holds " << from;
    }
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
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        const int out = ::open((ngx / "nginx.out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(out, 1);
        ::dup2(out, 2);
        if (::getuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0)) _exit(126);
        ::execl(nginx.c_str(), nginx.c_str(), "-p", ngx.c_str(), "-c", (ngx / "nginx.conf").c_str(), "-e",
                (ngx / "logs" / "error.log").c_str(), "-g", "daemon off;", static_cast<char*>(nullptr));
        _exit(127);
    }
    struct stopper {
        pid_t pid;
        ~stopper() {
            ::kill(pid, SIGQUIT);
            int status = 0;
            ::waitpid(pid, &status, 0);
        }
    } stop_nginx{pid};
    httplib::Client front("127.0.0.1", port);
    front.set_tcp_nodelay(true);
    bool up = false;
    for (int i = 0; i < 200 && !up; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
        up = static_cast<bool>(front.Get("/time.php"));
    }
    ASSERT_TRUE(up) << slurp(ngx / "nginx.out") << slurp(ngx / "logs" / "error.log");

    auto front_post = [&](const std::string& path, const std::string& body) {
        auto r = front.Post(path.c_str(), body, "application/x-www-form-urlencoded");
        answer a;
        if (!r) return a;
        a.status = r->status;
        a.json = nlohmann::json::parse(r->body, nullptr, false);
        return a;
    };
    auto put_body = [](const std::string& text) {
        return form_body({{"type", "put"}, {"userid", alice}, {"device", device_of('a')}, {"secret", secret_of('a')},
                          {"base", "0"}, {"save", text}});
    };
    // A save near the limit (its form a little under 64 KiB) goes up through nginx.
    const std::string big = sealed_save(alice, 7, 3, "", game_key, std::string(60 * 1024, 'x'));
    ASSERT_LT(put_body(big).size(), static_cast<std::size_t>(save_body_max));
    const auto stored = front_post("/save.php", put_body(big));
    EXPECT_TRUE(stored.ok()) << stored.status << " " << stored.json.dump() << slurp(ngx / "logs" / "error.log");
    // Beyond it nginx refuses, and the server holds the one copy.
    EXPECT_EQ(front_post("/save.php", put_body(std::string(save_body_max, 'x'))).status, 413);
    EXPECT_EQ(held(alice).size(), 1u);
    // The codes' route, as every other, takes no more than 1 KiB.
    EXPECT_TRUE(front_post("/transfer.php", form_body({{"type", "make"}, {"userid", alice}, {"device", device_of('a')},
                                                        {"secret", secret_of('a')}}))
                    .ok());
    EXPECT_EQ(front_post("/transfer.php", "type=take&code=" + std::string(2048, 'A')).status, 413);
}

INSTANTIATE_TEST_SUITE_P(sqlite, copies_front, ::testing::Values("sqlite"));

// The program itself, killed with SIGKILL in the middle of a stream of uploads: every copy it
// acknowledged is in the database afterwards, as it was sent.
class copies_program : public ::testing::TestWithParam<const char*> {};

TEST_P(copies_program, a_kill_during_uploads_loses_no_acknowledged_copy) {
    const auto dir = std::filesystem::temp_directory_path() / ("kelvaro_copies_kill_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    struct cleanup {
        std::filesystem::path d;
        ~cleanup() {
            std::error_code ec;
            std::filesystem::remove_all(d, ec);
        }
    } gone{dir};
    std::string why;
    const std::string db = live_database(GetParam(), dir, why);
    if (db.empty()) GTEST_SKIP() << "skipped: no PostgreSQL to test against: " << why;
    const std::string settings = (dir / "server.ini").string();
    {
        std::ofstream f(settings);
        f << "[signature]\nmycode = abcdefghijklmnopqrstuvw\n[saves]\nsave_key = " << game_key << "\n";
    }
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::dup2(fds[1], 1);
        ::close(fds[0]);
        ::execl(KELVARO_SERVER_EXE, KELVARO_SERVER_EXE, "--port", "0", "--db", db.c_str(), "--settings",
                settings.c_str(), "--rate", "0", "--access-log", "off", static_cast<char*>(nullptr));
        _exit(127);
    }
    ::close(fds[1]);
    FILE* out = ::fdopen(fds[0], "r");
    char line[256] = {};
    ASSERT_TRUE(std::fgets(line, sizeof line, out));
    const char* colon = std::strrchr(line, ':');
    ASSERT_TRUE(colon) << line;
    const int port = std::atoi(colon + 1);

    // Each client uploads ten generations of one player after another, each player with a device of its
    // own, and notes what was acknowledged.
    struct acked {
        std::string userid, text;
        long long generation;
    };
    std::mutex mutex;
    std::vector<acked> acknowledged;
    std::atomic<int> count{0};
    std::vector<std::thread> clients;
    for (int t = 0; t < 8; ++t)
        clients.emplace_back([&, t] {
            httplib::Client http("127.0.0.1", port);
            http.set_connection_timeout(1);
            http.set_read_timeout(2);
            for (int k = 0;; ++k) {
                char id[32];
                std::snprintf(id, sizeof id, "17000000%02d%06d", t % 100, k % 1000000);
                const std::string userid = id, device = std::string(16, 'd') + userid,
                                  secret = std::string(16, 'e') + userid;
                for (long long base = 0; base < 10; ++base) {
                    const std::string text = sealed_save(userid, 100 * base + t);
                    const std::string body = form_body({{"type", "put"}, {"userid", userid}, {"device", device},
                                                        {"secret", secret}, {"base", std::to_string(base)},
                                                        {"save", text}});
                    auto r = http.Post("/save.php", body, "application/x-www-form-urlencoded");
                    if (!r) return;  // the server is gone
                    const auto j = nlohmann::json::parse(r->body, nullptr, false);
                    if (r->status != 200 || !j.is_object() || j.value("ok", 0) != 1) return;
                    std::lock_guard<std::mutex> lock(mutex);
                    acknowledged.push_back({userid, text, j["generation"].get<long long>()});
                    ++count;
                }
            }
        });
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (count < 300 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(::kill(pid, SIGKILL), 0);
    for (auto& c : clients) c.join();
    int status = 0;
    ::waitpid(pid, &status, 0);
    std::fclose(out);
    ASSERT_TRUE(WIFSIGNALED(status));

    storage_options so;
    so.path = db;
    std::string error;
    auto st = server_storage::open(so, error);
    ASSERT_TRUE(st) << error;
    int missing = 0;
    for (const auto& a : acknowledged) {
        const auto held = st->save_copies(a.userid, save_copies_kept);
        ASSERT_TRUE(held);
        bool found = false;
        for (const auto& c : *held) found = found || (c.generation == a.generation && c.text == a.text);
        missing += !found;
    }
    EXPECT_GE(acknowledged.size(), 300u);
    EXPECT_EQ(missing, 0) << "of " << acknowledged.size();
}

INSTANTIATE_TEST_SUITE_P(engines, copies_program, ::testing::Values("sqlite", "postgresql"));

}  // namespace
