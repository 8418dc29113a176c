// The mission draw: another kind every time, goals from each kind's table, the reseed and the save.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "core/mission_draw.h"
#include "core/player.h"
#include "core/rules_hooks.h"
#include "engine/clock.h"
#include "progression/levelup.h"

namespace {

// Draws missions again and again through sc_do_mission_update and reads the outcome from the
// global player(): the kind in mission_index, the goal in mission_target. SetUp fixes the clock,
// resets the player and replaces the save hook with a counter, and TearDown puts the hook back.
// The clock seeds the draw, so tests step the fake clock to get varied yet repeatable results.
struct mission_draw_test : ::testing::Test {
    int saves = 0;
    std::function<void()> game_save;
    void SetUp() override {
        eng::clock_set_fake(1767261600);
        player() = player_defaults();
        // The hook must be copied before the next line overwrites it, or TearDown would have
        // nothing to restore.
        game_save = rules_save_hook();
        rules_save_hook() = [this] { ++saves; };
    }
    // The counting lambda holds a pointer to this fixture, which is destroyed after the test; left
    // in place, a later save would write through a dangling pointer.
    void TearDown() override { rules_save_hook() = game_save; }

    // Draws until a mission of the kind comes up, moving the clock on between draws.
    void draw_kind(int kind) {
        // The bound turns a kind that never comes up into a failure instead of an endless loop.
        for (int i = 0; i < 1000; ++i) {
            eng::clock_advance(0.25);
            sc_do_mission_update();
            // Checked only after a draw, so each call makes at least one new draw even when the
            // kind is already current.
            if (player().mission_index == kind) return;
        }
        // FAIL returns from this helper only; goals_of carries on and records the goal of whatever
        // kind came last.
        FAIL() << "kind " << kind << " never drawn";
    }

    // Every goal kind `kind` is drawn with over many draws.
    std::set<double> goals_of(int kind, int draws) {
        std::set<double> goals;
        for (int i = 0; i < draws; ++i) {
            draw_kind(kind);
            goals.insert(player().mission_target);
        }
        return goals;
    }
};

TEST_F(mission_draw_test, never_the_same_kind_twice_in_a_row) {
    std::set<int> kinds;
    for (int i = 0; i < 3000; ++i) {
        const double last = player().mission_index;
        // A clock that does not move reseeds the same way every time: the draw still moves on.
        if (i % 3) eng::clock_advance(i % 7 * 0.013);
        sc_do_mission_update();
        ASSERT_NE(player().mission_index, last) << "draw " << i;
        ASSERT_GE(player().mission_index, 0);
        ASSERT_LE(player().mission_index, 10);
        kinds.insert(static_cast<int>(player().mission_index));
    }
    EXPECT_EQ(kinds.size(), 11u);
}

TEST_F(mission_draw_test, every_kind_draws_its_goals) {
    const std::map<int, std::set<double>> tables = {
        {1, {5000, 10000, 20000, 50000}},
        {2, {1}},
        {3, {3, 5, 7}},
        {5, {500, 600, 700, 800, 900, 1000}},
        {6, {5, 6, 7, 8, 9, 10}},
        {7, {20, 30, 40, 50}},
        {8, {200, 300, 400, 500}},
        {9, {200, 300, 400, 500}},
        {10, {200, 300, 400, 500}},
    };
    // Whole sets are compared, so a goal outside the table fails just as one that 60 draws never
    // gave. Kinds 0 and 4 have their own tests because their goals depend on the player's state.
    for (const auto& [kind, table] : tables) EXPECT_EQ(goals_of(kind, 60), table) << "kind " << kind;
}

TEST_F(mission_draw_test, reach_a_level_two_to_four_above_the_current_one) {
    player().xp_level = 7;
    EXPECT_EQ(goals_of(0, 40), (std::set<double>{9, 10, 11}));
}

TEST_F(mission_draw_test, gold_goal_follows_the_workers_whole_output) {
    struct gold_case {
        double workers, efficiency, perk;
        std::set<double> goals;
    };
    // The goals are 1000, 1500 and 2000 times e. With 3 workers and perk 5, 4.5 is floored to 4,
    // so e = 5 and the goals are 5000, 7500 and 10000.
    const gold_case cases[] = {
        {0, 1, 0, {1000, 1500, 2000}},           // no worker: e is still 1
        {4, 3, 0, {13000, 19500, 26000}},        // e = 1 + 4·3
        {3, 1, 5, {5000, 7500, 10000}},          // e = 1 + floor(3·1.5)
        {1, 1, 0, {2000, 3000, 4000}},           // not halved as the mines' output is
    };
    for (const auto& c : cases) {
        player().finance_worker = c.workers;
        player().finance_efficiency = c.efficiency;
        player().levelup_worker_efficiency = c.perk;
        EXPECT_EQ(goals_of(4, 40), c.goals) << c.workers << " workers";
    }
}

TEST_F(mission_draw_test, a_draw_starts_fresh_and_saves_and_leaves_the_news_flag) {
    player_state& p = player();
    p.mission_value = 2;
    p.mission_time = 5;
    p.mission_new = 1;
    sc_do_mission_update();
    EXPECT_EQ(p.mission_value, 0);
    EXPECT_EQ(p.mission_time, 86400);
    EXPECT_EQ(p.mission_new, 1);
    EXPECT_EQ(saves, 1);
    // The flag is tried at 1 and at 0, so a draw that set it or cleared it would fail one of the
    // two.
    p.mission_new = 0;
    sc_do_mission_update();
    EXPECT_EQ(p.mission_new, 0);
    EXPECT_EQ(saves, 2);
}

TEST_F(mission_draw_test, the_clock_seeds_the_draw) {
    auto draw_at = [](double clock) {
        eng::clock_set_fake(clock);
        player() = player_defaults();
        // The draw avoids the last kind, so that kind is fixed here to leave the clock as the only
        // thing that differs between calls.
        player().mission_index = 3;
        sc_do_mission_update();
        return std::pair(player().mission_index, player().mission_target);
    };
    EXPECT_EQ(draw_at(1767261600.5), draw_at(1767261600.5));
    std::set<std::pair<double, double>> seen;
    for (int i = 0; i < 20; ++i) seen.insert(draw_at(1767261600 + i * 17.3));
    // A loose floor: different clocks may give the same pair, but a draw that ignored the clock
    // would give just one.
    EXPECT_GT(seen.size(), 5u);
}

TEST(levelup_bonus, ten_percent_a_level) {
    player() = player_defaults();
    EXPECT_DOUBLE_EQ(sc_do_apply_levelup(500, 0), 500);
    EXPECT_DOUBLE_EQ(sc_do_apply_levelup(500, 2), 600);
    // 0.5 · 1.3 = 0.65, so the bonus is not rounded to whole numbers.
    EXPECT_DOUBLE_EQ(sc_do_apply_levelup(0.5, 3), 0.65);
    EXPECT_DOUBLE_EQ(sc_do_apply_levelup(100, 10), 200);
    // The step comes from the player: two levels at 25 percent give 100 · 1.5 = 150.
    player().levelup_percent = 25;
    EXPECT_DOUBLE_EQ(sc_do_apply_levelup(100, 2), 150);
}

}  // namespace
