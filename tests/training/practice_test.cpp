// The practice page through the frame loop: the prices, the bars' running sums against the tolerance,
// the target's swing, the impact sounds by target, the fighter's strikes and what the tutorial hides.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "app/scenes.h"
#include "core/player.h"
#include "core/save.h"
#include "core/transient.h"
#include "engine/audio.h"
#include "engine/game.h"
#include "engine/gfx.h"
#include "menu/menu.h"
#include "tests/support/play.h"
#include "tests/support/started_game.h"
#include "text/persian.h"
#include "training/practice.h"
#include "ui/sound_cues.h"

namespace {

using play::assets_read;
using play::frames;

void finger(eng::game& g, eng::input_event::kind_t kind, double x, double y) {
    eng::input_event e;
    e.kind = kind;
    e.x = x;
    e.y = y;
    g.push_input(e);
}

// A press, a frame, a release and a frame at (x, y).
void tap(eng::game& g, double x, double y) {
    finger(g, eng::input_event::pointer_down, x, y);
    g.run_frame();
    finger(g, eng::input_event::pointer_up, x, y);
    g.run_frame();
}

struct recording_output : sound_cue_output {
    std::vector<std::string> played;
    void play(const std::string& name) override { played.push_back(name); }
    bool is_playing(const std::string&) override { return false; }
};

// The game from start-up straight into the menu on the practice page, the tutorial done.
struct practice_scene : play::started_game {
    void SetUp() override {
        play::started_game::SetUp();
        player().energy = 1000;
    }
    void TearDown() override { sound_cues_set_output(nullptr); }

