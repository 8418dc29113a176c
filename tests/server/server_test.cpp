// kelvaro-server end to end: a real server on a free loopback port, asked what the game asks.
#include <gtest/gtest.h>
#include <httplib.h>
#include <sqlite3.h>

#include <atomic>
#include <filesystem>
#include <thread>
#include <vector>

#include "online/protocol.h"
#include "server/rate_limit.h"
#include "server/routes.h"
#include "server/storage.h"
#include "tests/server/device_pair.h"

namespace {

namespace fs = std::filesystem;

// Sends the game's own requests over HTTP to a real server running on a thread of this process,
// and checks the replies and what the SQLite file holds. start() opens the storage, hands it to
// the server with a clock that reads clock_, and waits until the server runs; the helpers then
// reach it through port_. stop() takes this down in the opposite order. The same key goes to the
// server and into the signed requests, so their signatures agree. Tests move clock_ instead of
// waiting for leases and away times, while the rate limiter's own test passes its time points in
// directly.
const coding_key test_key{"abcdefghijklmnopqrstuvw", {3, 9, 14, 20, 27}};

// A server on 127.0.0.1 with its own database file and a clock the test moves.
class server_fixture : public ::testing::Test {
protected:
    void SetUp() override { start(); }
    void TearDown() override {
        stop();
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    // The default rate of 0 means no limit, so tests may ask as fast as they like. The directory
    // carries the test's name and the process id, which keeps tests run side by side apart.
    void start(double rate = 0, double burst = 1) {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir_ = fs::temp_directory_path() /
               (std::string("kelvaro_server_") + info->name() + "_" + std::to_string(::getpid()));
        fs::create_directories(dir_);
        db_ = (dir_ / "server.db").string();
        storage_options so;
        so.path = db_;
        // The prize test counts on these 300 seconds when it moves the clock.
        so.prize_lease_seconds = 300;
        std::string error;
        storage_ = server_storage::open(so, error);
        // A fatal failure leaves start() alone, not its caller; when it happens under SetUp, the
        // test body is not run.
        ASSERT_TRUE(storage_) << error;
        server_settings s;
        s.port = 0;
        s.rate = rate;
        s.burst = burst;
        s.threads = 8;
        s.coding = test_key;
        // The clock is read again at each call, so a change to clock_ shows in the next request
        // without a restart.
        server_ = std::make_unique<game_server>(s, *storage_, [this] { return clock_.load(); });
        // Port 0 was asked for, so the real port is known from here on; binding before the thread
        // starts means port_ is set before a client needs it.
        port_ = server_->bind();
        ASSERT_GT(port_, 0);
        // run() holds its thread until stop(), hence a thread of its own. The wait below keeps the
        // first request, and an early stop(), from coming before the server is up.
        thread_ = std::thread([this] { server_->run(); });
        while (!server_->running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    // The server goes before the storage it works on, and its thread is joined before the server
    // is destroyed. The checks make a second call harmless, and also a call after a start() that
    // failed halfway.
    void stop() {
        if (server_) server_->stop();
        if (thread_.joinable()) thread_.join();
        server_.reset();
        storage_.reset();
    }

    // The body of a GET, with its HTTP status.
    struct answer {
        // Stays -1 when no HTTP answer came, such as after a failed connection or a timeout; an
        // error status like 400 is an answer.
        int status = -1;
        std::string body;
    };
    answer get(const std::string& path) {
        httplib::Client c("127.0.0.1", port_);
        c.set_connection_timeout(2);
        c.set_read_timeout(5);
        auto r = c.Get(("/" + path).c_str());
        if (!r) return {};
        return {r->status, r->body};
    }
    // For requests that are well formed: the game's refusals, such as "0", also come with status
    // 200, and malformed requests are checked through get() instead.
    std::string body(const std::string& path) {
        const answer a = get(path);
        EXPECT_EQ(a.status, 200) << path;
        return a.body;
    }

    // Every row of every table, as text: what "nothing changed" is checked against.
    std::string snapshot() {
        sqlite3* db = nullptr;
        sqlite3_open_v2(db_.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
        std::string out;
        // The fixed order makes two snapshots comparable as plain text.
        for (const char* sql : {"SELECT * FROM devices ORDER BY 1", "SELECT * FROM players ORDER BY 1",
                                "SELECT * FROM prizes ORDER BY 1"}) {
            sqlite3_exec(
                db, sql,
                [](void* o, int n, char** v, char**) {
                    auto* s = static_cast<std::string*>(o);
                    // A NULL is spelled out to tell it from an empty text, so a prize whose
                    // handed_at gets filled in changes the snapshot.
                    for (int i = 0; i < n; ++i) *s += (v[i] ? v[i] : "NULL") + std::string("|");
                    *s += "\n";
                    return 0;
                },
                &out, nullptr);
            out += "--\n";
        }
        sqlite3_close(db);
        return out;
    }

    // A player as the game holds it, registered on the server with the game's own request.
    player_state registered(const std::string& name, const std::string& user_id) {
        player_state p;
        p.php_name = name;
        p.user_id = user_id;
        with_device(p);
        // Seen an hour ago: its scores may have come from play.
        storage_->set_seen(user_id, clock_ - 3600);
        EXPECT_EQ(body(request_register(name, p)), "0") << name;
        return p;
    }
    // Leaves the score in p, so later requests made from the same player carry it too. The reply
    // is "1" when the post is accepted and "0" when it is refused.
    std::string post_score(player_state& p, double score) {
        p.best_score = score;
        return body(request_set_score(p, test_key));
    }

    // Atomic because the server's threads read it while the test moves it.
    std::atomic<long long> clock_{1700000000};
    fs::path dir_;
    std::string db_;
    std::unique_ptr<server_storage> storage_;
    std::unique_ptr<game_server> server_;
    // Must be joined before the fixture is destroyed, since destroying a joinable std::thread ends
    // the program; TearDown sees to it through stop().
    std::thread thread_;
    int port_ = 0;
};

// Ids have sixteen digits: the login test shows that one of five or seventeen digits, or with a
// letter in it, gets "0".
const std::string id_a = "1700000000123456";
const std::string id_b = "1700000000654321";
const std::string id_c = "1700000000777777";

TEST_F(server_fixture, login_reports_the_time_away_and_never_zero_for_a_known_id) {
    EXPECT_EQ(body("newlogin.php?dvice="), "0");
    EXPECT_EQ(body("newlogin.php"), "0");
    EXPECT_EQ(body("newlogin.php?dvice=12345"), "0");
    EXPECT_EQ(body("newlogin.php?dvice=17000000001234567"), "0");
    EXPECT_EQ(body("newlogin.php?dvice=170000000012345x"), "0");
    EXPECT_EQ(body("newlogin.php?dvice=" + id_a), "1");  // first seen: recorded, at least 1
    EXPECT_EQ(body("newlogin.php?dvice=" + id_a), "1");  // the same second
    clock_ += 100000;
    EXPECT_EQ(body("newlogin.php?dvice=" + id_a), "100000");
    clock_ += 30;
    EXPECT_EQ(body("newupdate.php?dvice=" + id_a), "1");
    clock_ += 50;
    // Counted from the update 50 seconds ago, not from the login 80 seconds ago: newupdate.php
    // moves the last sighting as well.
    EXPECT_EQ(body("newlogin.php?dvice=" + id_a), "50");
    // The clock going back never makes a negative or zero away time.
    clock_ -= 1000;
    // The plain difference would be -1000; the reply stops at 1, because "0" is what an unusable
    // id gets.
    EXPECT_EQ(body("newlogin.php?dvice=" + id_a), "1");

    // The same bad ids that login answers with "0" are refused here with 400.
    EXPECT_EQ(get("newupdate.php?dvice=").status, 400);
    EXPECT_EQ(get("newupdate.php?dvice=123").status, 400);
    EXPECT_EQ(get("newlogin.php?dvice=" + id_a + "&dvice=" + id_b).status, 400);
}

TEST_F(server_fixture, time_is_ten_digits_of_server_time) {
    EXPECT_EQ(body("time.php"), "1700000000");
    clock_ = 5;
    // The reply is padded with zeros to a fixed width.
    EXPECT_EQ(body("time.php"), "0000000005");
}

TEST_F(server_fixture, registration_accepts_plain_free_names_only) {
    player_state p;
    p.user_id = id_a;
    with_device(p);
    p.profile_name = "علی رضایی";
    p.profile_city = "تهران";
    p.profile_email = "'; DROP TABLE players; --";
    // A negative amount is valid in this field and must come back with its sign.
    p.iap_value = -3000;
    EXPECT_EQ(body(request_register("Ali_99", p)), "0");
    EXPECT_EQ(body(request_register("Ali_99", p)), "2");
    EXPECT_EQ(body(request_register("ali_99", p)), "2");  // names differ by more than their case
    struct c { std::string name, reply; };
    // The cases share one database, so a name expected to be accepted must not have been
    // registered before, or it would get "2". The two long names mark the limit: 20 characters
    // pass and 21 do not.
    const c cases[] = {{"", "1"},          {"علی", "1"},         {"Ali!", "1"},   {"O'Brien", "1"},
                       {std::string(21, 'a'), "1"}, {std::string(20, 'a'), "0"}, {" Ali", "1"},
                       {"Sara.K-2 x", "0"}};
    for (const auto& t : cases) EXPECT_EQ(body(request_register(t.name, p)), t.reply) << t.name;

    // The profile is kept as text, decoded, whatever characters it holds.
    sqlite3* db = nullptr;
    // Reads the file through a second connection, so the check covers what was stored and not what
    // the server would reply.
    sqlite3_open_v2(db_.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "SELECT fullname, city, email, iap, userid FROM players WHERE name = 'Ali_99'", -1,
                       &st, nullptr);
    ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
    // The text belongs to the statement, so the comparisons have to come before sqlite3_finalize.
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)), "علی رضایی");
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(st, 1)), "تهران");
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(st, 2)), "'; DROP TABLE players; --");
    EXPECT_EQ(sqlite3_column_int64(st, 3), -3000);
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(st, 4)), id_a.c_str());
    sqlite3_finalize(st);
    sqlite3_close(db);
}

