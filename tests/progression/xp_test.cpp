// Experience: levels, points, the experience perk, the one message and sound, and amounts that must not
// run away.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "core/player.h"
#include "core/transient.h"
#include "progression/levelup.h"
#include "ui/sound_cues.h"

namespace {

// Feeds amounts to sc_do_add_xp and reads the outcome from the global player, the transient
// message and a recorder in place of the sound output. The recorder treats a sound as still
// playing from the moment it is played until a test clears busy, which is how the no-restart rule
// can be seen. The fixture resets the shared state and installs the recorder before each test,
// then removes it before the recorder is destroyed.
struct recording_output : sound_cue_output {
    std::vector<std::string> played;
    std::set<std::string> busy;
    void play(const std::string& name) override {
        played.push_back(name);
        busy.insert(name);
    }
    bool is_playing(const std::string& name) override { return busy.count(name) > 0; }
};

struct xp_test : ::testing::Test {
    recording_output out;
    void SetUp() override {
        player() = player_defaults();
        transient() = transient_start();
        sound_cues_set_output(&out);
    }
    void TearDown() override { sound_cues_set_output(nullptr); }
};

// The amounts are added one after another to a fresh player with the given perk; the last four
// fields are the state expected afterwards.
struct xp_case {
    std::vector<double> amounts;
    double perk;
    double level, points, xp, xp_next;
};

// Each level needs 1.2 times the one before: 100, 120, 144, 172.8, 207.36. Whatever a level does
// not use carries over, so three times 50 gives one level and leaves 50.
TEST_F(xp_test, levels_and_points_from_amounts) {
    const xp_case cases[] = {
        {{99.99}, 0, 1, 0, 99.99, 100},
        {{100}, 0, 2, 1, 0, 120},
        {{220}, 0, 3, 2, 0, 144},
        {{100, 120}, 0, 3, 2, 0, 144},
        {{50, 50, 50}, 0, 2, 1, 50, 120},
        // 100 + 120 + 144 + 172.8 = 536.8 fills four levels
        {{536.8}, 0, 5, 4, 0, 207.36},
        // a blow in the run at perk 3: 0.5 × 1.3
        {{0.5}, 3, 1, 0, 0.65, 100},
        {{50}, 10, 2, 1, 0, 120},
        // a thousand training taps of 0.1 each, summed with the game's tolerance
        {std::vector<double>(1000, 0.1), 0, 2, 1, 0, 120},
    };
    for (const auto& c : cases) {
        player() = player_defaults();
        player().levelup_xp = c.perk;
        for (double a : c.amounts) sc_do_add_xp(a);
        const player_state& p = player();
        SCOPED_TRACE(testing::Message() << "first amount " << c.amounts[0] << " perk " << c.perk);
        EXPECT_EQ(p.xp_level, c.level);
        EXPECT_EQ(p.xp_point, c.points);
        // The margin is wider here because a level granted within the tolerance can leave a tiny
        // remainder: a thousand times 0.1 sums to slightly under 100 in binary.
        EXPECT_NEAR(p.xp, c.xp, 1e-4);
        EXPECT_NEAR(p.xp_next, c.xp_next, 1e-9);
    }
}

TEST_F(xp_test, two_levels_at_once_tell_once) {
    // 230 covers 100 and 120 with 10 left over, so one call passes two levels.
    sc_do_add_xp(230);
    EXPECT_EQ(player().xp_point, 2);
    EXPECT_EQ(transient().message, "سطح شما ارتقا پیدا کرد");
    EXPECT_EQ(out.played, std::vector<std::string>{"sound_levelup"});
}

TEST_F(xp_test, no_level_no_message_no_sound) {
    sc_do_add_xp(40);
    EXPECT_EQ(transient().message, "");
    EXPECT_TRUE(out.played.empty());
}

TEST_F(xp_test, sound_not_restarted_while_playing_and_silent_when_off) {
    sc_do_add_xp(100);
    sc_do_add_xp(120);
    // The second level-up finds the sound still busy and skips it, but the level itself counts.
    EXPECT_EQ(out.played.size(), 1u);
    EXPECT_EQ(player().xp_level, 3);

    out.played.clear();
    // With busy emptied, only the sound switch can explain the silence that follows.
    out.busy.clear();
    player().sound = 0;
    sc_do_add_xp(144);
    EXPECT_TRUE(out.played.empty());
    EXPECT_EQ(player().xp_level, 4);
}

// Taking level after level from infinity would never end, and a stored NaN would spoil later sums,
// so both are dropped whole.
TEST_F(xp_test, amounts_that_are_not_numbers_change_nothing) {
    for (double a : {std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()}) {
        player() = player_defaults();
        sc_do_add_xp(a);
        EXPECT_EQ(player().xp, 0);
        EXPECT_EQ(player().xp_level, 1);
    }
}

// With a need of 0 the experience never shrinks, so a plain loop would level up forever. The
// amount is kept and no level is given.
TEST_F(xp_test, a_level_that_needs_nothing_ends) {
    player().xp_next = 0;
    sc_do_add_xp(5);
    EXPECT_EQ(player().xp, 5);
    EXPECT_EQ(player().xp_level, 1);
}

TEST_F(xp_test, bonus_formula) {
    EXPECT_DOUBLE_EQ(sc_do_apply_levelup(100, 0), 100);
    EXPECT_DOUBLE_EQ(sc_do_apply_levelup(100, 10), 200);
    player().levelup_percent = 20;
    // The percent per perk level is itself a player field, 10 by default: 500 × (1 + 2 × 0.20) =
    // 700.
    EXPECT_DOUBLE_EQ(sc_do_apply_levelup(500, 2), 700);
}

}  // namespace
