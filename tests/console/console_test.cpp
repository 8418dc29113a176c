// The console against a live game server on both engines, spoken to as a browser and as an attacker
// would: the login's limits, the session and form token behind every change, what players wrote shown as
// text, moderation seen by the game's next board, and a prize for a player without a name paid at login.
#include <gtest/gtest.h>
#include <httplib.h>
#include <openssl/sha.h>
#include <sqlite3.h>

#include <atomic>
#include <regex>
#include <sstream>

#include "server/console/commands.h"
#include "server/console/console.h"
#include "server/console/page.h"
#include "tests/server/live_server.h"

namespace {

// today() sends this password as a literal form body with plus signs for the spaces, so the two
// must change together.
const char* const good_password = "a long enough password";

// A status of 0 means that no reply came at all, since send() then returns the struct as it was
// made. cookie is the bare session value, ready to be passed to send() again, while cookie_header
// keeps the whole Set-Cookie line for checks of its attributes.
struct answer {
    int status = 0;
    std::string body, location, cookie, cookie_header;
};

// Only the values are escaped, so keys must be plain words. The pairs name, sara and reason, a&b
// become name=sara&reason=a%26b.
std::string form_encode(const std::vector<std::pair<std::string, std::string>>& fields) {
    std::string out;
    for (const auto& [k, v] : fields) {
        if (!out.empty()) out += '&';
        out += k + "=" + httplib::detail::encode_query_param(v);
    }
    return out;
}

// The value of the first hidden form token after the marker in a page.
std::string token_after(const std::string& page, const std::string& marker) {
    // The search starts at the marker because a page may carry several forms, each with its own
    // hidden token. An absent marker gives an empty string, as does a marker with no token after
    // it.
    const auto at = page.find(marker);
    if (at == std::string::npos) return "";
    static const std::regex token("name=\"form\" value=\"([0-9a-f]+\\.[0-9a-f]+)\"");
    std::smatch m;
    // The rest of the page needs a name of its own: the match holds iterators into this string,
    // and regex_search does not accept a temporary together with a match object. str() copies the
    // group out before the string goes.
    const std::string rest = page.substr(at);
    return std::regex_search(rest, m, token) ? m[1].str() : "";
}

// Each test runs once per database engine, with a game server and a console on their own threads
// over one database and one settable clock. Tests speak HTTP to both, and reach into storage_ and
// store_ directly to prepare data or to check what was written.
class console_test : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        // The engine and the process id are in the name, so that runs side by side do not share a
        // directory.
        dir_ = std::filesystem::temp_directory_path() /
               ("kelvaro_console_" + std::string(GetParam()) + "_" + std::to_string(::getpid()));
        // An earlier process with the same id may have left its files here, and old rows would
        // upset the exact counts the tests expect.
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
        std::string why;
        db_ = live_database(GetParam(), dir_, why);
        // An empty name means this engine cannot be used here, and the reason goes into the skip
        // message. TearDown still runs after a skip, with the servers unset and the threads not
        // started, which is why it checks for them.
        if (db_.empty()) GTEST_SKIP() << why;
        storage_options so;
        so.path = db_;
        std::string error;
        storage_ = server_storage::open(so, error);
        ASSERT_TRUE(storage_) << error;
        store_ = console_store::open(db_, 5000, error);
        ASSERT_TRUE(store_) << error;
        server_settings s;
        // Port 0 lets the system choose a free port. The real number comes back from bind(), and
        // the helpers connect to that.
        s.port = 0;
        s.rate = 0;
        s.coding = live_key;
        s.console_port = 0;
        // The tests connect from loopback, so their own X-Forwarded headers are believed. The
        // secure cookie test depends on this.
        s.trusted_proxies = loopback_addresses();  // as behind the nginx front
        // Both servers read the same clock_, so one addition in a test moves the time for logins,
        // sessions and the game together.
        game_ = std::make_unique<game_server>(s, *storage_, [this] { return clock_.load(); });
        game_port_ = game_->bind();
        game_thread_ = std::thread([this] { game_->run(); });
        // The null pointer stands where counted_server passes its traffic writer, as these tests
        // record no traffic.
        console_ = std::make_unique<console_server>(s, *storage_, *store_, nullptr, [this] { return clock_.load(); });
        port_ = console_->bind();
        ASSERT_GT(port_, 0);
        // The flag is set after run() has returned, and TearDown repeats its stop until it sees
        // it.
        console_thread_ = std::thread([this] {
            console_->run();
            console_done_ = true;
        });
        while (!console_->running() || !game_->running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // Adding an operator writes an audit row, so each test begins with two rows in the log.
        // The test of refused forms counts on exactly that number.
        add_operator("sara");
        add_operator("omid");
    }
    void TearDown() override {
        if (console_) {
            // stop() is repeated every 5 ms until the thread reports that run() has returned, so
            // the join below has almost nothing left to wait for.
            while (!console_done_) {
                console_->stop();
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            console_thread_.join();
        }
        if (game_) game_->stop();
        // A thread that was not started is not joinable, and joining it would throw. This is the
        // case after a skipped SetUp.
        if (game_thread_.joinable()) game_thread_.join();
        // The servers were built on references to store_ and storage_, so they are destroyed
        // before them. The directory goes last, when the database in it is closed.
        console_.reset();
        game_.reset();
        store_.reset();
        storage_.reset();
        std::filesystem::remove_all(dir_);
    }

    // The command reads the password as a line from its input stream, so a string stream plays the
    // keyboard. The assertion leaves only this helper, not the test that called it.
    void add_operator(const std::string& name) {
        std::istringstream in(std::string(good_password) + "\n");
        std::ostringstream out, err;
        ASSERT_EQ(run_console_command({"operator", "add", name}, *store_, in, out, err), 0) << err.str();
    }

    // Every call makes a new client, so no cookie or connection passes from one request to the
    // next, and a session is present only when the caller hands it in. The client does not follow
    // redirects by default, which lets tests see the 303 itself. Any method other than GET is sent
    // as a form POST.
    answer send(const std::string& method, const std::string& path, const std::string& cookie,
                const std::string& body = "", httplib::Headers headers = {}) {
        httplib::Client c("127.0.0.1", port_);
        if (!cookie.empty()) headers.emplace("Cookie", "kelvaro_console=" + cookie);
        auto r = method == "GET" ? c.Get(path.c_str(), headers)
                                 : c.Post(path.c_str(), headers, body, "application/x-www-form-urlencoded");
        answer a;
        if (!r) return a;
        a.status = r->status;
        a.body = r->body;
        a.location = r->get_header_value("Location");
        const std::string set = r->get_header_value("Set-Cookie");
        // With "kelvaro_console=abc; HttpOnly" the equals sign is at 15 and the semicolon at 19,
        // so three characters from 16 are taken: abc. Without a Set-Cookie header the string is
        // empty, no equals sign is found, and the cookie stays empty.
        const auto eq = set.find('='), semi = set.find(';');
        if (eq != std::string::npos) a.cookie = set.substr(eq + 1, semi - eq - 1);
        a.cookie_header = set;
        return a;
    }
    answer login(const std::string& name, const std::string& password) {
        return send("POST", "/console/login", "", form_encode({{"name", name}, {"password", password}}));
    }
    // A successful login answers with a redirect, hence 303. Each call opens a further session,
    // even for the same name. A failed login marks the test as failed but still returns, with an
    // empty cookie.
    std::string session(const std::string& name = "sara") {
        const answer a = login(name, good_password);
        EXPECT_EQ(a.status, 303) << a.body;
        return a.cookie;
    }
    // The outcome is folded into one string so that a test can compare it directly: the body on a
    // 200, else the status in words, or "no answer". Paths are given without their leading slash.
    std::string game(const std::string& path) const {
        httplib::Client c("127.0.0.1", game_port_);
        auto r = c.Get(("/" + path).c_str());
        if (!r) return "no answer";
        return r->status == 200 ? r->body : "status " + std::to_string(r->status);
    }
    // Writes straight to the storage and not through the game's HTTP routes. A score of 0 leaves
    // the player without a set_score call, and a set_score that fails or returns no value fails
    // the assertion.
    void register_player(const std::string& name, const std::string& userid, long long score,
                         player_profile p = {}) {
        p.userid = userid;
        ASSERT_EQ(storage_->register_player(name, p, clock_), register_result::registered);
        if (score > 0) ASSERT_TRUE(storage_->set_score(name, score, p, clock_).value_or(false));
    }
    // Slot 0 of pending holds the coins. The result -1 means the player is not in the list or the
    // list could not be read, which keeps it apart from a listed player with nothing pending, who
    // gives 0.
    long long pending_coins(const std::string& name) {
        for (const auto& p : storage_->players().value_or(std::vector<player_listing>{}))
            if (p.name == name) return p.pending[0];
        return -1;
    }
    // A failed read counts as 0 rows, so it cannot pass for the two rows that SetUp leaves.
    std::size_t audit_rows() { return store_->audit_log(1000, 1LL << 62).value_or(std::vector<audit_row>{}).size(); }

    std::filesystem::path dir_;
    std::string db_;
    // Atomic because the server threads read it while a test moves it on. It counts seconds.
    std::atomic<long long> clock_{1800000000};
    std::unique_ptr<server_storage> storage_;
    std::unique_ptr<console_store> store_;
    std::unique_ptr<game_server> game_;
    std::unique_ptr<console_server> console_;
    std::thread game_thread_, console_thread_;
    std::atomic<bool> console_done_{false};
    int port_ = 0, game_port_ = 0;
};

// Three rules are checked in turn: pages redirect to the login without a session, an unknown name
// and a wrong password give the same reply, and repeated wrong passwords lock both the name and
// the address.
TEST_P(console_test, the_login_says_the_same_for_either_mistake_and_fifty_wrong_passwords_lock_it_while_players_are_served) {
    // Nothing but the login page without a session.
    for (const char* path : {"/console/", "/console/players?q=a", "/console/board", "/console/audit"}) {
        const answer a = send("GET", path, "");
        EXPECT_EQ(a.status, 303) << path;
        EXPECT_EQ(a.location, "/console/login") << path;
    }
    const answer unknown = login("nobody", good_password);
    const answer wrong = login("omid", "not the password");
    EXPECT_EQ(unknown.status, 401);
    EXPECT_EQ(wrong.status, 401);
    // The whole bodies are compared, so the page cannot tell a visitor whether a name exists.
    EXPECT_EQ(unknown.body, wrong.body);
    EXPECT_NE(unknown.body.find("نام یا گذرواژه درست نیست"), std::string::npos);

    int refused = 0, locked = 0;
    for (int i = 0; i < 50; ++i) {
        const answer a = login("sara", "guess " + std::to_string(i));
        // Each comparison adds 1 or 0. Of the fifty guesses ten are answered 401 and the other
        // forty 429, and the sum check shows that no other status came back.
        refused += a.status == 401;
        locked += a.status == 429;
        EXPECT_TRUE(a.cookie.empty());
    }
    EXPECT_EQ(refused + locked, 50);
    EXPECT_EQ(refused, 10);
    // The name is locked even with its right password, and the address for every name.
    EXPECT_EQ(login("sara", good_password).status, 429);
    // omid has a single wrong password, far fewer than the ten that sara was allowed, so this 429
    // comes from the address that all these logins share.
    EXPECT_EQ(login("omid", good_password).status, 429);
    EXPECT_EQ(game("time.php").size(), 10u);
    // A quarter of an hour later both may try again.
    clock_ += 16 * 60;
    // The clock went forward 960 seconds, a minute beyond the 900 of a quarter of an hour, and
    // sara's right password is accepted again.
    EXPECT_EQ(login("sara", good_password).status, 303);
}

// One unused token goes through all the refused requests first, then through one good request,
// then through a repeat. The good request can succeed only if none of the refusals has used the
// token up.
TEST_P(console_test, a_change_needs_a_live_session_a_form_of_this_console_and_a_token_used_once) {
    register_player("ali", "1000000000000001", 0);
    const std::string cookie = session();
    const std::string page = send("GET", "/console/player?id=ali", cookie).body;
    auto grant = [](const std::string& token, const std::string& reason = "lost coins") {
        return form_encode({{"form", token}, {"target", "ali"}, {"kind", "coins"}, {"amount", "3000"}, {"reason", reason}});
    };
    const std::string token = token_after(page, "id=\"grant\"");
    ASSERT_FALSE(token.empty());
    // This token is genuine and unused, but it was issued to omid's session. It is later sent with
    // sara's cookie to show that a token belongs to its session.
    const std::string other_session = session("omid");
    const std::string other_token = token_after(send("GET", "/console/player?id=ali", other_session).body, "id=\"grant\"");
    // A second session for sara, so that logging out here leaves the first one, held in cookie,
    // alive for the rest of the test.
    const std::string logged_out = session();
    const std::string logout_token = token_after(send("GET", "/console/", logged_out).body, "/console/logout");
    ASSERT_EQ(send("POST", "/console/logout", logged_out, form_encode({{"form", logout_token}})).status, 303);

    struct hostile {
        const char* what;
        std::string cookie, body;
        httplib::Headers headers;
        int status;
    };
    // Each row is wrong in one respect, so its status can be traced to one check. The last row has
    // a good session and token and no Origin header, yet gets 400 and not 403: a request without
    // that header passes the origin check, and the length of the reason is judged separately.
    const std::vector<hostile> cases = {
        {"no session", "", grant(token), {}, 403},
        {"a guessed session", std::string(64, 'a'), grant(token), {}, 403},
        {"a logged-out session", logged_out, grant(token), {}, 403},
        {"another site's form", cookie, grant(token), {{"Origin", "http://evil.example"}}, 403},
        {"a cross-site fetch", cookie, grant(token), {{"Sec-Fetch-Site", "cross-site"}}, 403},
        {"no form token", cookie, form_encode({{"target", "ali"}, {"kind", "coins"}, {"amount", "3000"}, {"reason", "x"}}), {}, 403},
        {"another session's token", cookie, grant(other_token), {}, 403},
        {"a forged token", cookie, grant(token.substr(0, 33) + std::string(64, '0')), {}, 403},
        {"a too-long reason", cookie, grant(token, std::string(501, 'r')), {}, 400},
    };
    for (const auto& c : cases) {
        const answer a = send("POST", "/console/grant", c.cookie, c.body, c.headers);
        EXPECT_EQ(a.status, c.status) << c.what;
        // The phrase is Persian for "nothing was changed", and every refusal has to show it,
        // whatever its status.
        EXPECT_NE(a.body.find("هیچ چیزی تغییر نکرد"), std::string::npos) << c.what;
    }
    EXPECT_EQ(pending_coins("ali"), 0);
    // Logins, the logout and the refused forms therefore leave no audit rows.
    EXPECT_EQ(audit_rows(), 2u);  // the two operators added, and no more

    // The console's own address with its port is accepted as an Origin, in contrast to the foreign
    // one above.
    const answer ok = send("POST", "/console/grant", cookie, grant(token), {{"Origin", "http://127.0.0.1:" + std::to_string(port_)}});
    EXPECT_EQ(ok.status, 200) << ok.body;
    EXPECT_EQ(pending_coins("ali"), 3000);
    // The same form again is a replay.
    const answer replay = send("POST", "/console/grant", cookie, grant(token));
    // The session is still good, so the 403 is due to the token, which the grant above used up.
    // The coins stay at 3000 and do not become 6000.
    EXPECT_EQ(replay.status, 403);
    EXPECT_EQ(pending_coins("ali"), 3000);
    // The log comes newest first, so a limit of 1 gives the row of the grant just made.
    const auto log = store_->audit_log(1, 1LL << 62);
    ASSERT_TRUE(log && log->size() == 1);
    EXPECT_EQ((*log)[0].who, "sara");
    EXPECT_EQ((*log)[0].action, "grant");
    EXPECT_EQ((*log)[0].target, "ali");
    EXPECT_EQ((*log)[0].detail, "3000 coins");
    EXPECT_EQ((*log)[0].reason, "lost coins");
}

// The cookie's attributes are read from the raw header, then the first session is followed while
// the clock moves. The second login, with the forwarded headers, opens its own session and leaves
// the first one alone.
TEST_P(console_test, sessions_end_at_logout_and_after_idle_time_and_their_cookie_is_strict) {
    const answer a = login("sara", good_password);
    EXPECT_NE(a.cookie_header.find("HttpOnly"), std::string::npos);
    EXPECT_NE(a.cookie_header.find("SameSite=Strict"), std::string::npos);
    EXPECT_EQ(a.cookie_header.find("Secure"), std::string::npos);  // plain HTTP on loopback
    // Through the trusted front that says the browser spoke HTTPS, the cookie is Secure.
    const answer tls = send("POST", "/console/login", "", form_encode({{"name", "sara"}, {"password", good_password}}),
                            {{"X-Forwarded-Proto", "https"}, {"X-Forwarded-For", "203.0.113.7"}});
    EXPECT_EQ(tls.status, 303);
    EXPECT_NE(tls.cookie_header.find("; Secure"), std::string::npos) << tls.cookie_header;
    EXPECT_EQ(send("GET", "/console/", a.cookie).status, 200);
    clock_ += 1000;
    EXPECT_EQ(send("GET", "/console/", a.cookie).status, 200);  // seen again: the idle time starts over
    // The session was last seen at 1000 seconds, and this step is one second more than half an
    // hour after that.
    clock_ += 1801;
    EXPECT_EQ(send("GET", "/console/", a.cookie).status, 303);
    // Asked a second time, because the refused request must not bring the session back to life.
    EXPECT_EQ(send("GET", "/console/", a.cookie).status, 303);
}

// The profile holds markup, an attribute break and a piece of SQL. The page must show the first
// two escaped, and the search must treat its input as plain characters.
TEST_P(console_test, what_players_wrote_is_shown_as_text_and_search_is_never_sql) {
    player_profile p;
    p.fullname = "<script>alert(1)</script>";
    p.city = "\"><img src=x onerror=alert(2)>";
    p.presenter = "' OR 1=1 --";
    register_player("mina", "1000000000000002", 0, p);
    register_player("reza", "1000000000000003", 0);
    const std::string cookie = session();
    const std::string page = send("GET", "/console/player?id=mina", cookie).body;
    EXPECT_EQ(page.find("<script>"), std::string::npos);
    EXPECT_EQ(page.find("<img"), std::string::npos);
    EXPECT_NE(page.find("&lt;script&gt;alert(1)&lt;/script&gt;"), std::string::npos);
    EXPECT_NE(page.find("&quot;&gt;&lt;img src=x onerror=alert(2)&gt;"), std::string::npos);

    // As SQL patterns, % would list both players and _ina would find mina, yet as plain text they
    // match neither. MI finds mina, so part of a name is enough and case does not matter, and a
    // full user id finds its player.
    const std::vector<std::pair<std::string, std::vector<std::string>>> searches = {
        {"' OR 1=1 --", {}},
        {"%", {}},
        {"_ina", {}},
        {"MI", {"mina"}},
        {"1000000000000003", {"reza"}},
    };
    for (const auto& [q, names] : searches) {
        const std::string found = send("GET", "/console/players?q=" + httplib::detail::encode_query_param(q), cookie).body;
        // Both names are looked for on every result page, so a player listed wrongly fails the
        // test just as one left out does.
        for (const char* n : {"mina", "reza"}) {
            const bool listed = found.find(std::string("id=") + n + "\">") != std::string::npos;
            EXPECT_EQ(listed, std::find(names.begin(), names.end(), n) != names.end()) << q << " " << n;
        }
    }
    // A search text of 65 characters is refused outright with 400.
    EXPECT_EQ(send("GET", "/console/players?q=" + std::string(65, 'a'), cookie).status, 400);
    EXPECT_EQ(storage_->players()->size(), 2u);
}

// The ban goes through the console and is then looked for in the game server's reply, in the audit
// page and, for SQLite, in the database itself.
TEST_P(console_test, a_ban_from_the_board_page_is_seen_by_the_next_high_score_and_kept_in_the_audit_log) {
    register_player("honest", "1000000000000004", 5);
    register_player("forger", "1000000000000005", 21);
    EXPECT_NE(game("server.php?type=high_score").find("forger"), std::string::npos);
    const std::string cookie = session();
    const std::string board = send("GET", "/console/board", cookie).body;
    // Every player on the board has a form, so the marker is the field that holds this player's
    // name, and the token found is the next one after it.
    const std::string token = token_after(board, "value=\"forger\"");
    ASSERT_FALSE(token.empty());
    const answer a = send("POST", "/console/moderate", cookie,
                          form_encode({{"form", token}, {"name", "forger"}, {"action", "ban"}, {"reason", "forged score"}}));
    EXPECT_EQ(a.status, 200) << a.body;
    // The clock has not moved since the ban, so the new board cannot be the result of some waiting
    // time running out.
    const std::string top = game("server.php?type=high_score");
    EXPECT_EQ(top.find("forger"), std::string::npos) << top;
    EXPECT_NE(top.find("honest"), std::string::npos);
    const std::string audit = send("GET", "/console/audit", cookie).body;
    EXPECT_NE(audit.find("forged score"), std::string::npos);
    EXPECT_NE(audit.find(">ban<"), std::string::npos);
    // For SQLite db_ can be opened as a file, which goes round console_store. The database itself
    // has to refuse both changes to the audit log.
    if (std::string(GetParam()) == "sqlite") {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(db_.c_str(), &db), SQLITE_OK);
        for (const char* change : {"UPDATE audit_log SET reason = 'nothing'", "DELETE FROM audit_log"})
            EXPECT_NE(sqlite3_exec(db, change, nullptr, nullptr, nullptr), SQLITE_OK) << change;
        sqlite3_close(db);
    }
}