TEST_F(server_fixture, leaderboard_lists_best_first_with_ranks_and_own_rows) {
    EXPECT_EQ(body("server.php?type=high_score"), "[]");
    player_state a = registered("Ali", id_a);
    player_state b = registered("Sara", id_b);
    player_state c = registered("Reza", id_c);
    EXPECT_EQ(post_score(a, 12), "1");
    // The clock counts whole seconds, so it has to move for Ali's 12 to be older than Reza's; with
    // equal times the tie would not test the order.
    clock_ += 1;
    EXPECT_EQ(post_score(b, 20.7), "1");  // the game posts the floor
    clock_ += 1;
    EXPECT_EQ(post_score(c, 12), "1");    // ties: the earlier holder ranks first
    const auto rows = read_score_rows(body("server.php?type=high_score"));
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].name, "Sara");
    EXPECT_EQ(rows[0].score, "20");
    EXPECT_EQ(rows[1].name, "Ali");
    EXPECT_EQ(rows[2].name, "Reza");
    EXPECT_EQ(body(request_my_rank(a)), "2");
    EXPECT_EQ(body(request_my_rank(b)), "1");
    EXPECT_EQ(body(request_my_rank(c)), "3");
    const auto own = read_score_rows(body(request_get_score(b)));
    ASSERT_EQ(own.size(), 1u);
    EXPECT_EQ(own[0].name, "Sara");
    EXPECT_EQ(own[0].score, "20");

    // A lower post keeps the best score.
    EXPECT_EQ(post_score(b, 10), "1");
    EXPECT_EQ(read_score_rows(body(request_get_score(b)))[0].score, "20");

    // Unknown and empty names (a player not yet registered) get nothing.
    player_state nobody;
    // Each request has its own way of saying there is nothing: empty text for a rank, an empty
    // list for a score and "0" for a post.
    EXPECT_EQ(body(request_my_rank(nobody)), "");
    EXPECT_EQ(body(request_get_score(nobody)), "[]");
    EXPECT_EQ(post_score(nobody, 50), "0");
    nobody.php_name = "Ghost";
    EXPECT_EQ(body(request_my_rank(nobody)), "");
    EXPECT_EQ(body(request_get_score(nobody)), "[]");
    EXPECT_EQ(post_score(nobody, 50), "0");
}

