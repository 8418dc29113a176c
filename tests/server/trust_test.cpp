// Prizes and names only for their owner: a device proves its secret for its user id, a stranger who knows
// a name (or a user id too) takes nothing, a game of the first version still starts and shows the board,
// and support can bind a player's new device. On both engines.
#include <gtest/gtest.h>
#include <httplib.h>
#include <sqlite3.h>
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

class trust : public live_server_test {
protected:
    void SetUp() override {
        start("trust");
        if (IsSkipped() || HasFatalFailure()) return;

        alice_.php_name = "alice";
        alice_.user_id = "1700000000111111";
        with_device(alice_, 'a');
        alice_.best_score = 12;
        // Every player of these tests was seen an hour ago: their scores may have come from play.
        for (const char* id : {"1700000000111111", "1700000000222222", "1700000000333333", "1700000000999999"})
            st_->set_seen(id, clock_ - 3600);
    }

    std::string get(const std::string& path) {
        httplib::Client c("127.0.0.1", port_);
        auto r = c.Get(("/" + path).c_str());
        return r ? (r->status == 200 ? r->body : "status " + std::to_string(r->status)) : "no answer";
    }
    int operator_command(const std::vector<std::string>& args, std::string* said = nullptr) {
        std::ostringstream out, err;
        const int rc = run_operator_command(args, *st_, out, err);
        if (said) *said = out.str() + err.str();
        return rc;
    }

    // The player as a game of the first version sends it: no device.
    static player_state first_version(player_state p) {
        p.device_id.clear();
        p.device_secret.clear();
        return p;
    }

    player_state alice_;
};

TEST_P(trust, a_stranger_who_knows_the_name_or_the_user_id_takes_nothing_and_alice_is_paid_once) {
    ASSERT_EQ(get(request_register("alice", alice_)), "0");
    ASSERT_TRUE(*st_->grant("alice", 1, 5000, clock_));

    // Strangers: by name alone (the first game's form), by any case of it, with alice's user id and a
    // device of their own, with her user id and her device id but another secret.
    player_state by_name;
    by_name.php_name = "ALICE";
    player_state with_her_id = alice_;
    with_device(with_her_id, 'f');
    player_state with_her_device = alice_;
    with_her_device.device_secret = std::string(32, '0');
    player_state own_account;
    own_account.php_name = "alice";
    own_account.user_id = "1700000000999999";
    with_device(own_account, 'b');
    for (const player_state* s : {&by_name, &with_her_id, &with_her_device, &own_account}) {
        for (int kind = 1; kind <= 3; ++kind) {
            EXPECT_EQ(get(request_reward(kind, *s)), "0") << request_reward(kind, *s);
            EXPECT_EQ(get(request_reward_done(kind, *s)), "0");
        }
    }
    EXPECT_EQ(get("reward.php?name=97-108-105-99-101-&userid=" + alice_.user_id), "0");
    EXPECT_EQ((*st_->players())[0].pending[0], 5000);

    // Alice's own game: paid once, acknowledged once.
    EXPECT_EQ(get(request_reward(1, alice_)), "5000");
    EXPECT_EQ(get(request_reward(1, alice_)), "0");
    EXPECT_EQ(get(request_reward_done(1, alice_)), "1");
    EXPECT_EQ(get(request_reward(1, alice_)), "0");
    EXPECT_EQ((*st_->players())[0].pending[0], 0);

    // Nor can a stranger post under her name or take it again.
    with_her_id.best_score = 21;
    EXPECT_EQ(get(request_set_score(with_her_id, live_key)), "0");
    EXPECT_EQ(get(request_register("Alice", own_account)), "2");
}

TEST_P(trust, a_game_of_the_first_version_starts_and_shows_the_board_but_changes_nothing) {
    ASSERT_EQ(get(request_register("alice", alice_)), "0");
    ASSERT_EQ(get(request_set_score(alice_, live_key)), "1");
    ASSERT_TRUE(*st_->grant("alice", 2, 300, clock_));
    const player_state old = first_version(alice_);
    // What changes nothing of anyone's keeps its form.
    EXPECT_EQ(get(request_time()), "1700000000");
    EXPECT_EQ(get(request_newlogin(old)), "3600");
    EXPECT_EQ(get(request_newupdate(old)), "1");
    EXPECT_EQ(get(request_high_score()), R"([{"name":"alice","score":12}])");
    EXPECT_EQ(get(request_my_rank(old)), "1");
    EXPECT_EQ(get(request_get_score(old)), R"([{"name":"alice","score":12}])");
    // What changes anything gets the reply the game takes as a failure.
    EXPECT_EQ(get(request_register("bob", old)), "1");
    player_state higher = old;
    higher.best_score = 20;
    EXPECT_EQ(get(request_set_score(higher, live_key)), "0");
    EXPECT_EQ(get(request_reward(2, old)), "0");
    EXPECT_EQ(get(request_reward_done(2, old)), "0");
    EXPECT_EQ(get(request_get_score(old)), R"([{"name":"alice","score":12}])");
    EXPECT_EQ((*st_->players())[0].pending[1], 300);
    // A device id or secret that is not of the game's form is malformed.
    EXPECT_EQ(get(request_reward(2, alice_) + "&secret=x"), "status 400");
    EXPECT_EQ(get("reward2.php?name=97-108-105-99-101-&userid=" + alice_.user_id + "&device=" +
                  alice_.device_id + "&secret=" + std::string(32, 'G')),
              "status 400");
}