// A player who never registered a name: the console's prize by user id is collected once, by the
// device that proves the user id, with the prize requests' empty name.
TEST_P(console_test, a_prize_by_user_id_for_a_player_without_a_name_is_paid_once_to_its_device) {
    const std::string userid = "1000000000000006";
    // This makes the user id known to the game without giving it a name, the state the rest of the
    // test is about.
    ASSERT_EQ(game("newlogin.php?dvice=" + userid), "1");
    const std::string mine = "&device=" + std::string(32, 'a') + "&secret=" + std::string(32, 'b');
    const std::string other = "&device=" + std::string(32, 'c') + "&secret=" + std::string(32, 'd');
    EXPECT_EQ(game("reward.php?name=&userid=" + userid + mine), "0");  // binds the device, nothing held yet
    const std::string cookie = session();
    const std::string page = send("GET", "/console/player?id=" + userid, cookie).body;
    const std::string token = token_after(page, "id=\"grant\"");
    ASSERT_FALSE(token.empty()) << page;
    const answer a = send("POST", "/console/grant", cookie,
                          form_encode({{"form", token}, {"target", userid}, {"kind", "coins"}, {"amount", "3000"},
                                       {"reason", "never registered"}}));
    EXPECT_EQ(a.status, 200) << a.body;
    // The prize is waiting by now, but another device asking with the same user id is told 0.
    EXPECT_EQ(game("reward.php?name=&userid=" + userid + other), "0");
    // The %23 is an escaped # sign, since a bare one would start a URL fragment. The name sent is
    // therefore # followed by the user id.
    EXPECT_NE(game("reward.php?name=%23" + userid + "&userid=" + userid + mine), "3000");  // not by its key as a name
    // reward.php tells the amount and update.php settles it. After that the same question gives 0,
    // so the order of these three requests matters.
    EXPECT_EQ(game("reward.php?name=&userid=" + userid + mine), "3000");
    EXPECT_EQ(game("update.php?name=&userid=" + userid + mine), "1");
    EXPECT_EQ(game("reward.php?name=&userid=" + userid + mine), "0");
    // The phrase is Persian for "next login", and it is looked for on the page opened by user id,
    // as this player has no name.
    EXPECT_NE(send("GET", "/console/player?id=" + userid, cookie).body.find("ورود بعدی"), std::string::npos);
}

