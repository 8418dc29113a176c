// The two storage engines, the SQLite file and PostgreSQL, give the same answers to the same calls and to
// the game's requests; and two servers on one PostgreSQL hand a prize out once.
#include <gtest/gtest.h>
#include <httplib.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <thread>
#include <vector>

#include "online/protocol.h"
#include "server/routes.h"
#include "server/storage.h"
#include "tests/server/device_pair.h"
#include "tests/server/pg_cluster.h"

namespace {

namespace fs = std::filesystem;

// The server and the score requests must use the same key, so both take it from here.
const coding_key test_key{"abcdefghijklmnopqrstuvw", {3, 9, 14, 20, 27}};

// Each test runs once per engine named by the parameter, on storage that starts empty.
class engines : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("kelvaro_engines_" + std::to_string(::getpid()));
        fs::create_directories(dir_);
        storage_options so;
        // The prize steps below depend on this value: they ask again 301 seconds after a prize was
        // handed out.
        so.prize_lease_seconds = 300;
        if (std::string(GetParam()) == "postgresql") {
            auto& pg = pg_cluster::shared();
            // Skipping here leaves st_ null and the test body unrun; TearDown still runs and copes
            // with that.
            if (!pg.up()) GTEST_SKIP() << "skipped: no PostgreSQL to test against: " << pg.why();
            so.path = pg.fresh_database();
        } else {
            so.path = (dir_ / "server.db").string();
        }
        // Kept so that a test can close the storage and open the same one again.
        options_ = so;
        std::string error;
        st_ = server_storage::open(so, error);
        ASSERT_TRUE(st_) << error;
    }
    void TearDown() override {
        // The storage is closed before the folder that may hold its file is removed.
        st_.reset();
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    fs::path dir_;
    storage_options options_;
    std::unique_ptr<server_storage> st_;
};

player_profile with_user(const std::string& id) {
    player_profile p;
    p.userid = id;
    return p;
}

