// The arcade run through the frame loop: the arena set-up, the obstacle cycle and its scroll, blows and
// what they cost and count, refills, the chaser, tiredness, leaving an arena, the pause and the posters.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "app/scenes.h"
#include "ui/global.h"
#include "core/player.h"
#include "core/save.h"
#include "core/transient.h"
#include "engine/audio.h"
#include "engine/game.h"
#include "engine/gfx.h"
#include "engine/random.h"
#include "menu/menu.h"
#include "run/run.h"
#include "tests/support/play.h"
#include "tests/support/started_game.h"

namespace {

using play::assets_read;
using play::frames;

// The game from start-up, put straight into room_game at an arena with the tutorial done.
struct run_scene : play::started_game {
    eng::sound_catalogue sounds() override { return eng::sound_catalogue::load(KELVARO_ASSET_DIR); }
    void before_start() override { eng::random_seed(7); }

    // As the menu's run button does, then the arena at `phase`; the scene is built, nothing stepped.
    void start(double phase) {
        // Leaving a run hands its stamina back, so a new one starts from outside.
        if (g.scene() == "room_game") {
            g.goto_scene("room_menu");
            g.run_frame();
        }
        transient_state& t = transient();
        t.phase = phase;
        t.destroyed_snags = 0;
        t.energy_punch = t.energy_kick = t.energy_head = player().energy;
        g.goto_scene("room_game");
        g.run_frame();
        ASSERT_EQ(g.scene(), "room_game");
    }

    // A press and a release on a blow button, one frame each.
    void blow(int b) {
        const game_hit_button* button = hit_button(b);
        ASSERT_NE(button, nullptr);
        eng::input_event ev;
        ev.kind = eng::input_event::pointer_down;
        ev.x = button->x;
        ev.y = button->y;
        g.push_input(ev);
        g.run_frame();
        ev.kind = eng::input_event::pointer_up;
        g.push_input(ev);
        g.run_frame();
    }

    // Runs frames until the condition holds, at most `limit`; the number run.
    template <class C>
    int run_until(C done, int limit = 2000) {
        int n = 0;
        while (!done() && n < limit) {
            g.run_frame();
            ++n;
        }
        return n;
    }

    void until_ready() {
        run_until([&] { return fighter() && fighter()->state == fighter_state::ready; });
    }
    // Breaks the standing obstacle by hand and waits until the next one stands, or the fighter walks out.
    void break_snag() {
        snag()->hitpoint = 0;
        run_until([&] { return snag() && snag()->state == snag_state::flying_off; });
        run_until([&] {
            return fighter()->state == fighter_state::out ||
                   (snag()->state == snag_state::standing && fighter()->state == fighter_state::ready);
        });
    }

    game_player* fighter() { return g.first<game_player>(); }
    game_snag* snag() { return g.first<game_snag>(); }
    game_nurse* chaser() { return g.first<game_nurse>(); }
    game_bg* backdrop() { return g.first<game_bg>(); }
    game_controller* controller_of_run() { return g.first<game_controller>(); }
    game_hit_button* hit_button(int b) {
        for (game_hit_button* h : g.each<game_hit_button>())
            if (h->blow() == b) return h;
        return nullptr;
    }
};

bool played(const std::vector<eng::sound_play>& plays, const std::string& name) {
    return std::any_of(plays.begin(), plays.end(), [&](const eng::sound_play& p) { return p.name == name; });
}

}  // namespace

TEST(run_rules, refill_cost_and_bar_colour) {
    // 2.5 a second at recovery level 1, approaching 5; 5 a blow at damage 1 and stamina 1.
    EXPECT_DOUBLE_EQ(run_refill_per_second(1), 2.5);
    EXPECT_DOUBLE_EQ(run_refill_per_second(3), 3.75);
    EXPECT_NEAR(run_refill_per_second(1000), 5, 0.01);
    EXPECT_DOUBLE_EQ(run_blow_cost(1, 1), 5);
    EXPECT_DOUBLE_EQ(run_blow_cost(2, 3), 5);
    EXPECT_DOUBLE_EQ(run_blow_cost(1, 9), 1);
    const struct {
        double hp, full;
        int colour;
    } bars[] = {
        {10, 10, 0x00ff00}, {5, 10, 128 | (127 << 8)}, {0, 10, 0x0000ff}, {-30, 10, 0x0000ff}, {1, 255, 254 | (1 << 8)},
    };
    for (const auto& b : bars) EXPECT_EQ(run_bar_colour(b.hp, b.full), b.colour) << b.hp << "/" << b.full;
}