TEST_F(server_fixture, the_board_read_again_is_the_same_until_a_score_moves_it) {
    player_state a = registered("Ali", id_a);
    player_state b = registered("Sara", id_b);
    EXPECT_EQ(post_score(a, 12), "1");
    EXPECT_EQ(post_score(b, 8), "1");
    const std::string first = body("server.php?type=high_score");
    EXPECT_EQ(first, R"([{"name":"Ali","score":12},{"name":"Sara","score":8}])");
    // No post came in between, so the text must match exactly, order included.
    EXPECT_EQ(body("server.php?type=high_score"), first);
    // A post that moves Sara up shows on the very next read, and so does a new player.
    EXPECT_EQ(post_score(b, 18), "1");
    EXPECT_EQ(body("server.php?type=high_score"), R"([{"name":"Sara","score":18},{"name":"Ali","score":12}])");
    // A player who has posted no score is listed too, with 0 at the end.
    registered("Reza", id_c);
    EXPECT_EQ(body("server.php?type=high_score"),
              R"([{"name":"Sara","score":18},{"name":"Ali","score":12},{"name":"Reza","score":0}])");
}

TEST_F(server_fixture, the_top_list_holds_ten_rows) {
    for (int i = 0; i < 12; ++i) {
        // Adding i to 10 keeps the tail at two digits, from 10 to 21, so the ids keep their
        // sixteen digits and differ from one another.
        player_state p = registered("P" + std::to_string(i), "17000000000000" + std::to_string(10 + i));
        EXPECT_EQ(post_score(p, 1 + i), "1");
    }
    const auto rows = read_score_rows(body("server.php?type=high_score"));
    ASSERT_EQ(rows.size(), 10u);
    // P0 to P11 hold 1 to 12, so the ten best run from P11 with 12 down to P2 with 3; P0 and P1
    // fall off.
    EXPECT_EQ(rows.front().name, "P11");
    EXPECT_EQ(rows.back().name, "P2");
}