TEST_P(engines, storage_answers_alike) {
    server_storage& s = *st_;
    const long long t = 1700000000;
    // Devices: seen, away, and never a zero or negative time.
    EXPECT_EQ(*s.login("1700000000123456", t), 1);
    // The answer is the seconds since the device was last seen, here 100. The next call comes 50
    // seconds before that moment, and the answer is 1 instead of -50.
    EXPECT_EQ(*s.login("1700000000123456", t + 100), 100);
    EXPECT_EQ(*s.login("1700000000123456", t + 50), 1);
    EXPECT_TRUE(s.set_seen("1700000000123456", t - 1000));
    EXPECT_EQ(*s.login("1700000000123456", t), 1000);

    // Names: free once whatever their case, bound to the first user id that posts.
    EXPECT_EQ(*s.register_player("Ali", {}, t), register_result::registered);
    EXPECT_EQ(*s.register_player("aLI", {}, t), register_result::taken);
    EXPECT_EQ(*s.register_player("Carl", {}, t), register_result::registered);
    EXPECT_EQ(*s.register_player("bob", {}, t), register_result::registered);
    // The first post binds the name to u1, so u2 is refused below even with a higher score.
    EXPECT_TRUE(*s.set_score("ALI", 50, with_user("u1"), t + 10));
    // The time of the best score must stay too: moved to t + 20, it would put Ali behind Carl and
    // bob, who also have 50.
    EXPECT_TRUE(*s.set_score("ali", 40, with_user("u1"), t + 20));  // a lower score keeps the best
    EXPECT_FALSE(*s.set_score("Ali", 90, with_user("u2"), t + 30));
    EXPECT_FALSE(*s.set_score("Nobody", 90, with_user("u1"), t + 30));
    EXPECT_TRUE(*s.set_score("Carl", 50, with_user(""), t + 10));   // the same score at the same moment
    EXPECT_TRUE(*s.set_score("bob", 50, with_user("u3"), t + 11));  // the same score later
    std::optional<board_row> row;
    ASSERT_TRUE(s.row_of("aLi", row));
    ASSERT_TRUE(row);
    EXPECT_EQ(row->name, "Ali");
    EXPECT_EQ(row->score, 50);
    // An unknown name is a successful call with an empty row. The row still holds Ali from the
    // call before, so this also shows that it gets cleared.
    ASSERT_TRUE(s.row_of("zed", row));
    EXPECT_FALSE(row);

    const auto top = *s.top(10);
    ASSERT_EQ(top.size(), 3u);
    EXPECT_EQ(top[0].name, "Ali");
    EXPECT_EQ(top[1].name, "Carl");
    EXPECT_EQ(top[2].name, "bob");
    EXPECT_EQ(s.top(2)->size(), 2u);
    EXPECT_EQ(*s.rank("ali"), 1);
    EXPECT_EQ(*s.rank("CARL"), 2);
    EXPECT_EQ(*s.rank("bob"), 3);
    EXPECT_EQ(*s.rank("zed"), 0);

    // Prizes: handed out once until acknowledged or the lease runs out, paid once.
    EXPECT_FALSE(*s.grant("zed", 1, 1000, t));
    // Grants of the same prize add up whatever the name's case: 2000 + 1000 is the 3000 taken
    // below.
    EXPECT_TRUE(*s.grant("ali", 1, 2000, t));
    EXPECT_TRUE(*s.grant("Ali", 1, 1000, t));
    EXPECT_TRUE(*s.grant("bob", 2, 5, t));
    EXPECT_EQ(*s.take_prize("ALI", 1, t + 1), 3000);
    EXPECT_EQ(*s.take_prize("Ali", 1, t + 2), 0);
    // Handed out at t + 1 with a lease of 300 seconds, the prize is free again at t + 302, and the
    // whole 3000 is offered.
    EXPECT_EQ(*s.take_prize("Ali", 1, t + 1 + 301), 3000);  // never acknowledged: offered again
    EXPECT_FALSE(*s.prize_paid("bob", 2, t));               // not handed out yet
    EXPECT_TRUE(*s.prize_paid("ali", 1, t + 400));
    EXPECT_FALSE(*s.prize_paid("ali", 1, t + 401));
    EXPECT_EQ(*s.take_prize("Ali", 1, t + 500), 0);
    EXPECT_EQ(*s.take_prize("Ali", 3, t + 500), 0);

    const auto listing = *s.players();
    ASSERT_EQ(listing.size(), 3u);
    EXPECT_EQ(listing[0].name, "Ali");
    EXPECT_EQ(listing[0].userid, "u1");
    // The index is the prize number less one: Ali's prize 1 is paid and shows 0, while bob's prize
    // 2 still waits in pending[1].
    EXPECT_EQ(listing[0].pending[0], 0);
    EXPECT_EQ(listing[2].name, "bob");
    EXPECT_EQ(listing[2].pending[1], 5);

    // What was written is there for the next process.
    st_.reset();
    std::string error;
    // The reference s died with the old storage, so the calls from here go through st_.
    st_ = server_storage::open(options_, error);
    ASSERT_TRUE(st_) << error;
    EXPECT_EQ(*st_->rank("bob"), 3);
    EXPECT_EQ(*st_->login("1700000000123456", t + 5), 5);
}