TEST_P(console_test, an_older_save_copy_is_restored_as_the_newest_from_the_players_page) {
    const std::string userid = "1000000000000007";
    register_player("nasim", userid, 0);
    const std::string device(32, 'a');
    // The third argument is the newest generation before the save: 0 for the first copy, which
    // becomes generation 1, and 1 for the second, which becomes generation 2.
    ASSERT_TRUE(storage_->put_save(userid, device, 0, "[global]\nlevel = 3\n", clock_));
    ASSERT_TRUE(storage_->put_save(userid, device, 1, "[global]\nlevel = 1\n", clock_ + 60));
    const std::string cookie = session();
    const std::string page = send("GET", "/console/player?id=nasim", cookie).body;
    // The newest copy has no restore form; the older one has.
    EXPECT_EQ(token_after(page, "name=\"generation\" value=\"2\""), "");
    const auto at = page.find("/console/restore");
    ASSERT_NE(at, std::string::npos) << page;
    // The page is cut at the first restore form, so the token belongs to that form and not to an
    // earlier one such as the grant's.
    const std::string restore_token = token_after(page.substr(at), "/console/restore");
    const answer a = send("POST", "/console/restore", cookie,
                          form_encode({{"form", restore_token}, {"userid", userid}, {"generation", "1"}, {"reason", "lost level 3"}}));
    EXPECT_EQ(a.status, 200) << a.body;
    const auto copies = storage_->save_copies(userid, 5);
    // Restoring adds a copy and overwrites none. The two saves are joined by generation 3, marked
    // as restored, with the text of generation 1.
    ASSERT_TRUE(copies && copies->size() == 3);
    EXPECT_EQ(copies->front().generation, 3);
    EXPECT_TRUE(copies->front().restored);
    EXPECT_EQ(copies->front().text, "[global]\nlevel = 3\n");
    const auto log = store_->audit_log(1, 1LL << 62);
    ASSERT_TRUE(log && log->size() == 1);
    EXPECT_EQ((*log)[0].action, "restore");
    EXPECT_EQ((*log)[0].detail, "generation 1 as 3");
}