TEST_F(server_fixture, a_forged_or_missing_signature_never_stores_a_score) {
    player_state a = registered("Ali", id_a);
    EXPECT_EQ(post_score(a, 10), "1");
    // Taken with 10 stored, so a refused post of 20 that got through would show as a difference.
    const std::string before = snapshot();

    a.best_score = 20;
    // Kept unsent until the end of the test, where its success shows that the requests before it
    // failed over their signatures and not over the score.
    const std::string good = request_set_score(a, test_key);
    const std::string unsigned_part = good.substr(0, good.find("&coding="));
    // The same request signed with another prefix, another score, or another id.
    coding_key other = test_key;
    other.mycode = "zzzzzzzzzzzzzzzzzzzzzzz";
    player_state c = a;
    c.best_score = 5;
    auto coding_of = [](const std::string& request) { return request.substr(request.find("&coding=")); };
    // A signature made for a score of 5, to be attached to the request that posts 20.
    const std::string for_other_score = coding_of(request_set_score(c, test_key));
    c = a;
    c.user_id = id_b;
    const std::string for_other_id = coding_of(request_set_score(c, test_key));
    // If both keys gave the same coding, the next request would rightly be accepted, so the test
    // first makes sure they differ.
    ASSERT_NE(sc_coding("20" + id_a, other), sc_coding("20" + id_a, test_key));
    EXPECT_EQ(body(unsigned_part + "&coding=" + sc_coding("20" + id_a, other)), "0");
    EXPECT_EQ(body(unsigned_part + for_other_score), "0");
    EXPECT_EQ(body(unsigned_part + for_other_id), "0");
    // A coding that is missing or badly formed makes the request malformed and gets 400; the
    // well-formed but wrong ones above get "0" with 200.
    for (const char* bad : {"", "&coding=", "&coding=ABCDE", "&coding=abcd", "&coding=abcdef", "&coding=zzzzz"})
        EXPECT_EQ(get(unsigned_part + bad).status, 400) << bad;
    EXPECT_EQ(snapshot(), before);

    // A name bound to one user id cannot be posted for from another, even with a good signature.
    player_state thief = a;
    thief.user_id = id_b;
    // The request is signed with the right key for the id it carries, so what stops it is that Ali
    // belongs to id_a.
    EXPECT_EQ(post_score(thief, 20), "0");
    EXPECT_EQ(snapshot(), before);

    EXPECT_EQ(body(good), "1");
    EXPECT_EQ(read_score_rows(body(request_get_score(a)))[0].score, "20");
}

