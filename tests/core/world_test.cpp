// The world clock, the catch-up after an absence and the energy-only offline catch-up.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <vector>

#include "core/player.h"
#include "core/rules_hooks.h"
#include "core/transient.h"
#include "core/world.h"
#include "engine/clock.h"

namespace {

// What the player's mission looked like at a save.
struct saved_mission {
    double index, target, value, time, mission_new;
};

struct world_test : ::testing::Test {
    std::vector<saved_mission> saves;
    int next_scenes = 0;
    std::function<void()> game_save;

    void SetUp() override {
        eng::clock_set_fake(1767261600);
        player() = player_defaults();
        transient().global_t = transient().stats_time_step = 0;
        game_save = rules_save_hook();
        rules_save_hook() = [this] {
            const player_state& p = player();
            saves.push_back({p.mission_index, p.mission_target, p.mission_value, p.mission_time, p.mission_new});
        };
        rules_next_scene_hook() = [this] { ++next_scenes; };
        world_mission_panel_hook() = nullptr;
    }
    void TearDown() override {
        rules_save_hook() = game_save;
        rules_next_scene_hook() = nullptr;
        world_mission_panel_hook() = nullptr;
    }

    // Runs n frames of global's step with the effective values of now.
    void frames(int n) {
        const world_values v = world_effective_values();
        for (int i = 0; i < n; ++i) world_frame(v);
    }
};

TEST_F(world_test, effective_values_fold_in_the_perks) {
    player_state& p = player();
    world_values v = world_effective_values();
    EXPECT_DOUBLE_EQ(v.energy_max, 100);
    EXPECT_DOUBLE_EQ(v.energy_per_sec, 0.05);
    EXPECT_DOUBLE_EQ(v.finance_capacity, 1000);
    EXPECT_DOUBLE_EQ(v.finance_efficiency, 0.5);

    p.levelup_energy = 10;
    p.levelup_energy_per_sec = 3;
    p.levelup_capacity = 5;
    p.finance_efficiency = 3;
    p.levelup_worker_efficiency = 2;
    v = world_effective_values();
    EXPECT_DOUBLE_EQ(v.energy_max, 200);
    EXPECT_DOUBLE_EQ(v.energy_per_sec, 0.065);
    EXPECT_DOUBLE_EQ(v.finance_capacity, 1500);
    EXPECT_DOUBLE_EQ(v.finance_efficiency, 1.8);
}

TEST_F(world_test, a_second_passes_every_sixty_frames_and_the_counter_carries_over) {
    player_state& p = player();
    p.energy = 50;
    frames(59);
    EXPECT_DOUBLE_EQ(p.energy, 50);
    frames(1);
    EXPECT_DOUBLE_EQ(p.energy, 50.05);
    EXPECT_EQ(transient().global_t, 0);

    // A counter left half-way by the last scene keeps its rhythm.
    transient().global_t = 30;
    frames(29);
    EXPECT_DOUBLE_EQ(p.energy, 50.05);
    frames(1);
    EXPECT_DOUBLE_EQ(p.energy, 50.1);
}

TEST_F(world_test, energy_below_the_cap_gets_a_full_step_and_may_pass_it) {
    struct energy_case {
        double before, after;
    };
    const energy_case cases[] = {
        {99.98, 100.03},     // less than R below the cap still gets all of R
        {100, 100},          // at the cap nothing
        {100.03, 100.03},    // above the cap nothing, and no clamp back
        {99.999995, 99.999995},  // closer than the tolerance counts as at the cap
        {-10, -9.95},        // spent below zero it still refills
    };
    const world_values v = world_effective_values();
    for (const auto& c : cases) {
        player().energy = c.before;
        world_second(v);
        EXPECT_NEAR(player().energy, c.after, 1e-9) << c.before;
    }
}

TEST_F(world_test, play_time_rolls_59_seconds_into_a_minute_and_never_shows_60) {
    player_state& p = player();
    p.stats_time_sec = 59;
    p.stats_time_min = 4;
    double highest = 0;
    for (int i = 0; i < 60 * 125; ++i) {
        frames(1);
        highest = std::max(highest, p.stats_time_sec);
        if (i == 59) {
            EXPECT_EQ(p.stats_time_sec, 0);
            EXPECT_EQ(p.stats_time_min, 5);
        }
    }
    EXPECT_EQ(highest, 59);
    EXPECT_EQ(p.stats_time_min, 7);
    EXPECT_EQ(p.stats_time_sec, 4);
}

TEST_F(world_test, catch_up_takes_seconds_under_a_minute_and_whole_minutes_after) {
    struct away_case {
        double seconds, energy_gained;
    };
    // R = 1 energy a second; the cap is far away.
    const away_case cases[] = {
        {-5, 0}, {0, 0}, {1, 1}, {59, 59}, {60, 60}, {119, 60}, {120, 120}, {28800, 28800},
    };
    for (const auto& c : cases) {
        player() = player_defaults();
        player().energy = 0;
        player().energy_per_sec = 1;
        player().energy_max = 1e9;
        world_catch_up(c.seconds);
        EXPECT_DOUBLE_EQ(player().energy, c.energy_gained) << c.seconds;
    }
}

TEST_F(world_test, fifty_nine_seconds_are_one_second_steps_sixty_to_119_one_minute_step) {
    // Mines show the step size: one mine at most runs out per step.
    auto mines_after = [](double seconds) {
        player() = player_defaults();
        player_state& p = player();
        p.finance_worker = 3;
        p.mine[0] = 1;
        p.mine[1] = 1;
        p.mine[2] = 100;
        world_catch_up(seconds);
        return p;
    };
    // 59 one-second steps: mines 0 and 1 run out two seconds apart, then the third keeps digging.
    player_state p = mines_after(59);
    EXPECT_EQ(p.finance_worker, 1);
    EXPECT_DOUBLE_EQ(p.finance_store, 0.5 * (3 + 3 + 2 + 56));
    EXPECT_DOUBLE_EQ(p.mine[0], 100 - 0.5 * 57);

    // One minute step: only mine 0 runs out, the others are not reduced in that step.
    const player_state a = mines_after(60);
    const player_state b = mines_after(119);
    EXPECT_EQ(a.finance_worker, 2);
    EXPECT_DOUBLE_EQ(a.finance_store, 90);
    EXPECT_DOUBLE_EQ(a.mine[0], 1);
    EXPECT_DOUBLE_EQ(a.mine[1], 100);
    EXPECT_EQ(a.finance_worker, b.finance_worker);
    EXPECT_EQ(a.finance_store, b.finance_store);
    EXPECT_EQ(a.mine, b.mine);
    EXPECT_EQ(a.energy, b.energy);
}

TEST_F(world_test, an_expired_mission_is_replaced_saved_and_counts_down_in_the_same_catch_up) {
    player_state& p = player();
    p.mission_index = 7;
    p.mission_target = 30;
    p.mission_value = 12;
    p.mission_time = 100;
    sc_do_login(600);

    // 100 − 60 − 60 falls below zero in the second minute; eight minutes are left.
    ASSERT_EQ(saves.size(), 2u);
    EXPECT_NE(saves[0].index, 7);
    EXPECT_EQ(saves[0].time, 86400);
    EXPECT_EQ(saves[0].value, 0);
    EXPECT_EQ(saves[0].mission_new, 1);
    EXPECT_EQ(p.mission_time, 86400 - 8 * 60);
    EXPECT_EQ(p.mission_new, 1);
    EXPECT_EQ(saves[1].time, p.mission_time);
    EXPECT_EQ(next_scenes, 1);
}

TEST_F(world_test, a_done_mission_stops_its_clock_live_and_in_the_catch_up) {
    player_state& p = player();
    p.mission_index = 5;
    p.mission_target = 500;
    p.mission_value = 500;
    p.mission_time = 30;
    const world_values v = world_effective_values();
    for (int i = 0; i < 40; ++i) world_second(v);
    world_catch_up(28800);
    EXPECT_EQ(p.mission_time, 30);
    EXPECT_EQ(p.mission_index, 5);
    EXPECT_TRUE(saves.empty());

    // One short of the goal it counts down again.
    p.mission_value = 499;
    world_second(v);
    EXPECT_EQ(p.mission_time, 29);
}

TEST_F(world_test, a_live_expiry_tells_the_open_mission_panel_and_a_catch_up_does_not) {
    int rebuilds = 0;
    double index_seen = -1;
    world_mission_panel_hook() = [&] {
        ++rebuilds;
        index_seen = player().mission_index;
    };
    player_state& p = player();
    p.mission_time = 0;
    const world_values v = world_effective_values();
    world_second(v);
    EXPECT_EQ(rebuilds, 1);
    EXPECT_EQ(index_seen, p.mission_index);  // the panel sees the new mission
    EXPECT_NE(p.mission_index, 0);
    EXPECT_EQ(p.mission_new, 1);
    EXPECT_EQ(saves.size(), 1u);

    p.mission_time = 10;
    world_catch_up(60);
    EXPECT_EQ(rebuilds, 1);
    EXPECT_EQ(saves.size(), 2u);
}

TEST_F(world_test, three_mines_and_one_runs_out) {
    player_state& p = player();
    p.finance_worker = 3;
    p.mine[0] = 0.3;
    p.mine[1] = 5;
    p.mine[2] = 5;
    world_second(world_effective_values());
    EXPECT_DOUBLE_EQ(p.finance_store, 1.5);
    EXPECT_EQ(p.finance_worker, 2);
    EXPECT_DOUBLE_EQ(p.mine[0], 5);
    EXPECT_DOUBLE_EQ(p.mine[1], 5);
    EXPECT_DOUBLE_EQ(p.mine[2], 5);  // the copy of the last worked mine stays
}

TEST_F(world_test, the_store_at_capacity_stops_the_mines_and_just_below_takes_a_full_step) {
    struct store_case {
        double store, seconds, store_after, mine_after;
    };
    // Two workers, e = 0.5, C = 1000.
    const store_case cases[] = {
        {1000, 1, 1000, 50},           // full: nothing moves
        {1000, 600, 1000, 50},         // full during a catch-up too
        {999.99999, 1, 999.99999, 50},  // within the tolerance of C counts as full
        {999.9, 1, 1000.9, 49.5},      // below: a whole second's output, past C
        {999.9, 60, 1059.9, 20},       // below: a whole minute's output, past C
        {0, 0, 0, 50},
    };
    for (const auto& c : cases) {
        player() = player_defaults();
        player_state& p = player();
        p.finance_worker = 2;
        p.mine[0] = p.mine[1] = 50;
        p.finance_store = c.store;
        if (c.seconds == 1) world_second(world_effective_values());
        else world_catch_up(c.seconds);
        EXPECT_NEAR(p.finance_store, c.store_after, 1e-9) << c.store << " " << c.seconds;
        EXPECT_DOUBLE_EQ(p.mine[0], c.mine_after) << c.store << " " << c.seconds;
        EXPECT_DOUBLE_EQ(p.mine[1], c.mine_after) << c.store << " " << c.seconds;
    }
}

TEST_F(world_test, no_worker_means_no_gold) {
    player_state& p = player();
    p.finance_mine = 3;
    p.mine[0] = 10;
    world_second(world_effective_values());
    world_catch_up(3600);
    EXPECT_EQ(p.finance_store, 0);
    EXPECT_EQ(p.mine[0], 10);
}

TEST_F(world_test, restructure_closes_the_gap_and_keeps_the_last_copy) {
    struct gap_case {
        int gap;
        double workers_after;
        std::array<double, 10> before, after;
    };
    const gap_case cases[] = {
        {0, 2, {1, 2, 3, 0, 0, 0, 0, 0, 0, 0}, {2, 3, 3, 0, 0, 0, 0, 0, 0, 0}},
        {2, 2, {1, 2, 3, 0, 0, 0, 0, 0, 0, 0}, {1, 2, 3, 0, 0, 0, 0, 0, 0, 0}},
        {4, 9, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, {0, 1, 2, 3, 5, 6, 7, 8, 9, 9}},
        {0, 0, {7, 8, 0, 0, 0, 0, 0, 0, 0, 0}, {7, 8, 0, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        player().mine = c.before;
        player().finance_worker = c.workers_after;
        sc_do_restructure_mines(c.gap);
        EXPECT_EQ(player().mine, c.after) << c.gap;
    }
}

TEST_F(world_test, login_saves_after_the_catch_up_and_moves_on) {
    player().energy = 10;
    sc_do_login(1);
    EXPECT_DOUBLE_EQ(player().energy, 10.05);
    EXPECT_EQ(saves.size(), 1u);
    EXPECT_EQ(next_scenes, 1);
    // The catch-up does not count play time.
    EXPECT_EQ(player().stats_time_sec, 0);
}

TEST_F(world_test, offline_catches_up_energy_only_and_stays_in_the_scene) {
    player_state& p = player();
    p.energy = 10;
    p.mission_time = 100;
    p.finance_worker = 1;
    p.mine[0] = 100;
    sc_do_offline(3 * 3600 + 59);
    EXPECT_DOUBLE_EQ(p.energy, 10 + 0.05 * 60 * 30);  // 30 minutes of 3 energy reach the cap
    EXPECT_EQ(p.mission_time, 100);
    EXPECT_EQ(p.finance_store, 0);
    EXPECT_EQ(p.mine[0], 100);
    EXPECT_EQ(saves.size(), 1u);
    EXPECT_EQ(next_scenes, 0);
}

TEST_F(world_test, offline_is_uncapped_and_a_negative_figure_gives_no_step) {
    struct offline_case {
        double seconds, energy_before, energy_after;
    };
    const offline_case cases[] = {
        {-120, 10, 10},
        {-0.5, 10, 10},
        {0, 10, 10},
        {30, 10, 11.5},
        {30.5, 10, 11.55},                    // a part second counts as a step
        {119.9, 10, 13},                      // one minute, the rest dropped
        {30 * 86400, -5000, 100},              // a month away from deep below zero
    };
    for (const auto& c : cases) {
        player() = player_defaults();
        player().energy = c.energy_before;
        sc_do_offline(c.seconds);
        EXPECT_NEAR(player().energy, c.energy_after, 1e-6) << c.seconds;
    }
}

TEST_F(world_test, spending_energy_takes_twice_the_amount_without_a_floor) {
    player().energy = 0.3;
    sc_do_energy(0.2);
    EXPECT_NEAR(player().energy, -0.1, 1e-12);
    sc_do_energy(1);
    EXPECT_NEAR(player().energy, -2.1, 1e-12);
}

}  // namespace