// The commands run on the same store as the live console, so the effect of removing an operator
// can be seen at once over HTTP.
TEST_P(console_test, operators_come_and_go_by_command_and_changing_commands_write_the_audit_log) {
    struct run {
        std::vector<std::string> args;
        std::string input;
        int status;
    };
    // Status 2 is for input that is not acceptable, such as a short password, a bad name or an
    // unknown verb. Status 1 is for a proper command that cannot be carried out, because the name
    // is taken or does not exist.
    const std::vector<run> runs = {
        {{"operator", "add", "nima"}, "too short\n", 2},
        {{"operator", "add", "bad name!"}, std::string(good_password) + "\n", 2},
        {{"operator", "add", "sara"}, std::string(good_password) + "\n", 1},  // taken
        {{"operator", "remove", "nobody"}, "", 1},
        {{"operator", "rename", "sara"}, "", 2},
    };
    for (const auto& r : runs) {
        std::istringstream in(r.input);
        std::ostringstream out, err;
        EXPECT_EQ(run_console_command(r.args, *store_, in, out, err), r.status) << r.args[1] << " " << r.args[2];
    }
    // Removing an operator ends their sessions at once.
    const std::string omid = session("omid");
    EXPECT_EQ(send("GET", "/console/", omid).status, 200);
    {
        std::istringstream in;
        std::ostringstream out, err;
        EXPECT_EQ(run_console_command({"operator", "remove", "omid"}, *store_, in, out, err), 0) << err.str();
        EXPECT_EQ(run_console_command({"operator", "list"}, *store_, in, out, err), 0);
        // The stream also holds whatever the remove command printed, so the search is for the name
        // followed by a tab and not for the name alone.
        EXPECT_EQ(out.str().find("omid\t"), std::string::npos) << out.str();
    }
    EXPECT_EQ(send("GET", "/console/", omid).status, 303);
    // The password was right until the removal. The answer is the ordinary 401 that an unknown
    // name gets.
    EXPECT_EQ(login("omid", good_password).status, 401);

    register_player("cheat", "1000000000000008", 0);
    std::ostringstream out, err;
    EXPECT_EQ(run_audited_command({"ban", "cheat", "--reason", "two devices, one score"}, *storage_, store_.get(), out, err), 0)
        << err.str();
    EXPECT_EQ(run_audited_command({"scores"}, *storage_, store_.get(), out, err), 0);
    // --reason has no value after it, so the command ends with status 2.
    EXPECT_EQ(run_audited_command({"grant", "cheat", "coins", "1000", "--reason"}, *storage_, store_.get(), out, err), 2);
    const auto log = store_->audit_log(10, 1LL << 62);
    ASSERT_TRUE(log);
    ASSERT_GE(log->size(), 2u);
    EXPECT_EQ((*log)[0].action, "ban");  // the read-only scores and the refused grant wrote nothing
    EXPECT_EQ((*log)[0].target, "cheat");
    EXPECT_EQ((*log)[0].reason, "two devices, one score");
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test.
    EXPECT_EQ((*log)[0].who.rfind("command:", 0), 0u);
    EXPECT_EQ((*log)[1].action, "operator remove");
}