TEST_F(server_fixture, malformed_and_hostile_requests_get_400_and_change_nothing) {
    player_state a = registered("Ali", id_a);
    EXPECT_EQ(post_score(a, 10), "1");
    // Puts a prize in the database, so that the snapshot would also show a reward request that
    // touched it.
    storage_->grant("Ali", 1, 2000, clock_);
    const std::string before = snapshot();

    const std::string block = protocol_profile_block(a);
    // The key must be in the block: when find fails, the position computed from it is meaningless.
    auto with = [&](const std::string& key, const std::string& value) {
        // The profile block with one value replaced.
        std::string b = block;
        // The 2 counts the & and the = around the key, so at is where the value begins: for sex
        // that is 5 characters past the &.
        const auto at = b.find("&" + key + "=") + key.size() + 2;
        const auto end = b.find('&', at);
        return b.substr(0, at) + value + (end == std::string::npos ? "" : b.substr(end));
    };
    // A name travels as decimal character codes, each closed by a dash. These spell Ali, and the
    // list below includes the same codes without the last dash, which must be refused.
    const std::string name = "&name=65-108-105-";
    const std::string set = "server.php?type=set_score" + name + "&score=5";
    // Far more digits than a 64-bit integer can hold, for the fields that are read as numbers.
    const std::string huge(2000, '9');
    // The registrations use a name that is well formed and not taken, so it is the profile that
    // makes them fail. Among the names, 55296 is a surrogate and 1114112 is one past the last
    // Unicode code point.
    const std::vector<std::string> hostile = {
        "server.php",
        "server.php?type=",
        "server.php?type=drop_table",
        "server.php?type=my_rank",
        "server.php?type=my_rank&name=Ali",
        "server.php?type=my_rank&name=%27%3B%20DROP%20TABLE%20players%3B--",
        "server.php?type=my_rank&name=65-108-105",
        "server.php?type=my_rank&name=65-108-105-&name=66-",
        "server.php?type=get_score&name=65--108-",
        "server.php?type=get_score&name=99999999-",
        "server.php?type=get_score&name=55296-",
        "server.php?type=get_score&name=0-",
        "server.php?type=get_score&name=" + huge + "-",
        "server.php?type=register&name=66-",  // no profile block
        "server.php?type=register&name=66-" + with("birthday", "32"),
        "server.php?type=register&name=66-" + with("birthmonth", "0"),
        "server.php?type=register&name=66-" + with("sex", "2"),
        "server.php?type=register&name=66-" + with("level", "1e9"),
        "server.php?type=register&name=66-" + with("iap", huge),
        "server.php?type=register&name=66-" + with("iap", "-"),
        "server.php?type=register&name=66-" + with("minutes", "-5"),
        "server.php?type=register&name=66-" + with("userid", "12345"),
        "server.php?type=register&name=66-" + with("city", "1575-1' OR '1'='1"),
        "server.php?type=register&name=66-" + with("fullname", "10-"),
        "server.php?type=register&name=66-" + with("email", [] {
            std::string s;
            // The codes are valid one by one; it is the length of 101 characters that must be
            // refused.
            for (int i = 0; i < 101; ++i) s += "97-";
            return s;
        }()),
        "server.php?type=set_score" + name + "&score=-5" + block + "&coding=abcde",
        "server.php?type=set_score" + name + "&score=99999999999999999" + block + "&coding=abcde",
        "server.php?type=set_score" + name + "&score=5;DROP" + block + "&coding=abcde",
        set + block,
        "reward.php",
        "reward.php?name=Ali",
        "reward2.php?name=65-108-105-&name=65-",
        "update.php?name=%00",
        "update3.php?name=1114112-",
    };
    for (const auto& path : hostile) EXPECT_EQ(get(path).status, 400) << path;
    EXPECT_EQ(get("nothing.php").status, 404);
    EXPECT_EQ(get("../etc/passwd").status, 404);
    // Compared once after the whole list, so a request that got its 400 but still wrote something
    // is caught here.
    EXPECT_EQ(snapshot(), before);
}