TEST_F(run_scene, each_arena_sets_up_its_floor_obstacles_people_and_buttons) {
    const struct {
        double phase, floor, x_snag, number, first_hp, scale;
        bool chaser_awake;
        std::string chaser;
    } arenas[] = {
        {0, 400, 600, 6, 10, 1, false, "spr_chaser_nurse_walk"},
        {1, 420, 600, 6, 40, 1, true, "spr_chaser_knight_walk"},
        {2, 400, 550, 9, 160, 0.5, true, "spr_chaser_bodybuilder_walk"},
    };
    for (const auto& a : arenas) {
        player().energy = 80;
        start(a.phase);
        eng::audio().take_plays();
        const game_controller* c = controller_of_run();
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->y_floor, a.floor);
        EXPECT_EQ(c->x_snag, a.x_snag);
        EXPECT_EQ(c->snag_number, a.number);
        EXPECT_EQ(fighter()->x, -100);
        EXPECT_EQ(fighter()->y, a.floor);
        EXPECT_EQ(fighter()->xscale, a.scale);
        EXPECT_EQ(chaser()->x, -300);
        EXPECT_EQ(chaser()->sprite, a.chaser);
        EXPECT_EQ(chaser()->active, a.chaser_awake ? chaser_wake::awake : chaser_wake::asleep);
        EXPECT_EQ(snag()->hitpoint_full, a.first_hp);
        EXPECT_EQ(snag()->xscale, a.scale);
        for (int b = 0; b < 3; ++b) {
            EXPECT_EQ(hit_button(b)->x, 200 + 200 * b);
            EXPECT_EQ(hit_button(b)->y, 420);
            EXPECT_EQ(hit_button(b)->energy, 80);
            EXPECT_EQ(hit_button(b)->energy_full, 100);
        }
        EXPECT_TRUE(g.exists<ui_pause>());
        EXPECT_TRUE(g.exists<game_pause>());

        // The first obstacle stands at once, and the whole world moved 5 px with it.
        g.run_frame();
        EXPECT_EQ(snag()->state, snag_state::standing);
        EXPECT_EQ(snag()->x, a.x_snag - 5);
        EXPECT_EQ(backdrop()->x, -5);
        EXPECT_EQ(chaser()->x, a.chaser_awake ? -300 - 5 + 1.5 : -305);
        // The music of the run is on; the fighter walks in and stops short of the obstacle.
        EXPECT_TRUE(eng::audio().is_playing("music_game"));
        until_ready();
        EXPECT_EQ(fighter()->x, c->x_snag - fighter()->snag_distance);
    }
}

TEST_F(run_scene, the_world_scrolls_310_px_to_the_second_obstacle_and_315_to_each_later_one) {
    for (double phase : {0.0, 2.0}) {
        start(phase);
        until_ready();
        const double x_snag = controller_of_run()->x_snag;
        EXPECT_EQ(backdrop()->x, -5);
        snag()->hitpoint = 0;
        run_until([&] { return snag()->state == snag_state::flying_off; });
        // Gone from the screen, the next one starts where the old one left off.
        run_until([&] { return controller_of_run()->snag_current == 1; });
        EXPECT_EQ(snag()->x, x_snag + 310);
        EXPECT_EQ(fighter()->state, fighter_state::walking_in_place);
        EXPECT_EQ(fighter()->sprite, "spr_fighter_walk");
        run_until([&] { return snag()->state == snag_state::standing; });
        EXPECT_EQ(backdrop()->x, -5 - 310);
        EXPECT_EQ(fighter()->state, fighter_state::ready);
        break_snag();
        EXPECT_EQ(backdrop()->x, -5 - 310 - 315);
        EXPECT_EQ(snag()->x, x_snag);
        EXPECT_EQ(snag()->frame, 2);
        EXPECT_EQ(snag()->hitpoint_full, controller_of_run()->snag_hitpoint[2]);
    }
}

