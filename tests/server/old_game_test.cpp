// The requests a game of the previous version makes at a start and at the leaderboard, as its driver
// listed them (old_game_requests.txt, recorded with tests/online/old_game.sh), replayed in order against
// this server on both engines: its reads get the answers it reads, its changing requests in the old form
// the protocol's failure reply, and nothing of the player's changes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "server/settings.h"
#include "tests/server/live_server.h"

namespace {

namespace fs = std::filesystem;

const fs::path here = fs::path(__FILE__).parent_path();

class old_game : public live_server_test {};

TEST_P(old_game, starts_logs_in_and_shows_the_board_and_its_changing_requests_take_nothing) {
    start("old_game");
    // The players as that game's player meets them: bob above, alice (the game's own, with a prize
    // waiting) below, her device seen an hour ago.
    const long long t = clock_;
    player_profile alice, bob;
    alice.userid = "4815162342000008";
    bob.userid = "4815162342000009";
    ASSERT_EQ(*st_->register_player("bob", bob, t - 7200), register_result::registered);
    ASSERT_EQ(*st_->register_player("alice", alice, t - 7200), register_result::registered);
    ASSERT_TRUE(*st_->set_score("bob", 20, bob, t - 7200));
    ASSERT_TRUE(*st_->set_score("alice", 10, alice, t - 7200));
    ASSERT_TRUE(*st_->grant("alice", 1, 500, t - 7200));
    ASSERT_TRUE(st_->set_seen(alice.userid, t - 3600));
    // That game's own signature key, so that its score post is refused for the want of a device alone.
    server_settings shipped;
    std::string error;
    ASSERT_TRUE(load_server_settings((here / "../../config/server.ini").string(), shipped, error)) << error;
    shipped.port = 0;
    shipped.rate = 0;
    game_server server(shipped, *st_, [this] { return clock_.load(); });
    const int port = server.bind();
    std::thread serving([&] { server.run(); });
    while (!server.running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    auto get = [port](const std::string& path) {
        httplib::Client c("127.0.0.1", port);
        auto r = c.Get(("/" + path).c_str());
        if (!r) return std::string("no answer");
        return r->status == 200 ? r->body : "status " + std::to_string(r->status);
    };

    std::ifstream in(here / "old_game_requests.txt");
    std::vector<std::string> requests;
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) requests.push_back(line);
    ASSERT_EQ(requests.size(), 9u);

    const std::vector<std::pair<std::string, std::string>> answers = {
        {"newlogin.php", "3600"},
        {"newupdate.php", "1"},
        {"server.php?type=high_score", R"([{"name":"bob","score":20},{"name":"alice","score":10}])"},
        {"server.php?type=my_rank", "2"},
        {"server.php?type=get_score", R"([{"name":"alice","score":10}])"},
        {"server.php?type=set_score", "0"},
        {"reward.php", "0"},
        {"reward2.php", "0"},
        {"reward3.php", "0"},
    };
    for (std::size_t i = 0; i < requests.size(); ++i) {
        SCOPED_TRACE(requests[i]);
        ASSERT_EQ(requests[i].rfind(answers[i].first, 0), 0u);
        EXPECT_EQ(get(requests[i]), answers[i].second);
    }
    // Nothing of alice's moved: her score, and her prize still waiting for her own device.
    const auto players = st_->players();
    ASSERT_TRUE(players);
    ASSERT_EQ(players->size(), 2u);
    EXPECT_EQ((*players)[1].name, "alice");
    EXPECT_EQ((*players)[1].score, 10);
    EXPECT_EQ((*players)[1].pending[0], 500);
    // The same post proving a device is taken: the old form is refused for its want of one alone.
    const std::string device = "&device=" + std::string(32, 'd') + "&secret=" + std::string(32, 'e');
    EXPECT_EQ(get(requests[5] + device), "1");
    server.stop();
    serving.join();
    std::optional<board_row> row;
    ASSERT_TRUE(st_->row_of("alice", row));
    EXPECT_EQ(row->score, 12);
}

INSTANTIATE_TEST_SUITE_P(, old_game, ::testing::Values("sqlite", "postgresql"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