TEST_F(server_fixture, a_prize_is_paid_once_then_cleared) {
    player_state a = registered("Ali", id_a);
    player_state nobody;
    EXPECT_EQ(body(request_reward(1, nobody)), "0");
    EXPECT_EQ(body(request_reward(1, a)), "0");
    ASSERT_EQ(storage_->grant("Ali", 1, 2000, clock_), true);
    ASSERT_EQ(storage_->grant("Ali", 2, 300, clock_), true);
    // Nobody is registered as Ghost, and a prize for a name without a player is not granted.
    ASSERT_EQ(storage_->grant("Ghost", 1, 1000, clock_), false);

    EXPECT_EQ(body(request_reward(3, a)), "0");
    EXPECT_EQ(body(request_reward(1, a)), "2000");
    EXPECT_EQ(body(request_reward(1, a)), "0");      // on its way: not handed out twice
    EXPECT_EQ(body(request_reward(2, a)), "300");    // each kind on its own
    EXPECT_EQ(body(request_reward_done(1, a)), "1");
    EXPECT_EQ(body(request_reward_done(1, a)), "0");  // nothing more to acknowledge
    // Well past the 300-second lease, so the "0" that follows comes from the prize being paid and
    // not from a lease still running.
    clock_ += 1000;
    EXPECT_EQ(body(request_reward(1, a)), "0");      // paid is paid

    // A prize handed out but never acknowledged is offered again once its lease has run out.
    clock_ += 301;
    // Kind 2 was handed out 1301 seconds ago by this clock and not acknowledged, so it is offered
    // again at its full amount.
    EXPECT_EQ(body(request_reward(2, a)), "300");
    EXPECT_EQ(body(request_reward_done(2, a)), "1");

    // A prize granted while another is on its way waits for the next request.
    storage_->grant("Ali", 3, 5000, clock_);
    EXPECT_EQ(body(request_reward(3, a)), "5000");
    storage_->grant("Ali", 3, 1000, clock_);
    EXPECT_EQ(body(request_reward(3, a)), "0");
    // Acknowledges the 5000 that was handed out and leaves the 1000 granted later, which the next
    // request then gets.
    EXPECT_EQ(body(request_reward_done(3, a)), "1");
    EXPECT_EQ(body(request_reward(3, a)), "1000");
}

