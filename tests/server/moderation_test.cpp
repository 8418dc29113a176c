// The operator's moderation: remove, ban and unban, run by the program beside serving servers, are seen
// by the very next high_score, my_rank and get_score of each of them; scores lists the top with who and
// when. On both engines; on PostgreSQL by a second server as well.
#include <gtest/gtest.h>
#include <httplib.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "online/protocol.h"
#include "server/routes.h"
#include "server/storage.h"
#include "tests/server/device_pair.h"
#include "tests/server/live_server.h"
#include "tests/server/pg_cluster.h"

namespace {

namespace fs = std::filesystem;

// The program's operator command on the database, as the operator runs it: exit status and output.
int command(const std::string& db, const std::string& words, std::string* out = nullptr) {
    // The shell splits words, so "ban BOB" reaches the program as two arguments, while the quotes
    // keep a PostgreSQL URI with its ? and & in one piece. 2>&1 puts the error messages into the
    // text the tests search.
    const std::string line = std::string("'") + KELVARO_SERVER_EXE + "' --db '" + db + "' " + words + " 2>&1";
    FILE* p = popen(line.c_str(), "r");
    if (!p) return -1;
    std::string text;
    char buf[512];
    while (std::fgets(buf, sizeof buf, p)) text += buf;
    const int status = pclose(p);
    if (out) *out = text;
    // -1 stands both for a command that could not be started and for one that a signal ended, so
    // no expected status can match either.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Keeps the database's address beside the server, because the operator's commands and a second
// server have to open the same database.
class moderation : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("kelvaro_moderation_" + std::to_string(::getpid()));
        fs::create_directories(dir_);
        std::string why;
        db_ = live_database(GetParam(), dir_, why);
        // A skip here also keeps the test body from running; TearDown still runs, with one_ empty.
        if (db_.empty()) GTEST_SKIP() << "skipped: no PostgreSQL to test against: " << why;
        one_ = std::make_unique<served>(db_, clock_);
        int n = 0;
        // The order fixes the index the tests use: players_[1] is bob, players_[2] is carl. The
        // ids end in 10, 11 and 12, so bob's is 1700000000111111, as the scores listing expects.
        for (auto [name, score] : {std::pair<const char*, double>{"alice", 12}, {"bob", 20}, {"carl", 5}}) {
            player_state p;
            p.php_name = name;
            p.user_id = "17000000001111" + std::to_string(10 + n++);
            with_device(p);
            p.best_score = score;
            // Written straight to the storage, so the id was last seen at 1699996400, an hour
            // before the clock, when the first request comes.
            one_->storage->set_seen(p.user_id, clock_ - 3600);
            ASSERT_EQ(one_->get(request_register(name, p)), "0");
            ASSERT_EQ(one_->get(request_set_score(p, live_key)), "1");
            // Kept after with_device, so later requests carry the same device as the registration.
            players_.push_back(p);
        }
    }
    void TearDown() override {
        // The server and its storage close before the folder holding the SQLite file goes.
        one_.reset();
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    // What a server shows: the top list, then each player's rank and own row.
    static std::string board(const served& s, const std::vector<player_state>& players) {
        // Rank and row stand side by side, as in alice:2[{...}]; a player who is off the board
        // leaves just []. The players keep their registration order whatever their rank, so two
        // boards compare as plain strings.
        std::string out = s.get(request_high_score());
        for (const auto& p : players) out += " " + p.php_name + ":" + s.get(request_my_rank(p)) + s.get(request_get_score(p));
        return out;
    }

    // The servers read this through a reference, so it must outlive them; it is declared before
    // one_ and so destroyed after it.
    std::atomic<long long> clock_{1700000000};
    fs::path dir_;
    std::string db_;
    std::unique_ptr<served> one_;
    std::vector<player_state> players_;
};

TEST_P(moderation, remove_ban_and_unban_are_seen_at_the_next_request_of_every_server) {
    std::unique_ptr<served> two;
    // Shares the database and the clock with the first server, but has a storage of its own, so it
    // can learn of a command through the database alone.
    if (std::string(GetParam()) == "postgresql") two = std::make_unique<served>(db_, clock_);
    const std::string all = R"([{"name":"bob","score":20},{"name":"alice","score":12},{"name":"carl","score":5}])"
                            R"( alice:2[{"name":"alice","score":12}] bob:1[{"name":"bob","score":20}])"
                            R"( carl:3[{"name":"carl","score":5}])";
    ASSERT_EQ(board(*one_, players_), all);  // and now kept

    const std::string without_bob = R"([{"name":"alice","score":12},{"name":"carl","score":5}])"
                                    R"( alice:1[{"name":"alice","score":12}] bob:[] carl:2[{"name":"carl","score":5}])";
    std::string said;
    // The name was registered as bob: the command finds it whatever the case.
    EXPECT_EQ(command(db_, "ban BOB", &said), 0) << said;
    EXPECT_EQ(board(*one_, players_), without_bob);
    if (two) {
        EXPECT_EQ(board(*two, players_), without_bob);
    }
    // A banned name's posts are refused.
    player_state bob = players_[1];
    // Above bob's own 20, so the score itself gives no ground for refusal.
    bob.best_score = 21;
    EXPECT_EQ(one_->get(request_set_score(bob, live_key)), "0");

    EXPECT_EQ(command(db_, "unban bob"), 0);
    // Bob is back with 20, not 21: the ban hid his row without changing it, and the refused post
    // left nothing behind.
    EXPECT_EQ(board(*one_, players_), all);
    if (two) {
        EXPECT_EQ(board(*two, players_), all);
    }

    EXPECT_EQ(command(db_, "remove alice"), 0);
    const std::string without_alice = R"([{"name":"bob","score":20},{"name":"carl","score":5}])"
                                      R"( alice:[] bob:1[{"name":"bob","score":20}] carl:2[{"name":"carl","score":5}])";
    EXPECT_EQ(board(*one_, players_), without_alice);
    if (two) {
        EXPECT_EQ(board(*two, players_), without_alice);
    }
    // Status 1 is for a name that is not registered, 2 for a command without its argument.
    EXPECT_EQ(command(db_, "remove alice", &said), 1);
    EXPECT_NE(said.find("no player is registered as alice"), std::string::npos) << said;
    EXPECT_EQ(command(db_, "ban nobody"), 1);
    EXPECT_EQ(command(db_, "ban"), 2);
}

TEST_P(moderation, scores_lists_the_top_with_who_and_when_banned_ones_too) {
    // Carl's next post is stamped 1700000050, while the scores from SetUp keep 1700000000.
    clock_ += 50;
    player_state carl = players_[2];
    // One more than bob's 20, so carl must move from last to first.
    carl.best_score = 21;
    carl.stats_time_min = 37;
    carl.xp_level = 4;
    ASSERT_EQ(one_->get(request_set_score(carl, live_key)), "1");
    ASSERT_EQ(command(db_, "ban bob"), 0);
    std::string out;
    ASSERT_EQ(command(db_, "scores", &out), 0) << out;
    EXPECT_EQ(out, "name\tuserid\tscore\tminutes\tlevel\tscore_at\tbanned\n"
                   "carl\t1700000000111112\t21\t37\t4\t1700000050\tno\n"
                   "bob\t1700000000111111\t20\t0\t1\t1700000000\tyes\n"
                   "alice\t1700000000111110\t12\t0\t1\t1700000000\tno\n");
    ASSERT_EQ(command(db_, "scores 1", &out), 0);
    // The heading and one player make two lines.
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 2);
}

INSTANTIATE_TEST_SUITE_P(, moderation, ::testing::Values("sqlite", "postgresql"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
