// The board's order each server keeps in memory: read before the first request, kept in step with every
// score written and every operator's change (on PostgreSQL by other servers too, through the database's
// notices, and read afresh when the link to it breaks), and always the place a count over the table
// gives. And the workers: one slow kind of request never holds them all.
#include <gtest/gtest.h>
#include <httplib.h>
#include <libpq-fe.h>
#include <sqlite3.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "online/protocol.h"
#include "server/http_server.h"
#include "server/storage.h"
#include "tests/server/live_server.h"

namespace {

namespace fs = std::filesystem;
using clock_type = std::chrono::steady_clock;

// How long a server may take to see another's change on PostgreSQL: the notice's trip, or after a broken
// link the next connection and a fresh read of the order.
constexpr auto follow_bound = std::chrono::seconds(2);

std::string lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// Each name's place as the operator's list, in the database's own order, gives it: banned ones left out.
std::map<std::string, long long> counted_places(server_storage& op) {
    std::map<std::string, long long> out;
    const auto rows = op.scores(1000000);
    EXPECT_TRUE(rows);
    if (!rows) return out;
    long long place = 0;
    for (const auto& r : *rows)
        if (!r.banned) out[lower(r.name)] = ++place;
    return out;
}

// Every name's place as the server answers my_rank, "" for none, against the count; empty when equal.
std::string differences(const served& s, const std::vector<std::string>& names,
                        const std::map<std::string, long long>& want) {
    std::string out;
    for (const auto& n : names) {
        player_state p;
        p.php_name = n;
        const auto it = want.find(lower(n));
        const std::string expected = it == want.end() ? "" : std::to_string(it->second);
        const std::string got = s.get(request_my_rank(p));
        if (got != expected) out += " " + n + ":" + got + "!=" + expected;
    }
    return out;
}

// Waits until the server answers every place as counted (at once on SQLite, where there is one server
// and the operator's change is seen at the next request; within the bound on PostgreSQL).
void expect_places(const served& s, const std::vector<std::string>& names, server_storage& op, bool wait,
                   const char* what) {
    const auto until = clock_type::now() + follow_bound;
    std::string diff;
    for (;;) {
        diff = differences(s, names, counted_places(op));
        if (diff.empty() || !wait || clock_type::now() > until) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(diff, "") << what;
}

std::unique_ptr<server_storage> open_storage(const std::string& db) {
    storage_options so;
    so.path = db;
    std::string error;
    auto st = server_storage::open(so, error);
    EXPECT_TRUE(st) << error;
    return st;
}

// Runs SQL on a PostgreSQL database; the first value of the first row.
std::string pg_sql(const std::string& uri, const std::string& sql) {
    PGconn* c = PQconnectdb(uri.c_str());
    PGresult* r = PQexec(c, sql.c_str());
    std::string out = PQntuples(r) > 0 ? PQgetvalue(r, 0, 0) : "";
    if (PQresultStatus(r) != PGRES_TUPLES_OK && PQresultStatus(r) != PGRES_COMMAND_OK)
        ADD_FAILURE() << PQerrorMessage(c);
    PQclear(r);
    PQfinish(c);
    return out;
}

// Breaks the link of every server's board follower to the database.
void cut_followers(const std::string& uri) {
    pg_sql(uri, "SELECT COUNT(pg_terminate_backend(pid)) FROM pg_stat_activity WHERE application_name = 'kelvaro board'");
}

class board_follow : public live_server_test {
protected:
    bool pg() const { return std::string(GetParam()) == "postgresql"; }
    // A fresh database of the engine with a server on it; empty when the test is skipped.
    std::string begin(const std::string& name) {
        dir_ = fs::temp_directory_path() / ("kelvaro_" + name + "_" + std::to_string(::getpid()));
        fs::create_directories(dir_);
        std::string why;
        const std::string db = live_database(GetParam(), dir_, why);
        if (db.empty()) return "";
        live_ = std::make_unique<served>(db, clock_);
        st_ = live_->storage.get();
        return db;
    }
};

#define BEGIN(name)                                                                   \
    const std::string db = begin(name);                                               \
    if (db.empty()) GTEST_SKIP() << "skipped: no PostgreSQL to test against";        \
    ASSERT_TRUE(st_)

TEST_P(board_follow, every_write_and_operator_change_moves_every_servers_order_as_the_table_counts) {
    BEGIN("board_follow");
    std::unique_ptr<served> two;
    if (pg()) two = std::make_unique<served>(db, clock_);
    auto op = open_storage(db);  // the operator's command, beside the servers
    ASSERT_TRUE(op);

    // Names that differ only in case are one player; scores and moments full of ties.
    std::vector<std::string> names;
    for (const char* n : {"ann", "Bob", "carl", "dora", "Ed", "fay", "gus", "hal", "ivy", "jo", "kim", "lu"})
        names.push_back(n);
    names.push_back("BOB");
    names.push_back("nobody");
    std::mt19937 rng(7);
    auto pick = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    for (int step = 1; step <= 240; ++step) {
        const std::string& n = names[static_cast<std::size_t>(pick(0, 11))];
        if (pick(0, 3) == 0) ++clock_;
        switch (pick(0, 9)) {
            case 0: op->remove_player(n); break;
            case 1: op->set_banned(n, true); break;
            case 2:
            case 3: op->set_banned(n, false); break;
            case 4:
            case 5: st_->register_player(n, player_profile{}, clock_); break;
            default: st_->set_score(n, pick(0, 21), player_profile{}, clock_); break;
        }
        if (step % 30 == 0) {
            SCOPED_TRACE("step " + std::to_string(step));
            expect_places(*live_, names, *op, pg(), "the server that wrote");
            if (two) expect_places(*two, names, *op, true, "a second server on the database");
        }
    }
}

TEST_P(board_follow, writes_made_while_the_order_is_read_afresh_are_kept) {
    BEGIN("board_reread");
    // A board large enough that reading it afresh takes a while, written into the table directly.
    const int players = 50000;
    live_.reset();
    const std::string fill =
        "INSERT INTO players(" + std::string(pg() ? "name_key, " : "") +
        "name, score, score_at, fullname, email, tell, birthday, birthmonth, birthyear, sex, city, level, "
        "minutes, iap, video, userid, presenter, registered_at, updated_at) SELECT " +
        (pg() ? "'p' || x, " : "") +
        "'p' || x, x % 22, 1700000000 + x % 5, '', '', '', 1, 1, 1370, 0, '', 1, 0, 0, 0, '', '', 0, 0 FROM ";
    if (pg()) {
        pg_sql(db, fill + "generate_series(0, " + std::to_string(players - 1) + ") AS x");
    } else {
        sqlite3* s = nullptr;
        ASSERT_EQ(sqlite3_open(db.c_str(), &s), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(s,
                               ("WITH RECURSIVE n(x) AS (SELECT 0 UNION ALL SELECT x + 1 FROM n WHERE x < " +
                                std::to_string(players - 1) + ") " + fill + "n")
                                   .c_str(),
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(s);
    }
    live_ = std::make_unique<served>(db, clock_);
    st_ = live_->storage.get();
    auto op = open_storage(db);
    ASSERT_TRUE(op);

    // Writers raise scores while the order is read afresh again and again: on SQLite after each ban made
    // beside the server as an older command made it (the board's epoch moved with no record of whom it
    // touched, so that only the whole board tells), on PostgreSQL after each break of the follower's link.
    // They stop only after the last read, so that what they wrote during it is the order's to keep.
    sqlite3* older = nullptr;
    if (!pg()) {
        ASSERT_EQ(sqlite3_open(db.c_str(), &older), SQLITE_OK);
    }
    std::atomic<bool> done{false};
    std::vector<std::thread> writers;
    for (int w = 0; w < 4; ++w)
        writers.emplace_back([&, w] {
            std::mt19937 rng(static_cast<unsigned>(w + 1));
            for (int i = 0; !done; ++i) {
                const std::string n = "p" + std::to_string(std::uniform_int_distribution<int>(0, players - 1)(rng));
                st_->set_score(n, std::uniform_int_distribution<int>(0, 21)(rng), player_profile{}, clock_ + i);
            }
        });
    for (int i = 0; i < 12; ++i) {
        if (pg()) {
            cut_followers(db);
        } else {
            sqlite3_busy_timeout(older, 5000);
            const std::string ban = "BEGIN IMMEDIATE; UPDATE players SET banned = " + std::to_string(i % 2 == 0) +
                                    " WHERE name = 'p" + std::to_string(i) + "'; UPDATE board_epoch SET n = n + 1; COMMIT;";
            ASSERT_EQ(sqlite3_exec(older, ban.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
        }
        st_->rank("p1");
        std::this_thread::sleep_for(std::chrono::milliseconds(pg() ? 60 : 5));
    }
    done = true;
    for (auto& t : writers) t.join();
    if (older) sqlite3_close(older);

    // Every player's place, from the server's own order, as the table counts it.
    const auto until = clock_type::now() + follow_bound;
    long long wrong = 0;
    std::string first_wrong;
    for (;;) {
        const auto want = counted_places(*op);
        wrong = 0;
        for (int i = 0; i < players; ++i) {
            const std::string n = "p" + std::to_string(i);
            const auto it = want.find(n);
            const long long expected = it == want.end() ? 0 : it->second;
            const auto got = st_->rank(n);
            if (!got || *got != expected) {
                if (!wrong) first_wrong = n + ": " + (got ? std::to_string(*got) : "failed") + " != " + std::to_string(expected);
                ++wrong;
            }
        }
        if (!wrong || clock_type::now() > until) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_EQ(wrong, 0) << first_wrong;
}

TEST_P(board_follow, a_server_whose_link_to_the_database_breaks_counts_there_until_it_has_read_the_order_again) {
    if (!pg()) GTEST_SKIP() << "the SQLite file has no link to break";
    BEGIN("board_link");
    auto op = open_storage(db);
    ASSERT_TRUE(op);
    std::vector<std::string> names = {"ann", "bob", "carl"};
    for (const auto& n : names) op->register_player(n, player_profile{}, clock_);
    expect_places(*live_, names, *op, true, "before");
    cut_followers(db);
    op->set_score("carl", 9, player_profile{}, clock_);
    op->set_banned("ann", true);
    expect_places(*live_, names, *op, true, "while the link is down or just back");
    // The follower is back on the channel, and later changes reach it as before.
    const auto until = clock_type::now() + follow_bound;
    while (pg_sql(db, "SELECT COUNT(*) FROM pg_stat_activity WHERE application_name = 'kelvaro board'") != "1" &&
           clock_type::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(pg_sql(db, "SELECT COUNT(*) FROM pg_stat_activity WHERE application_name = 'kelvaro board'"), "1");
    op->set_score("bob", 15, player_profile{}, clock_);
    op->set_banned("ann", false);
    expect_places(*live_, names, *op, true, "after");
}

INSTANTIATE_TEST_SUITE_P(, board_follow, ::testing::Values("sqlite", "postgresql"),
                         [](const auto& info) { return std::string(info.param); });

// A transport whose "/slow" requests wait until the test lets them go, and whose "/fast" ones answer at
// once, each kind its own lane.
TEST(worker_lanes, a_slow_route_holding_its_share_of_the_workers_leaves_the_others_to_the_rest) {
    http_options o;
    o.workers = 8;  // so a lane holds at most 6
    std::mutex m;
    std::condition_variable cv;
    int slow_now = 0, slow_most = 0;
    bool let_go = false;
    http_server server(o, [&](const http_request& r, http_reply& res) {
        if (r.target == "/slow") {
            std::unique_lock<std::mutex> lock(m);
            slow_most = std::max(slow_most, ++slow_now);
            cv.notify_all();
            cv.wait(lock, [&] { return let_go; });
            --slow_now;
        }
        res.body = r.target;
    });
    server.lanes([](const http_request& r) { return r.target == "/slow" ? 1 : 2; });
    const int port = server.bind("127.0.0.1", 0);
    ASSERT_GT(port, 0);
    std::thread loop([&] { server.run(); });
    while (!server.running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));

    std::vector<std::thread> slow;
    std::atomic<int> slow_answered{0};
    for (int i = 0; i < 20; ++i)
        slow.emplace_back([&] {
            httplib::Client c("127.0.0.1", port);
            c.set_read_timeout(20, 0);
            auto r = c.Get("/slow");
            if (r && r->status == 200 && r->body == "/slow") ++slow_answered;
        });
    {
        std::unique_lock<std::mutex> lock(m);
        ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] { return slow_now == 6; }));
    }
    // Every slow one that could hold a worker holds one; the others still get theirs.
    for (int i = 0; i < 5; ++i) {
        httplib::Client c("127.0.0.1", port);
        c.set_read_timeout(5, 0);
        auto r = c.Get("/fast");
        ASSERT_TRUE(r) << "a fast request waited behind the slow ones";
        EXPECT_EQ(r->body, "/fast");
    }
    {
        std::lock_guard<std::mutex> lock(m);
        let_go = true;
    }
    cv.notify_all();
    for (auto& t : slow) t.join();
    EXPECT_EQ(slow_answered, 20);  // those that waited in their lane were answered in turn
    EXPECT_EQ(slow_most, 6);
    server.stop();
    loop.join();
}

}  // namespace
