// Scores a run can reach: above max_score, or rising faster than the time the server has known the
// device allows, a post is refused and kept for the operator with when and from whom.
#include <gtest/gtest.h>
#include <httplib.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <sstream>
#include <thread>

#include "online/protocol.h"
#include "server/operator.h"
#include "server/routes.h"
#include "server/storage.h"
#include "tests/server/device_pair.h"
#include "tests/server/live_server.h"
#include "tests/server/pg_cluster.h"

namespace {

class scores : public live_server_test {
protected:
    void SetUp() override { start("scores"); }
    std::string get(const std::string& path) {
        httplib::Client c("127.0.0.1", port_);
        auto r = c.Get(("/" + path).c_str());
        return r ? r->body : "no answer";
    }
    // A new player as the game makes one: it logs in (the server's first sighting), then registers.
    player_state player(const std::string& name, const std::string& id) {
        player_state p;
        p.php_name = name;
        p.user_id = id;
        with_device(p);
        EXPECT_EQ(get(request_newlogin(p)), "1");
        EXPECT_EQ(get(request_register(name, p)), "0");
        return p;
    }
    std::string post(player_state& p, double score) {
        p.best_score = score;
        return get(request_set_score(p, live_key));
    }

};

TEST_P(scores, a_score_no_run_can_reach_is_refused_and_kept_with_when_and_from_whom) {
    player_state a = player("alice", "1700000000111111");
    clock_ += 3600;
    EXPECT_EQ(post(a, 22), "0");
    EXPECT_EQ(post(a, 9000000000000000.0), "0");
    EXPECT_EQ(get(request_high_score()), R"([{"name":"alice","score":0}])");
    EXPECT_EQ(post(a, 21), "1");  // a run that clears all three arenas
    EXPECT_EQ(get(request_high_score()), R"([{"name":"alice","score":21}])");

    const auto kept = st_->refused_scores(10);
    ASSERT_TRUE(kept);
    ASSERT_EQ(kept->size(), 2u);
    const refused_score& r = (*kept)[1];
    EXPECT_EQ(r.name, "alice");
    EXPECT_EQ(r.userid, a.user_id);
    EXPECT_EQ(r.device, a.device_id);
    EXPECT_EQ(r.score, 22);
    EXPECT_EQ(r.at, 1700003600);
    EXPECT_EQ(r.reason, "above max_score");
    std::ostringstream out, err;
    EXPECT_EQ(run_operator_command({"refused"}, *st_, out, err), 0);
    EXPECT_NE(out.str().find("1700003600\talice\t1700000000111111\t" + a.device_id + "\t22\tabove max_score"),
              std::string::npos)
        << out.str();
}

TEST_P(scores, a_score_rises_no_faster_than_one_a_second_of_the_time_the_server_has_known_the_device) {
    player_state a = player("alice", "1700000000111111");
    // Five seconds after its first login, five obstacles at most; the minutes the game sends count for
    // nothing.
    clock_ += 4;
    a.stats_time_min = 600;
    EXPECT_EQ(post(a, 5), "0");
    clock_ += 1;
    EXPECT_EQ(post(a, 5), "1");
    clock_ += 3;
    EXPECT_EQ(post(a, 14), "0");  // known 8 seconds: 8 more than the 5 it holds
    EXPECT_EQ(post(a, 13), "1");
    EXPECT_EQ(post(a, 3), "1");  // a lower best changes nothing and is no fault
    // A device the server never saw (it never logged in) has no time to its name.
    player_state b;
    b.php_name = "bob";
    b.user_id = "1700000000222222";
    with_device(b);
    ASSERT_EQ(get(request_register("bob", b)), "0");
    clock_ += 1000;
    EXPECT_EQ(post(b, 1), "0");
    EXPECT_EQ(get(request_newupdate(b)), "1");
    clock_ += 30;
    EXPECT_EQ(post(b, 21), "1");
    const auto kept = st_->refused_scores(10);
    ASSERT_TRUE(kept);
    ASSERT_EQ(kept->size(), 3u);
    EXPECT_EQ((*kept)[0].reason, "faster than play");
    EXPECT_EQ((*kept)[0].name, "bob");
}

INSTANTIATE_TEST_SUITE_P(, scores, ::testing::Values("sqlite", "postgresql"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