INSTANTIATE_TEST_SUITE_P(both, console_test, ::testing::Values("sqlite", "postgresql"));

// A game server with its console as kelvaro-server runs them: every reply counted, written into the
// database every second by its own writer, and the console reading the figures of all servers there.
struct counted_server {
    std::unique_ptr<server_storage> storage;
    std::unique_ptr<console_store> store;
    // Built with the route names, while the observer passes a route as a number. The console's
    // page gives the counts back under those names.
    traffic_recorder recorder{game_server::route_names()};
    std::unique_ptr<traffic_writer> writer;
    std::unique_ptr<game_server> game;
    std::unique_ptr<console_server> console;
    std::thread game_thread, console_thread;
    std::atomic<bool> console_done{false};
    int game_port = 0, console_port = 0;

    // No clock is passed to the servers, unlike in console_test, and the recorder is given the
    // real time, so the figures fall into the current hour. If a store does not open, the
    // constructor returns early with both servers unset, and the destructor allows for that.
    explicit counted_server(const std::string& db) {
        storage_options so;
        so.path = db;
        std::string error;
        storage = server_storage::open(so, error);
        store = console_store::open(db, 5000, error);
        EXPECT_TRUE(storage && store) << error;
        if (!storage || !store) return;
        server_settings s;
        s.port = 0;
        s.rate = 0;
        s.coding = live_key;
        s.console_port = 0;
        game = std::make_unique<game_server>(s, *storage);
        // Set before bind() and run(), so that the first reply is counted too. The callback keeps
        // this pointer, so the object has to stay where it was built.
        game->observe([this](int route, int status, double seconds) {
            recorder.record(route, status, seconds, static_cast<long long>(std::time(nullptr)));
        });
        game_port = game->bind();
        // The name under which the figures are stored is made from the port the system chose, so a
        // server started again may write under another name. The last argument is the interval in
        // seconds.
        writer = std::make_unique<traffic_writer>(recorder, *store, traffic_server_name(game_port), 1);
        writer->start();
        console = std::make_unique<console_server>(s, *storage, *store, writer.get());
        console_port = console->bind();
        game_thread = std::thread([this] { game->run(); });
        console_thread = std::thread([this] {
            console->run();
            console_done = true;
        });
        while (!console->running() || !game->running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Both servers are stopped and their threads joined first, so nothing is recorded any more.
    // Then the console goes, as it holds a pointer to the writer, and the writer follows while the
    // recorder and the store it uses still exist.
    ~counted_server() {
        if (console) {
            while (!console_done) {
                console->stop();
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            console_thread.join();
        }
        if (game) game->stop();
        if (game_thread.joinable()) game_thread.join();
        console.reset();
        writer.reset();  // its last write
        game.reset();
    }
    // Only the arrival of a reply is checked, not its status.
    void play(const std::string& path, int times) const {
        httplib::Client c("127.0.0.1", game_port);
        for (int i = 0; i < times; ++i) EXPECT_TRUE(c.Get(("/" + path).c_str()));
    }
    // The today page, for sara logged in once.
    std::string today() {
        httplib::Client c("127.0.0.1", console_port);
        // The cookie is kept after the first login and sent with later calls. A login without a
        // reply returns an empty page and leaves the cookie empty, so the next call tries again.
        if (cookie.empty()) {
            auto in = c.Post("/console/login", "name=sara&password=a+long+enough+password",
                             "application/x-www-form-urlencoded");
            if (!in) return "";
            const std::string set = in->get_header_value("Set-Cookie");
            // Everything before the first semicolon is the name=value pair, which is just what a
            // Cookie header takes.
            cookie = set.substr(0, set.find(';'));
        }
        auto page = c.Get("/console/", {{"Cookie", cookie}});
        return page ? page->body : "";
    }
    std::string cookie;
};

// The requests a route's row of the today page counts in its last hour.
std::string last_hour(const std::string& page, const std::string& route) {
    const auto row = page.find("<td class=\"ltr\">" + route + "</td>");
    if (row == std::string::npos) return "no row";
    const auto end = page.find("</tr>", row);
    // Searching backwards from the end of the row finds its last small element, which holds the
    // figure for the hour.
    const auto small = page.rfind("<small>", end);
    // 7 is the length of the opening tag. With that tag at 100 and the closing one at 120, the 13
    // characters from 107 are returned.
    return page.substr(small + 7, page.find("</small>", small) - small - 7);
}

// Sets up only a database and a console_store. The tests start whole servers on it themselves or
// write traffic rows directly.
class console_traffic_test : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() /
               ("kelvaro_console_traffic_" + std::string(GetParam()) + "_" + std::to_string(::getpid()));
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
        std::string why;
        db_ = live_database(GetParam(), dir_, why);
        if (db_.empty()) GTEST_SKIP() << why;
        storage_options so;
        so.path = db_;
        std::string error;
        // This storage is a temporary and is closed again at the end of the statement. The servers
        // in the tests open their own.
        ASSERT_TRUE(server_storage::open(so, error)) << error;
        store_ = console_store::open(db_, 5000, error);
        ASSERT_TRUE(store_) << error;
    }
    void TearDown() override {
        store_.reset();
        std::filesystem::remove_all(dir_);
    }
    std::filesystem::path dir_;
    std::string db_;
    std::unique_ptr<console_store> store_;
};

TEST_P(console_traffic_test, every_console_on_the_database_shows_the_sum_of_its_servers_and_a_restart_keeps_it) {
    std::istringstream in(std::string(good_password) + "\n");
    std::ostringstream out, err;
    ASSERT_EQ(run_console_command({"operator", "add", "sara"}, *store_, in, out, err), 0) << err.str();
    // Held by pointer so that it can be stopped and replaced in the middle of the test, while b
    // runs until the end.
    auto a = std::make_unique<counted_server>(db_);
    counted_server b(db_);
    a->play("time.php", 7);
    b.play("time.php", 5);
    b.play("server.php?type=high_score", 3);
    // Each console writes its own server's figures before it reads; the other's come within its second.
    std::string page_a, page_b;
    // Up to 100 tries with 50 ms between them give the writers at least five seconds, and the loop
    // ends as soon as both pages show 7 + 5 = 12. If that does not happen, the checks after the
    // loop report what was last seen.
    for (int i = 0; i < 100; ++i) {
        page_a = a->today();
        page_b = b.today();
        if (last_hour(page_a, "time.php") == fa_number(12) + " درخواست" &&
            last_hour(page_b, "time.php") == fa_number(12) + " درخواست")
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    for (const std::string* page : {&page_a, &page_b}) {
        EXPECT_EQ(last_hour(*page, "time.php"), fa_number(12) + " درخواست");
        // The text counts the servers that answered in the last five minutes, and the Persian
        // digit in it is 2.
        EXPECT_NE(page->find("id=\"servers\">سرورهای پاسخ‌گو (۵ دقیقهٔ گذشته)<b>۲</b>"), std::string::npos);
    }
    // The server.php route's row, though b alone served it, is on a's page too.
    EXPECT_EQ(last_hour(page_a, "server.php"), fa_number(3) + " درخواست") << page_a;

    // a stops (its last figures written) and starts again: nothing is lost, and it counts on.
    a.reset();
    a = std::make_unique<counted_server>(db_);
    a->play("time.php", 2);
    // 12 from before and 2 new ones make 14. One reading is enough here: b's five were already
    // stored, and a's console writes its own figures before it reads.
    EXPECT_EQ(last_hour(a->today(), "time.php"), fa_number(14) + " درخواست");
}

TEST_P(console_traffic_test, the_servers_buckets_add_up_so_a_p99_over_them_is_honest_and_a_day_is_kept) {
    const long long minute = static_cast<long long>(std::time(nullptr)) / 60;
    // Makes one row for one minute with all its requests in a single bucket, so the percentile of
    // the sum can be worked out by hand.
    auto rows = [&](long long at, long long requests, std::size_t bucket) {
        traffic_row r;
        r.minute = at;
        r.route = "time.php";
        r.span.requests = requests;
        r.span.buckets[bucket] = requests;
        return std::vector<traffic_row>{r};
    };
    // The bucket of 1 ms is 1, of 1 s is 10. Ten slow replies beside a thousand quick ones are the
    // 99th percentile's; five are not, though that server's own p99 is one second.
    struct case_ {
        long long slow;
        double p99;
    } cases[] = {{20, 1.0}, {5, 0.001}};
    // With 20 slow replies the total is 1020 and 99 percent of it is 1009.8, beyond the 1000 quick
    // ones, so the p99 is 1 second. With 5 the total is 1005 and the mark is 994.95, still among
    // the quick ones, so it is 1 ms.
    for (const auto& c : cases) {
        // The bound lies ahead of every row written so far, so this clears what the previous case
        // left.
        ASSERT_TRUE(store_->drop_traffic(minute + 10));
        ASSERT_TRUE(store_->add_traffic("quick:1", rows(minute, 600, 1)));
        ASSERT_TRUE(store_->add_traffic("quick:1", rows(minute, 400, 1)));  // added to, as after a restart
        ASSERT_TRUE(store_->add_traffic("slow:1", rows(minute, c.slow, 10)));
        const auto read = store_->traffic(minute - 5);
        ASSERT_TRUE(read);
        ASSERT_EQ(read->size(), 1u);  // one minute of one route, summed over the servers
        const traffic_history h({"time.php"}, *read);
        const auto span = h.spans(0, 60, 1, minute * 60)[0];
        EXPECT_EQ(span.requests, 1000 + c.slow);
        EXPECT_DOUBLE_EQ(span.p99(), c.p99) << c.slow << " slow replies";
        // The pair is the number of requests and the number of servers that reported them. A
        // failed read becomes 0 and 0, which cannot match.
        EXPECT_EQ(store_->traffic_recent(minute - 5).value_or(std::make_pair(0LL, 0LL)),
                  std::make_pair(1000 + c.slow, 2LL));
    }
    // Rows older than a day go at the next write; the day's stay.
    ASSERT_TRUE(store_->add_traffic("quick:1", rows(minute - traffic_writer::minutes_kept - 1, 9, 1)));
    ASSERT_TRUE(store_->add_traffic("quick:1", rows(minute - traffic_writer::minutes_kept + 1, 8, 1)));
    traffic_recorder recorder({"time.php"});
    // This writer is not started, so nothing is written until flush() is called by hand.
    traffic_writer writer(recorder, *store_, "quick:1", 60);
    // Route 0 is the one name in the list above. The 503 makes this the single error expected at
    // the end.
    recorder.record(0, 503, 0.002, minute * 60);
    ASSERT_TRUE(writer.flush());
    // Reading back twice the time kept means that the row one minute too old would be seen if it
    // were still there.
    const auto day = store_->traffic(minute - 2 * traffic_writer::minutes_kept);
    ASSERT_TRUE(day);
    const traffic_history h({"time.php"}, *day);
    // 25 spans of an hour reach past the day, so a surviving old row would be added into the sum.
    const auto spans = h.spans(0, 60, 25, minute * 60);
    long long requests = 0, errors = 0;
    for (const auto& s : spans) requests += s.requests, errors += s.errors;
    // 1005 rows remain from the last case, 8 from the edge of the day and 1 from the flush, 1014
    // in all. The old row would make it 1023.
    EXPECT_EQ(requests, 1000 + 5 + 8 + 1);
    EXPECT_EQ(errors, 1);
}

INSTANTIATE_TEST_SUITE_P(both, console_traffic_test, ::testing::Values("sqlite", "postgresql"));

}  // namespace