    void enter_practice() {
        transient().page = 1;
        g.goto_scene("room_menu");
        frames(g, 90);
        ASSERT_EQ(g.scene(), "room_menu");
    }
    practice_hit_button& blow_button(int b) { return *g.each<practice_hit_button>().at(b); }
    practice_controller& host() { return *g.first<practice_controller>(); }
    void tap_blow(int b) { tap(g, blow_button(b).x, blow_button(b).y); }
};

TEST(practice_prices, upgrade_refill_and_target_prices_follow_their_tables) {
    const double upgrade[] = {1125, 2000, 3125, 4500, 6125, 8000, 10125, 12500, 15125, 18000};
    for (int a = 1; a <= 10; ++a) EXPECT_EQ(practice_upgrade_price(a), upgrade[a - 1]) << "level " << a;

    struct refill_case {
        double level, progress, gems;
    };
    const refill_case refills[] = {
        {1, 0, 12}, {4, 0, 50}, {1, 0.05, 11}, {1, 0.49, 1}, {1, 0.5, 1}, {3, 0.7, 20},
    };
    for (const auto& c : refills)
        EXPECT_EQ(practice_full_price(c.level, c.progress), c.gems) << c.level << " " << c.progress;

    // Progress summed from strikes of 0.01 falls just short of the exact hundredths; every one of the 50
    // positions of a level-1 bar asks what the exact progress would cost.
    double progress = 0;
    for (int n = 0; n < 50; ++n) {
        EXPECT_EQ(practice_full_price(1, progress), std::max(1, (50 - n) / 4)) << n << " strikes";
        progress += 0.01;
    }

    const double cages[] = {100, 250, 750, 1500, 2500, 5000, 10000};
    for (int l = 0; l <= 6; ++l) EXPECT_EQ(practice_cage_price(l), cages[l]);
}

TEST(practice_prices, a_tap_adds_progress_rate_with_the_training_perk_over_100) {
    player() = player_defaults();
    EXPECT_DOUBLE_EQ(practice_tap_progress(), 0.01);
    player().levelup_practice = 10;
    EXPECT_DOUBLE_EQ(practice_tap_progress(), 0.02);
    player().levelup_practice = 3;
    player().progress_rate = 2;
    EXPECT_DOUBLE_EQ(practice_tap_progress(), 0.026);
}

// From empty a level-L bar takes exactly 50·L taps; from level 5 on the sum ends below L/2 and only the
// tolerance makes it full. The next tap asks for the upgrade instead of striking.
TEST_F(practice_scene, every_bar_fills_after_exactly_fifty_taps_a_level) {
    player().xp_next = 1e9;  // no level-up message in the way of a thousand taps
    enter_practice();
    for (int level = 1; level <= 6; ++level) {
        player().level_punch = level;
        player().progress_punch = 0;
        for (int i = 1; i < 50 * level; ++i) tap_blow(0);
        ASSERT_FALSE(practice_bar_full(0)) << "level " << level;
        tap_blow(0);
        ASSERT_TRUE(practice_bar_full(0)) << "level " << level;
        if (level >= 5) {
            EXPECT_LT(player().progress_punch, level / 2.0);
        }
        const double strikes = player().stats_punch;
        tap_blow(0);
        EXPECT_EQ(player().stats_punch, strikes);
        EXPECT_EQ(host().upgrade, popup_state::shown);
        EXPECT_EQ(host().upgrade_index, 0);
        host().upgrade = popup_state::closing;
        frames(g, 5);
        ASSERT_EQ(host().upgrade, popup_state::closed);
    }
}

// Before tutorial step 11 a full bar ignores taps and the refill button stays hidden.
TEST_F(practice_scene, before_the_last_tutorial_step_neither_popup_can_open) {
    player().tutorial = 10;
    enter_practice();
    for (int i = 0; i < 6; ++i) tap_blow(1);
    frames(g, 1);
    EXPECT_FALSE(g.each<practice_full>().at(1)->visible);
    player().progress_kick = 0.5;
    tap_blow(1);
    frames(g, 2);
    EXPECT_EQ(host().upgrade, popup_state::closed);
    EXPECT_EQ(host().full, popup_state::closed);
}

TEST_F(practice_scene, before_tutorial_step_five_the_page_has_no_fighter_and_no_blow_buttons) {
    player().tutorial = 4;
    enter_practice();
    EXPECT_FALSE(g.exists<practice_character>());
    EXPECT_FALSE(g.exists<practice_hit_button>());
    EXPECT_FALSE(g.exists<practice_full>());
    EXPECT_TRUE(g.exists<practice_cage>());
    EXPECT_TRUE(g.exists<practice_controller>());
}

// What the page holds follows the player's level and posters; the level labels show from level 2.
TEST_F(practice_scene, the_target_button_needs_level_five_and_the_poster_a_collected_poster) {
    player().xp_level = 4;
    player().level_head = 3;
    enter_practice();
    EXPECT_FALSE(g.exists<practice_cage_upgrade>());
    EXPECT_FALSE(g.exists<practice_poster>());
    EXPECT_EQ(blow_button(0).level_draw, "");
    EXPECT_EQ(blow_button(2).level_draw, sc_persian("3"));

    player().xp_level = 5;
    player().poster_level = 0;
    player().poster_index = 0;
    g.restart_scene();
    frames(g, 2);
    EXPECT_TRUE(g.exists<practice_cage_upgrade>());
    ASSERT_TRUE(g.exists<practice_poster>());
}

// Posters cycle 0, 1, …, poster_level, 0; a single poster does not move.
TEST_F(practice_scene, a_press_on_the_poster_shows_the_next_one_collected) {
    player().poster_level = 2;
    player().poster_index = 1;
    enter_practice();
    const practice_poster& poster = *g.first<practice_poster>();
    std::vector<double> seen;
    for (int i = 0; i < 4; ++i) {
        tap(g, poster.x, poster.y);
        seen.push_back(player().poster_index);
    }
    EXPECT_EQ(seen, (std::vector<double>{2, 0, 1, 2}));

    player().poster_level = 0;
    player().poster_index = 0;
    tap(g, poster.x, poster.y);
    EXPECT_EQ(player().poster_index, 0);
}

// The swing of one impact: about 12° and 95 frames for a punch, 6° and 80 frames for a kick.
TEST_F(practice_scene, one_impact_leans_the_target_and_it_swings_back_to_rest) {
    enter_practice();
    practice_cage& cage = *g.first<practice_cage>();
    struct swing_case {
        double force, lean, frames;
    };
    for (const swing_case c : {swing_case{1.5, 12, 95}, swing_case{1.0, 6, 80}}) {
        cage.angle = 0;
        cage.push(c.force);
        double most = 0;
        int n = 0;
        while (cage.state != practice_cage_state::at_rest && n < 1000) {
            cage.swing();
            most = std::max(most, cage.angle);
            ++n;
        }
        EXPECT_NEAR(most, c.lean, 1.5) << "force " << c.force;
        EXPECT_NEAR(n, c.frames, 8) << "force " << c.force;
        EXPECT_EQ(cage.angle, 0);
    }
}

TEST_F(practice_scene, each_target_has_its_own_impact_sounds_and_an_unknown_one_is_silent) {
    recording_output out;
    sound_cues_set_output(&out);
    player().sound = 1;
    struct sounds_case {
        double cage;
        std::set<std::string> sounds;
    };
    const sounds_case cases[] = {
        {0, {"sound_practice_hit_0", "sound_practice_hit_1", "sound_practice_hit_2"}},
        {5, {"sound_practice_hit_0", "sound_practice_hit_1", "sound_practice_hit_2"}},
        {1, {"sound_practice_bag_0", "sound_practice_bag_1"}},
        {2, {"sound_practice_wood_0", "sound_practice_wood_1"}},
        {3, {"sound_practice_cactus_0"}},
        {4, {"sound_practice_shaft_0", "sound_practice_shaft_1"}},
        {6, {"sound_practice_barrel_0", "sound_practice_barrel_1", "sound_practice_barrel_2"}},
        {7, {}},
        {-1, {}},
    };
    for (const auto& c : cases) {
        player().cage_index = c.cage;
        out.played.clear();
        for (int i = 0; i < 60; ++i) sc_sound_practice_hit();
        EXPECT_EQ(std::set<std::string>(out.played.begin(), out.played.end()), c.sounds) << "target " << c.cage;
    }
    player().sound = 0;
    player().cage_index = 0;
    out.played.clear();
    sc_sound_practice_hit();
    EXPECT_TRUE(out.played.empty());
}

// A punch pushes the target on frames 11, 23 and 40 of its animation, one frame a step; tapping the
// same blow again keeps the animation going, another blow starts its own from the first frame.
TEST_F(practice_scene, a_strike_pushes_the_target_on_its_impact_frames_only) {
    enter_practice();
    const practice_cage& cage = *g.first<practice_cage>();
    const practice_character& fighter = *g.first<practice_character>();
    const practice_hit_button& punch = blow_button(0);
    finger(g, eng::input_event::pointer_down, punch.x, punch.y);
    g.run_frame();
    finger(g, eng::input_event::pointer_up, punch.x, punch.y);
    std::vector<int> pushes;
    for (int i = 1; i <= 50; ++i) {
        g.run_frame();
        if (cage.force == 1.5) pushes.push_back(i);
        if (i == 15) {
            EXPECT_EQ(fighter.frame, 16);
            finger(g, eng::input_event::pointer_down, punch.x, punch.y);
        }
        if (i == 16) {
            finger(g, eng::input_event::pointer_up, punch.x, punch.y);
            EXPECT_EQ(fighter.frame, 17) << "a second punch keeps the animation going";
        }
    }
    EXPECT_EQ(pushes, (std::vector<int>{11, 23, 40}));
    EXPECT_EQ(player().progress_punch, 0.02);
    EXPECT_EQ(fighter.state, practice_character_state::standing);
    EXPECT_EQ(fighter.sprite, "spr_fighter_stand");

    tap_blow(0);
    frames(g, 5);
    tap_blow(2);
    EXPECT_EQ(fighter.sprite, "spr_fighter_head");
    EXPECT_LE(fighter.frame, 2);
}

// A punch left behind when the player slides two pages away ends there: back home, with the practice page
// off screen beside it, no impact of it is heard and the fighter stands.
TEST_F(practice_scene, a_blow_left_behind_off_screen_ends_silently) {
    recording_output out;
    sound_cues_set_output(&out);
    player().sound = 1;
    enter_practice();
    const practice_character& fighter = *g.first<practice_character>();
    tap_blow(0);
    frames(g, 3);
    ASSERT_EQ(fighter.state, practice_character_state::striking);
    auto go_to = [&](int page) {
        transient().page = page;
        g.first<menu_controller>()->target = g.first<menu_controller>()->rest_of(page);
        frames(g, 90);
    };
    go_to(3);
    EXPECT_LE(fighter.x, -800);
    out.played.clear();
    go_to(2);
    EXPECT_GT(fighter.x, -800);
    for (const std::string& s : out.played) EXPECT_EQ(s.rfind("sound_practice_", 0), std::string::npos) << s;
    EXPECT_EQ(fighter.state, practice_character_state::standing);
    EXPECT_EQ(fighter.sprite, "spr_fighter_stand");
}

// Tired below one energy, the fighter still strikes and goes back to panting afterwards.
TEST_F(practice_scene, a_tired_fighter_still_strikes_and_tires_again) {
    player().energy = 0.9;
    enter_practice();
    const practice_character& fighter = *g.first<practice_character>();
    EXPECT_EQ(fighter.state, practice_character_state::tired);
    EXPECT_EQ(fighter.sprite, "spr_fighter_tired");
    tap_blow(1);
    EXPECT_EQ(fighter.state, practice_character_state::striking);
    EXPECT_EQ(player().progress_kick, 0.01);
    frames(g, 40);
    EXPECT_EQ(fighter.state, practice_character_state::tired);
    EXPECT_EQ(fighter.sprite, "spr_fighter_tired");
}

// The popup's texts: the nine headlines name the next level, the price lines group thousands, the
// refill question writes its price plainly.
TEST_F(practice_scene, the_popups_say_the_next_level_and_the_prices) {
    player().damage_kick = 4;
    player().inc_energy_head = 9;
    player().level_punch = 90;
    player().money = 100000;
    enter_practice();
    practice_controller& h = host();
    EXPECT_EQ(h.text[1][0], sc_persian("ارتقاء قدرت لگد به سطح 5"));
    EXPECT_EQ(h.text[2][2], sc_persian("ارتقاء بازیابی انرژی کله به سطح 10"));
    EXPECT_EQ(h.text[0][1], sc_persian("ارتقاء استقامت مشت به سطح 2"));
    EXPECT_EQ(h.cage_text, sc_persian("قیمت:ِ 100 الماس"));

    player().progress_kick = 0.5;
    tap_blow(1);
    frames(g, 2);
    ASSERT_EQ(h.upgrade, popup_state::shown);
    EXPECT_EQ(h.upgrade_cost[0], 4500);
    EXPECT_EQ(h.upgrade_text[0], sc_persian("هزینه ارتقا:ِ 4,500 سکه"));
    EXPECT_EQ(h.upgrade_text[1], sc_persian("هزینه ارتقا:ِ 1,125 سکه"));
    // the menu resolves the drag that the opening press began once the popup has gone
    h.upgrade = popup_state::closing;
    frames(g, 5);

    for (int i = 0; i < 5; ++i) tap_blow(0);
    frames(g, 1);
    practice_full& refill = *g.each<practice_full>().at(0);
    ASSERT_TRUE(refill.visible);
    tap(g, refill.x, refill.y);
    EXPECT_EQ(h.full_cost, 1123);
    EXPECT_EQ(h.full_text, sc_persian("میخوای تمرین مشت رو با 1123 الماس پُر کنی؟"));
}

}  // namespace