TEST_F(server_fixture, concurrent_prize_requests_hand_the_prize_to_one_of_them) {
    player_state a = registered("Ali", id_a);
    // One round might miss a race, so it is run five times. The acknowledgement at the end of a
    // round leaves nothing pending for the next.
    for (int round = 0; round < 5; ++round) {
        ASSERT_EQ(storage_->grant("Ali", 1, 3000, clock_), true);
        std::atomic<int> paid{0}, total{0}, failures{0};
        std::vector<std::thread> clients;
        for (int t = 0; t < 16; ++t)
            clients.emplace_back([&] {
                // get() makes its own client per call, so the threads share no connection.
                // Failures are counted here and checked on the main thread after the joins.
                const answer r = get(request_reward(1, a));
                if (r.status != 200) ++failures;
                const long long v = std::atoll(r.body.c_str());
                if (v > 0) ++paid;
                total += static_cast<int>(v);
            });
        for (auto& c : clients) c.join();
        EXPECT_EQ(failures, 0);
        EXPECT_EQ(paid, 1);
        // Together with the one paid reply this shows that a single client got the full 3000,
        // neither split nor doubled.
        EXPECT_EQ(total, 3000);
        EXPECT_EQ(body(request_reward_done(1, a)), "1");
    }
}

TEST_F(server_fixture, a_client_that_asks_too_fast_gets_429) {
    // The fixture's server has no limit, so it is stopped and another is started with one, on the
    // same directory and database.
    stop();
    start(1, 3);  // one request a second, three saved up
    int ok = 0, limited = 0;
    for (int i = 0; i < 6; ++i) {
        const int s = get("time.php").status;
        ok += s == 200;
        limited += s == 429;
    }
    EXPECT_GE(ok, 3);
    EXPECT_LE(ok, 4);  // a token may drip in while the loop runs
    // Shows that no request failed in another way, such as a lost connection, which would count as
    // neither.
    EXPECT_EQ(ok + limited, 6);
}

TEST_F(server_fixture, a_request_body_past_the_limit_is_refused) {
    httplib::Client c("127.0.0.1", port_);
    auto r = c.Post("/time.php", std::string(64 * 1024, 'x'), "text/plain");
    // The refusal has to arrive as an HTTP answer, not as a dropped connection.
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 413);
}

TEST(rate_limiter, buckets_refill_at_the_rate_up_to_the_burst) {
    using namespace std::chrono;
    // Two tokens a second, at most three saved up, and room for two clients. The times are passed
    // in, so nothing here sleeps.
    rate_limiter l(2, 3, 2);
    const auto t0 = steady_clock::now();
    // A new client starts with a full bucket: three requests pass at the same instant and the
    // fourth does not.
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(l.allow("a", t0));
    EXPECT_FALSE(l.allow("a", t0));
    EXPECT_TRUE(l.allow("b", t0));  // another address has its own bucket
    EXPECT_TRUE(l.allow("a", t0 + milliseconds(500)));   // one token a half second
    // The 100 milliseconds since the last request bring 0.2 of a token, and a request needs a
    // whole one.
    EXPECT_FALSE(l.allow("a", t0 + milliseconds(600)));
    const auto t1 = t0 + seconds(100);
    // A hundred seconds at two a second would make 200 tokens, but three is the cap.
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(l.allow("a", t1));  // never more than the burst
    EXPECT_FALSE(l.allow("a", t1));
    // Empties the second bucket as well, so that neither entry is full when c arrives.
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(l.allow("b", t1));
    // The table is full of busy clients: a newcomer waits until one of them is full again.
    EXPECT_FALSE(l.allow("c", t1));
    // A hundred seconds later both buckets are full again, so one of them can give up its place to
    // c.
    EXPECT_TRUE(l.allow("c", t0 + seconds(200)));
    EXPECT_TRUE(rate_limiter(0, 1).allow("x", t0));  // rate 0: no limit
}

}  // namespace