TEST_F(run_scene, a_blow_strikes_costs_its_own_button_counts_and_wakes_the_nurse) {
    player().levelup_damage = 5;  // every blow does 1.5
    player().dec_energy_kick = 3;  // a kick costs 2.5
    player().mission_index = 9;    // kicks
    start(0);
    until_ready();
    const double energy = player().energy;
    const double nurse_x = chaser()->x;
    g.run_frame();
    EXPECT_EQ(chaser()->x, nurse_x) << "asleep until the first blow";

    blow(1);
    EXPECT_EQ(fighter()->state, fighter_state::striking);
    EXPECT_EQ(fighter()->sprite, "spr_fighter_kick");
    EXPECT_DOUBLE_EQ(snag()->hitpoint, 10 - 1.5);
    EXPECT_EQ(snag()->bar_color, run_bar_colour(8.5, 10));
    // It refilled in the frame of the press and the next.
    EXPECT_NEAR(hit_button(1)->energy, 100 - 2.5 + 2 * 2.5 / 60, 1e-9);
    EXPECT_EQ(hit_button(0)->energy, 100);
    EXPECT_EQ(player().stats_kick, 1);
    EXPECT_EQ(player().stats_punch, 0);
    EXPECT_EQ(player().mission_value, 1);
    EXPECT_NEAR(player().energy, energy - 0.2, 1e-9);
    EXPECT_EQ(chaser()->active, chaser_wake::awake);
    EXPECT_GT(chaser()->x, nurse_x);

    // Pressing the same blow again does not restart its animation; another blow does.
    const double f = fighter()->frame;
    blow(1);
    EXPECT_GT(fighter()->frame, f);
    blow(0);
    EXPECT_EQ(fighter()->sprite, "spr_fighter_punch");
    EXPECT_LT(fighter()->frame, 3);
    EXPECT_EQ(player().mission_value, 2) << "a punch does not count for the kick mission";
    EXPECT_EQ(player().stats_punch, 1);

    // The animation ends back in the stand.
    run_until([&] { return fighter()->sprite == "spr_fighter_stand"; });
    EXPECT_EQ(fighter()->state, fighter_state::ready);
    EXPECT_EQ(fighter()->idle_t, 0);
}

TEST_F(run_scene, refused_blows_change_nothing) {
    start(1);
    until_ready();
    auto refused = [&](const char* why) {
        const double hp = snag()->hitpoint, punches = player().stats_punch, energy = player().energy;
        const double stamina = hit_button(0)->energy;
        blow(0);
        EXPECT_EQ(snag()->hitpoint, hp) << why;
        EXPECT_EQ(player().stats_punch, punches) << why;
        EXPECT_EQ(player().energy, energy) << why;
        EXPECT_GE(hit_button(0)->energy, stamina) << why << ": nothing spent";
    };
    // A button spent below zero shows no bar and refuses until it has refilled above zero.
    hit_button(0)->energy = -0.5;
    refused("no stamina");
    hit_button(0)->energy = 50;
    fighter()->state = fighter_state::walking_in_place;
    refused("walking");
    fighter()->state = fighter_state::ready;
    chaser()->state = chaser_state::attacking;
    refused("the chaser attacks");
    chaser()->state = chaser_state::approaching;
    // Tired at energy 1 or below, ready again above 1.
    player().energy = 0.9;
    g.run_frame();
    EXPECT_EQ(fighter()->state, fighter_state::tired);
    EXPECT_EQ(fighter()->sprite, "spr_fighter_tired");
    refused("tired");
    player().energy = 1.5;
    g.run_frame();
    EXPECT_EQ(fighter()->state, fighter_state::ready);
}

TEST_F(run_scene, fast_blows_stop_once_the_fighter_is_tired_although_he_is_still_striking) {
    start(0);
    until_ready();
    // Each blow takes 0.2 energy: from 1.5 three land (1.3, 1.1, 0.9), then he is tired.
    player().energy = 1.5;
    for (int i = 0; i < 8; ++i) blow(i % 3);
    EXPECT_EQ(player().stats_punch + player().stats_kick + player().stats_head, 3);
    EXPECT_LT(player().energy, 1) << "the world clock gives back only 0.05 a second";
    run_until([&] { return fighter()->state == fighter_state::tired; });
    EXPECT_EQ(fighter()->sprite, "spr_fighter_tired");
}

TEST_F(run_scene, a_blow_while_the_broken_obstacle_flies_off_costs_and_counts_but_breaks_nothing_more) {
    start(0);
    until_ready();
    snag()->hitpoint = 1;
    blow(0);
    ASSERT_EQ(snag()->state, snag_state::flying_off);
    EXPECT_EQ(transient().destroyed_snags, 1);
    const double stamina = hit_button(2)->energy;
    blow(2);
    EXPECT_EQ(player().stats_head, 1);
    EXPECT_LT(hit_button(2)->energy, stamina);
    run_until([&] { return snag()->state == snag_state::standing; });
    EXPECT_EQ(transient().destroyed_snags, 1);
    EXPECT_EQ(snag()->hitpoint, snag()->hitpoint_full);
}