// A server on the engine, asked what the game asks.
struct served {
    std::unique_ptr<game_server> server;
    std::thread thread;
    int port = 0;
    // The storage and the clock are held by reference and must outlive this object. Tests move the
    // clock by hand, so no lease or absence has to be waited for.
    served(server_storage& st, std::atomic<long long>& clock) {
        server_settings s;
        s.port = 0;
        s.rate = 0;
        s.coding = test_key;
        server = std::make_unique<game_server>(s, st, [&clock] { return clock.load(); });
        // Port 0 lets the system pick a free one; binding before the thread starts means the port
        // is known before a client asks.
        port = server->bind();
        thread = std::thread([this] { server->run(); });
        while (!server->running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~served() {
        // run() has to return before the join can finish, and destroying a thread that was not
        // joined would end the program.
        server->stop();
        thread.join();
    }
    std::string get(const std::string& path) const {
        // A client of its own for each call lets many threads use one server object at once.
        httplib::Client c("127.0.0.1", port);
        auto r = c.Get(("/" + path).c_str());
        // Status and body are checked as one string, and a lost connection gives text that no
        // expected answer matches.
        return r ? std::to_string(r->status) + " " + r->body : "no answer";
    }
};

TEST_P(engines, the_game_is_answered_alike) {
    std::atomic<long long> clock{1700000000};
    served srv(*st_, clock);
    player_state a;
    a.php_name = "Ali";
    a.user_id = "1700000000123456";
    player_state b = a;
    b.php_name = "Bob";
    b.user_id = "1700000000654321";
    with_device(a);
    with_device(b);
    st_->set_seen(a.user_id, clock - 3600);
    st_->set_seen(b.user_id, clock - 3600);
    EXPECT_EQ(srv.get(request_newlogin(a)), "200 3600");
    EXPECT_EQ(srv.get(request_register("Ali", a)), "200 0");
    EXPECT_EQ(srv.get(request_register("ali", b)), "200 2");
    EXPECT_EQ(srv.get(request_register("Bob", b)), "200 0");
    a.best_score = 12;
    EXPECT_EQ(srv.get(request_set_score(a, test_key)), "200 1");
    b.best_score = 20;
    EXPECT_EQ(srv.get(request_set_score(b, test_key)), "200 1");
    EXPECT_EQ(srv.get(request_high_score()), R"(200 [{"name":"Bob","score":20},{"name":"Ali","score":12}])");
    EXPECT_EQ(srv.get(request_my_rank(a)), "200 2");
    EXPECT_EQ(srv.get(request_get_score(a)), R"(200 [{"name":"Ali","score":12}])");
    EXPECT_TRUE(*st_->grant("Ali", 2, 7, clock));
    EXPECT_EQ(srv.get(request_reward(2, a)), "200 7");
    EXPECT_EQ(srv.get(request_reward(2, a)), "200 0");
    EXPECT_EQ(srv.get(request_reward_done(2, a)), "200 1");
    clock += 3600;
    EXPECT_EQ(srv.get(request_newlogin(a)), "200 3600");
}

// The empty prefix and the name function make the engine's name the whole suffix of each test.
INSTANTIATE_TEST_SUITE_P(, engines, ::testing::Values("sqlite", "postgresql"),
                         [](const auto& info) { return std::string(info.param); });

TEST(postgresql, two_servers_hand_one_prize_to_exactly_one_of_many_simultaneous_requests) {
    auto& pg = pg_cluster::shared();
    if (!pg.up()) GTEST_SKIP() << "skipped: no PostgreSQL to test against: " << pg.why();
    storage_options so;
    so.path = pg.fresh_database();
    std::string error;
    auto first = server_storage::open(so, error);
    ASSERT_TRUE(first) << error;
    auto second = server_storage::open(so, error);
    ASSERT_TRUE(second) << error;
    std::atomic<long long> clock{1700000000};
    served one(*first, clock), two(*second, clock);
    player_state a;
    a.php_name = "Ali";
    a.user_id = "1700000000123456";
    with_device(a);
    ASSERT_EQ(one.get(request_register("Ali", a)), "200 0");

    for (int round = 0; round < 3; ++round) {
        ASSERT_TRUE(*first->grant("Ali", 1, 3000, clock));
        std::atomic<int> paid{0}, failures{0};
        std::atomic<long long> total{0};
        std::atomic<bool> go{false};
        std::vector<std::thread> clients;
        for (int i = 0; i < 24; ++i)
            clients.emplace_back([&, i] {
                const served& to = i % 2 ? one : two;
                while (!go) std::this_thread::yield();
                const std::string r = to.get(request_reward(1, a));
                if (r.rfind("200 ", 0) != 0) ++failures;
                const long long v = std::atoll(r.c_str() + 4);
                if (v > 0) ++paid;
                total += v;
            });
        go = true;
        for (auto& c : clients) c.join();
        EXPECT_EQ(failures, 0);
        EXPECT_EQ(paid, 1);
        EXPECT_EQ(total, 3000);
        EXPECT_EQ(two.get(request_reward_done(1, a)), "200 1");
    }
}

}  // namespace