TEST_P(trust, a_user_id_from_before_is_bound_to_the_first_device_and_support_can_bind_another) {
    // A name the first servers registered, bound to a user id that has no device yet, and one bound to none.
    player_profile before;
    before.userid = alice_.user_id;
    ASSERT_EQ(*st_->register_player("alice", before, clock_), register_result::registered);
    ASSERT_EQ(*st_->register_player("nobody", player_profile{}, clock_), register_result::registered);
    ASSERT_TRUE(*st_->grant("alice", 1, 2000, clock_));

    // The first device to prove a secret for the user id is hers from then on; another is refused.
    player_state second = alice_;
    with_device(second, 'c');
    EXPECT_EQ(get(request_set_score(alice_, live_key)), "1");
    EXPECT_EQ(get(request_reward(1, second)), "0");
    EXPECT_EQ(get(request_reward(1, alice_)), "2000");
    EXPECT_EQ(get(request_reward_done(1, alice_)), "1");

    // A name bound to no user id: refused to a game that proves nothing, claimed by one that proves a
    // secret, and then that player's alone.
    player_state claim;
    claim.php_name = "nobody";
    claim.user_id = "1700000000222222";
    claim.best_score = 5;
    EXPECT_EQ(get(request_set_score(first_version(claim), live_key)), "0");
    with_device(claim, 'e');
    EXPECT_EQ(get(request_set_score(claim, live_key)), "1");
    player_state late;
    late.php_name = "nobody";
    late.user_id = "1700000000333333";
    late.best_score = 9;
    with_device(late, 'f');
    EXPECT_EQ(get(request_set_score(late, live_key)), "0");
    EXPECT_EQ(get(request_get_score(claim)), R"([{"name":"nobody","score":5}])");

    // Support binds her new device: the old one proves nothing after it.
    std::string said;
    EXPECT_EQ(operator_command({"rebind", "17000000001111"}), 2);
    EXPECT_EQ(operator_command({"rebind", alice_.user_id}, &said), 0);
    EXPECT_NE(said.find("1 device forgotten"), std::string::npos) << said;
    ASSERT_TRUE(*st_->grant("alice", 1, 1000, clock_));
    EXPECT_EQ(get(request_reward(1, second)), "1000");
    EXPECT_EQ(get(request_reward_done(1, second)), "1");
    EXPECT_EQ(get(request_set_score(alice_, live_key)), "0");
}

TEST_P(trust, the_secret_is_kept_only_as_its_hash_and_never_comes_back) {
    ASSERT_EQ(get(request_register("alice", alice_)), "0");
    ASSERT_EQ(get(request_set_score(alice_, live_key)), "1");
    for (const std::string& reply : {get(request_high_score()), get(request_get_score(alice_)),
                                     get(request_my_rank(alice_)), get(request_newupdate(alice_))})
        EXPECT_EQ(reply.find(alice_.device_secret), std::string::npos) << reply;
    if (std::string(GetParam()) != "sqlite") return;
    sqlite3* db = nullptr;
    sqlite3_open_v2((dir_ / "server.db").c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    std::string dump;
    sqlite3_exec(
        db, "SELECT * FROM device_keys",
        [](void* o, int n, char** v, char**) {
            for (int i = 0; i < n; ++i) *static_cast<std::string*>(o) += (v[i] ? v[i] : "") + std::string("|");
            return 0;
        },
        &dump, nullptr);
    sqlite3_close(db);
    EXPECT_NE(dump.find(alice_.device_id), std::string::npos);
    EXPECT_EQ(dump.find(alice_.device_secret), std::string::npos) << dump;
}

INSTANTIATE_TEST_SUITE_P(, trust, ::testing::Values("sqlite", "postgresql"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