TEST_F(run_scene, buttons_refill_by_their_recovery_level_up_to_full_and_not_without_energy) {
    player().inc_energy_kick = 3;
    player().energy = 50;
    transient().energy_punch = 0;
    start(0);
    hit_button(0)->energy = 10;
    hit_button(1)->energy = 10;
    hit_button(2)->energy = 99.99;
    frames(g, 60);
    EXPECT_NEAR(hit_button(0)->energy, 12.5, 1e-9);
    EXPECT_NEAR(hit_button(1)->energy, 13.75, 1e-9);
    EXPECT_EQ(hit_button(2)->energy, 100);
    player().energy = 0;
    frames(g, 30);
    EXPECT_NEAR(hit_button(0)->energy, 12.5, 1e-9);
}

TEST_F(run_scene, breaking_counts_saves_a_new_best_at_once_and_in_arena_2_always_gives_a_gem) {
    player().best_score = 0;
    player().mission_index = 7;
    const double gems = player().gem;
    start(2);
    until_ready();
    for (int i = 0; i < 3; ++i) break_snag();
    EXPECT_EQ(transient().destroyed_snags, 3);
    EXPECT_EQ(player().stats_destroyed_snags, 3);
    EXPECT_EQ(player().mission_value, 3);
    EXPECT_EQ(player().best_score, 3);
    EXPECT_EQ(player().gem, gems + 3);

    // The best is in the file already; the gems wait for the next save.
    player() = player_defaults();
    ASSERT_TRUE(sc_load());
    EXPECT_EQ(player().best_score, 3);
}

TEST_F(run_scene, the_chaser_catches_the_fighter_and_the_run_ends_saved_in_the_menu) {
    start(1);
    frames(g, 30);
    EXPECT_NEAR(chaser()->x, -305 + 30 * 1.5, 1e-9) << "the knight moves at once, also while the fighter walks in";
    until_ready();
    player().best_score = 0;
    player().stats_punch = 6;
    snag()->hitpoint = 1;
    blow(0);
    ASSERT_EQ(snag()->state, snag_state::flying_off);
    EXPECT_EQ(player().best_score, 1);
    eng::audio().take_plays();
    chaser()->x = fighter()->x - fighter()->snag_distance;
    g.run_frame();
    EXPECT_EQ(chaser()->state, chaser_state::attacking);
    EXPECT_EQ(chaser()->sprite, "spr_chaser_knight_attack");
    EXPECT_EQ(fighter()->state, fighter_state::dying);
    EXPECT_EQ(fighter()->sprite, "spr_fighter_die");
    const auto plays = eng::audio().take_plays();
    EXPECT_TRUE(played(plays, "sound_knight"));
    EXPECT_TRUE(played(plays, "sound_die"));
    EXPECT_TRUE(played(plays, "sound_sword_0") || played(plays, "sound_sword_1"));
    // The broken obstacle leaving meanwhile does not get the fighter up again.
    run_until([&] { return controller_of_run()->snag_current == 1; });
    EXPECT_EQ(fighter()->state, fighter_state::dying);
    run_until([&] { return g.scene() != "room_game"; });
    EXPECT_EQ(g.scene(), "room_menu");
    player() = player_defaults();
    ASSERT_TRUE(sc_load());
    EXPECT_EQ(player().best_score, 1);
    EXPECT_EQ(player().stats_punch, 7) << "the blows of the run are in the file";
}

TEST_F(run_scene, clearing_an_arena_walks_out_into_the_next_with_the_stamina_left_and_the_last_into_the_credits) {
    player().inc_energy_punch = 0;  // no refill: the stamina left is exactly what was set
    start(0);
    until_ready();
    for (int i = 0; i < 6; ++i) break_snag();
    EXPECT_EQ(fighter()->state, fighter_state::out);
    hit_button(0)->energy = 42;
    run_until([&] { return transient().phase == 1; });
    g.run_frame();
    EXPECT_EQ(g.scene(), "room_game");
    EXPECT_EQ(controller_of_run()->y_floor, 420);
    EXPECT_EQ(hit_button(0)->energy, 42);
    EXPECT_EQ(player().perfect_game, 1);

    until_ready();
    for (int i = 0; i < 6; ++i) break_snag();
    run_until([&] { return transient().phase == 2; });
    g.run_frame();
    until_ready();
    for (int i = 0; i < 9; ++i) break_snag();
    // Through room_credits, which is not built yet and passes on to the menu.
    run_until([&] { return g.scene() != "room_game"; });
    EXPECT_EQ(transient().phase, 3);
    EXPECT_EQ(transient().destroyed_snags, 21);
    player() = player_defaults();
    ASSERT_TRUE(sc_load());
    EXPECT_EQ(player().perfect_game, 3);
    EXPECT_EQ(player().best_score, 21);
}

TEST_F(run_scene, the_pause_freezes_the_run_but_not_the_world_clock_and_leads_back_or_out) {
    start(0);
    until_ready();
    game_pause* pause = g.first<game_pause>();
    player().energy = 50;
    // Back key opens it from the fifth tutorial step on.
    eng::input_event key;
    key.kind = eng::input_event::key_down;
    key.k = eng::key::back;
    g.push_input(key);
    g.run_frame();
    g.run_frame();
    ASSERT_EQ(pause->pause, popup_state::shown);
    EXPECT_TRUE(fighter()->frozen());
    EXPECT_TRUE(hit_button(0)->frozen());
    EXPECT_FALSE(g.first<global>()->frozen());
    ASSERT_TRUE(g.exists<ui_resume>());
    EXPECT_EQ(g.first<ui_resume>()->x, 450);
    EXPECT_EQ(g.first<ui_menu>()->x, 350);
    EXPECT_EQ(g.first<ui_menu>()->y, 275);
    const double x = fighter()->x, frame = fighter()->frame;
    frames(g, 120);
    EXPECT_GT(player().energy, 50) << "energy refills under the overlay";
    EXPECT_EQ(fighter()->frame, frame);

    // Resume: everything moves again.
    g.push_input(key);
    frames(g, 2);
    EXPECT_EQ(pause->pause, popup_state::closed);
    EXPECT_FALSE(g.exists<ui_resume>());
    EXPECT_FALSE(fighter()->frozen());
    EXPECT_EQ(fighter()->x, x);

    // The pause button and the menu button lead out to the menu.
    pause->pause = popup_state::requested;
    frames(g, 62);
    ui_menu* menu = g.first<ui_menu>();
    ASSERT_NE(menu, nullptr);
    eng::input_event ev;
    ev.kind = eng::input_event::pointer_down;
    ev.x = menu->x;
    ev.y = menu->y;
    g.push_input(ev);
    g.run_frame();
    ev.kind = eng::input_event::pointer_up;
    g.push_input(ev);
    g.run_frame();
    EXPECT_EQ(g.scene(), "room_menu");
}

TEST_F(run_scene, before_the_fifth_tutorial_step_there_is_no_pause) {
    player().tutorial = 3;
    start(0);
    EXPECT_FALSE(g.exists<ui_pause>());
    eng::input_event key;
    key.kind = eng::input_event::key_down;
    key.k = eng::key::back;
    g.push_input(key);
    frames(g, 2);
    EXPECT_EQ(g.first<game_pause>()->pause, popup_state::closed);
}

TEST_F(run_scene, posters_not_yet_collected_stand_in_their_arena_and_fly_off_when_passed) {
    // All seven collected: none anywhere.
    player().poster_level = 6;
    for (double phase : {0.0, 1.0, 2.0}) {
        start(phase);
        EXPECT_FALSE(g.exists<game_poster>()) << phase;
    }
    player().poster_level = 1;
    player().poster_index = 0;
    start(1);
    std::vector<double> numbers;
    for (game_poster* p : g.each<game_poster>()) numbers.push_back(p->number);
    EXPECT_EQ(numbers, (std::vector<double>{2, 3}));
    until_ready();
    // Poster 2 goes by on the way to an obstacle; collecting it shows it on the practice wall at once.
    run_until([&] {
        if (snag()->state == snag_state::standing && fighter()->state == fighter_state::ready) snag()->hitpoint = 0;
        return player().poster_level == 2;
    });
    EXPECT_EQ(player().poster_level, 2);
    EXPECT_EQ(player().poster_index, 2);
    const game_poster* flying = g.first<game_poster>();
    ASSERT_NE(flying, nullptr);
    EXPECT_EQ(flying->state, poster_state::flying_off);
    const int flight = run_until([&] { return g.first<game_poster>()->number != 2; });
    EXPECT_EQ(flight, 40);

    // Poster 3 stops right of the last obstacle and is taken only when that obstacle flies past it.
    while (controller_of_run()->snag_current < 5) break_snag();
    run_until([&] { return snag()->state == snag_state::standing; });
    const game_poster* last = g.first<game_poster>();
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->state, poster_state::waiting);
    EXPECT_EQ(last->x, 2210 - 1575);
    EXPECT_GT(last->x, snag()->x);
    frames(g, 60);
    EXPECT_EQ(last->state, poster_state::waiting);
    snag()->hitpoint = 0;
    run_until([&] { return last->state == poster_state::flying_off; }, 60);
    EXPECT_EQ(player().poster_level, 3);
    player() = player_defaults();
    ASSERT_TRUE(sc_load());
    EXPECT_EQ(player().poster_level, 3);
}
