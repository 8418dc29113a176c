// The menu hub through the frame loop: footer bands, the header's texts and energy label, the popups'
// freeze and save, the fighter's moods and sounds, the gem effect and the way in from another scene.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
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
#include "progression/levelup.h"
#include "tests/support/play.h"
#include "tests/support/started_game.h"
#include "text/persian.h"

namespace {

using play::assets_read;
using play::frames;
using play::tap;

// The game itself from start-up to the menu, with a fresh save folder and the tutorial done.
struct menu_scene : play::started_game {
    // Straight past the login, which is not what these tests are about.
    void enter_menu() {
        // The switch takes effect in the frame loop, not in this call, so frames have to run
        // before the scene can be checked.
        g.goto_scene("room_menu");
        frames(g, 2);
        // A failed ASSERT leaves only this helper; the calling case carries on after it.
        ASSERT_EQ(g.scene(), "room_menu");
    }
    // Looks the controller up on every call, so it gives the new one after a scene restart. A
    // reference kept across a restart would point to the old entity.
    menu_controller& menu() { return *g.first<menu_controller>(); }
};

// Only the header, with no world clock to move the energy.
struct header_only : testing::Test {
    // The player and the transient state are globals shared by all cases, so SetUp puts them back
    // before the first frame builds the header from them.
    eng::game g;
    void SetUp() override {
        player() = player_defaults();
        transient_reset();
        ASSERT_TRUE(assets_read());
        eng::audio_install(eng::make_virtual_mixer({}));
        g.add_scene("room_menu", [](eng::game& w) { w.create<ui_header>(0, 0); });
        g.run_frame();
    }
    ui_header& header() { return *g.first<ui_header>(); }
};

}  // namespace

// The lit tab is 200 wide and the other four 150, 800 in all, so the bounds move with the lit tab.
// With tab 2 lit they are 0, 150, 300, 500 and 650: x 299.99 is still tab 1, and x 300 is tab 2.
// The right edge, x 800, belongs to the last tab.
TEST(footer, a_band_takes_its_lower_bound_and_leaves_its_upper_one_to_the_next_tab) {
    struct band_case {
        int lit;
        double x;
        int tab;
    };
    const band_case cases[] = {
        {0, 0, 0},     {0, 199.99, 0}, {0, 200, 1},   {0, 350, 2},   {0, 500, 3},   {0, 650, 4},
        {1, 149.99, 0}, {1, 150, 1},   {1, 349.99, 1}, {1, 350, 2},  {2, 150, 1},   {2, 299.99, 1},
        {2, 300, 2},   {2, 499.99, 2}, {2, 500, 3},   {2, 650, 4},   {3, 449.99, 2}, {3, 450, 3},
        {3, 649.99, 3}, {3, 650, 4},   {4, 599.99, 3}, {4, 600, 4},  {4, 800, 4},
    };
    for (const band_case& c : cases)
        EXPECT_EQ(footer_tab_at(c.lit, c.x), c.tab) << "lit " << c.lit << " at x " << c.x;
}

TEST(header_font, the_coin_font_steps_down_at_each_tenfold_balance) {
    // Each step comes at a number made of nines only, one below the power of ten: 999999998 keeps
    // slot 8, while 999999999 already takes slot 6. From 999999999999 on the slot stays 0, however
    // large the balance.
    const std::pair<double, int> cases[] = {
        {0, 8},          {999999998, 8},  {999999999, 6},  {9999999998, 6},   {9999999999, 4},
        {99999999999, 2}, {999999999998, 2}, {999999999999, 0}, {1e15, 0},
    };
    for (const auto& [money, slot] : cases) EXPECT_EQ(header_money_font(money), slot) << money;
}

TEST_F(header_only, gems_show_plain_digits_coins_grouped_and_a_text_is_rebuilt_only_when_its_value_moves) {
    // The fraction is cut off, not rounded: 1234567.9 reads 1234567.
    player().gem = 1234567.9;
    player().money = 1234567.9;
    player().xp = 0;
    g.restart_scene();
    g.run_frame();
    EXPECT_EQ(header().gem_draw, sc_persian("1234567"));
    EXPECT_EQ(header().money_draw, sc_persian("1,234,567"));
    EXPECT_EQ(header().xp_number_draw, sc_persian("0/100"));

    // A text the header did not make itself stays until its own value changes.
    header().money_draw = "kept";
    // The balance has not moved in this frame, so the header leaves the text alone; a rebuild each
    // frame would wipe out the marker.
    g.run_frame();
    EXPECT_EQ(header().money_draw, "kept");
    player().money = 5;
    g.run_frame();
    EXPECT_EQ(header().money_draw, sc_persian("5"));
    player().xp_level = 12;
    g.run_frame();
    EXPECT_EQ(header().xp_level_draw, sc_persian("12"));
}

TEST_F(header_only, experience_from_many_tenths_shows_the_whole_points_they_add_up_to) {
    // Training taps give 0.1 each: the binary sum falls just short of every whole number.
    const struct {
        // Ten additions of 0.1 give 0.9999999999999999, which plain truncation would show as 0. A
        // real shortfall is still cut: 999 taps make 99.9 and show 99. At 1000 taps the level is
        // full, so the count starts again at 0 and the goal rises from 100 to 120.
        int taps;
        const char* shown;
    } rows[] = {{10, "1/100"}, {30, "3/100"}, {999, "99/100"}, {1000, "0/120"}, {1010, "1/120"}};
    for (const auto& r : rows) {
        player() = player_defaults();
        g.restart_scene();
        g.run_frame();
        // No frame runs between the last tap and the check, so adding experience has to bring the
        // header's text up to date itself.
        for (int i = 0; i < r.taps; ++i) sc_do_add_xp(0.1);
        EXPECT_EQ(header().xp_number_draw, sc_persian(r.shown)) << r.taps << " taps, xp " << player().xp;
    }
}

TEST_F(header_only, the_coin_font_follows_the_balance_only_from_the_next_build) {
    player().money = 999999998;
    g.restart_scene();
    g.run_frame();
    EXPECT_EQ(header().money_font, 8);
    // This balance belongs to slot 6, yet the standing header keeps the 8 it chose when it was
    // built; only the restart below chooses again.
    player().money = 999999999;
    g.run_frame();
    EXPECT_EQ(header().money_font, 8);
    g.restart_scene();
    g.run_frame();
    EXPECT_EQ(header().money_font, 6);
}

TEST_F(header_only, energy_at_one_shows_the_refill_and_a_pulsing_red_label_and_above_it_neither) {
    // One is the last value that counts as exhausted; 1.05 further down is already enough to bring
    // back the normal label.
    player().energy = 1;
    g.run_frame();
    EXPECT_TRUE(g.first<ui_energy_full>()->visible);
    // Colours carry red in the lowest byte, so 0x0000ff is red, not blue.
    EXPECT_EQ(header().energy_text_color, 0x0000ff);
    EXPECT_EQ(header().energy_text_outline, 0);

    // Down by 0.025 a frame until below 0.75, then up until at least 1, and down again.
    double lowest = 1, highest = 0;
    bool came_back = false;
    // From 1 down to 0.725 is 11 steps of 0.025, and as many lead back up. Forty frames therefore
    // cover one whole pulse and part of the next.
    for (int i = 0; i < 40; ++i) {
        g.run_frame();
        lowest = std::min(lowest, header().energy_text_scale);
        if (header().energy_text_state == ui_header::pulse::growing)
            highest = std::max(highest, header().energy_text_scale);
        if (lowest < 0.75 && header().energy_text_state == ui_header::pulse::shrinking) came_back = true;
    }
    // The turn needs a value below 0.75, so 0.75 itself does not turn it and one more step leads
    // to 0.725.
    EXPECT_NEAR(lowest, 0.725, 1e-9);
    EXPECT_TRUE(came_back);
    // The step that reaches 1 also switches to shrinking, so a frame that ends in the growing
    // state always shows less than 1.
    EXPECT_LT(highest, 1);

    // The label goes back to full size at once, whatever point of the pulse it had reached.
    player().energy = 1.05;
    g.run_frame();
    EXPECT_FALSE(g.first<ui_energy_full>()->visible);
    EXPECT_EQ(header().energy_text_color, 0xffffff);
    EXPECT_EQ(header().energy_text_outline, 1);
    EXPECT_EQ(header().energy_text_scale, 1);

    // Hidden, the button takes no tap.
    tap(g, 468, 30);
    g.run_frame();
    EXPECT_EQ(header().energy_full, popup_state::closed);
}

// Three levels of the perk add 30 to the stored 100. The refill must pay these 130, or a player
// with the perk would get less than his bar can hold.
TEST_F(header_only, the_refill_pays_the_capacity_with_the_perk_bonus_not_the_stored_maximum) {
    player().energy_max = 100;
    player().levelup_energy = 3;
    player().energy = 0;
    player().gem = 80;
    // The header was built in SetUp with the default player; the restart builds one that sees the
    // perk.
    g.restart_scene();
    g.run_frame();
    EXPECT_EQ(header().energy_max, 130);
    tap(g, 468, 30);
    EXPECT_EQ(header().energy_full, popup_state::shown);
    // The popup's buttons take a tap only after they have grown in, hence the wait between opening
    // it and answering.
    frames(g, 60);
    tap(g, 500, 400);
    // The refill costs 50 gems: 80 becomes 30.
    EXPECT_EQ(player().gem, 30);
    EXPECT_EQ(player().energy, 130);
    g.run_frame();
    EXPECT_EQ(header().energy_full, popup_state::closed);
    EXPECT_FALSE(g.first<ui_energy_full>()->frozen());
}

TEST_F(header_only, the_refill_no_closes_without_paying) {
    player().energy = 0.5;
    player().gem = 80;
    g.run_frame();
    tap(g, 468, 30);
    frames(g, 60);
    // The two answers lie side by side at the same height: x 300 is the no, x 500 the yes of the
    // other cases.
    tap(g, 300, 400);
    g.run_frame();
    EXPECT_EQ(header().energy_full, popup_state::closed);
    EXPECT_EQ(player().gem, 80);
    EXPECT_EQ(player().energy, 0.5);
}

namespace {

// Counts the captures still held.
struct counting_renderer : eng::null_renderer {
    // Goes up with each capture and down with each release, so it is back at 0 only when every
    // captured screen has been given back.
    int held = 0;
    eng::image_id capture() override {
        ++held;
        return eng::null_renderer::capture();
    }
    void release(eng::image_id) override { --held; }
};

}  // namespace

TEST_F(header_only, a_refused_refill_restarts_the_scene_and_lets_go_of_the_captured_screen) {
    counting_renderer r;
    eng::set_renderer(&r);
    player().energy = 0.5;
    // One gem short of the price of 50, the nearest balance that is still refused.
    player().gem = 49;
    g.run_frame();
    tap(g, 468, 30);
    ASSERT_EQ(header().energy_full, popup_state::shown);
    EXPECT_EQ(r.held, 1);
    frames(g, 60);
    tap(g, 500, 400);
    g.run_frame();
    // The refusal's message lies in the transient state because it has to outlive the restart; the
    // header that opened the popup is gone by now.
    EXPECT_EQ(transient().message, "متاسفانه الماس کافی نداری");
    EXPECT_EQ(player().gem, 49);
    EXPECT_EQ(player().energy, 0.5);
    // A fresh header stands with its popup closed, and nothing is still captured.
    EXPECT_EQ(header().energy_full, popup_state::closed);
    // header() finds the entity built by the restart. It must not inherit the freeze that the
    // popup put on the old scene.
    EXPECT_FALSE(header().frozen());
    EXPECT_EQ(r.held, 0);
    eng::set_renderer(nullptr);
}

TEST_F(menu_scene, the_exit_question_saves_on_opening_and_freezes_all_but_its_owner_and_the_two_keepers) {
    enter_menu();
    player().money = 4321;
    // The question is opened as a player would do it, through the back key in the input queue, not
    // by setting the popup's state.
    eng::input_event back;
    back.kind = eng::input_event::key_down;
    back.k = eng::key::back;
    g.push_input(back);
    frames(g, 2);
    ASSERT_EQ(menu().close, popup_state::shown);
    // The popup's owner and its own buttons have to keep stepping, or no answer could ever close
    // it, while the rest of the menu stands still.
    EXPECT_TRUE(g.first<ui_footer>()->frozen());
    EXPECT_TRUE(g.first<ui_header>()->frozen());
    EXPECT_FALSE(menu().frozen());
    EXPECT_FALSE(g.first<menu_exit_yes>()->frozen());

    // Changing the balance in memory first proves where the 4321 comes from: only a save made when
    // the question opened can bring it back.
    player().money = 1;
    ASSERT_TRUE(sc_load());
    EXPECT_EQ(player().money, 4321);

    // The pages do not move while it is up, whatever the finger does.
    const double pos = menu().pos;
    eng::input_event down;
    down.kind = eng::input_event::pointer_down;
    down.x = 100;
    down.y = 200;
    g.push_input(down);
    // The finger is held down over several frames, which would start a press on a page that is not
    // frozen.
    frames(g, 3);
    eng::input_event up = down;
    up.kind = eng::input_event::pointer_up;
    g.push_input(up);
    // After the finger lifts, a second of frames gives a page that had been pushed time to show
    // it.
    frames(g, 60);
    EXPECT_EQ(menu().pos, pos);
    EXPECT_EQ(menu().click_press, 0);

    // This is the no. It closes the question, lets the menu move again and removes the popup's
    // buttons altogether instead of hiding them.
    tap(g, 300, 400);
    g.run_frame();
    EXPECT_EQ(menu().close, popup_state::closed);
    EXPECT_FALSE(g.first<ui_footer>()->frozen());
    EXPECT_EQ(g.first<menu_exit_yes>(), nullptr);
}

TEST_F(menu_scene, the_settings_panel_opens_without_saving_and_its_close_control_shuts_it) {
    player().achievement_active = 1;
    enter_menu();
    // Puts the starting balance of 1000 on disk; the 777 set next exists only in memory.
    sc_save();
    player().money = 777;
    tap(g, 740, 120);
    g.run_frame();
    ASSERT_EQ(menu().setting, popup_state::shown);
    EXPECT_TRUE(g.first<ui_footer>()->frozen());
    player().money = 1;
    ASSERT_TRUE(sc_load());
    // Had opening the panel saved, the load would bring back 777.
    EXPECT_EQ(player().money, 1000);

    // Lets the panel's fade and its footnote finish, and its close control become ready for the
    // tap.
    frames(g, 60);
    EXPECT_EQ(menu().setting_fade_ratio, 1);
    EXPECT_EQ(menu().setting_footnote_alpha, 1);
    tap(g, 650, 65);
    g.run_frame();
    EXPECT_EQ(menu().setting, popup_state::closed);
    EXPECT_EQ(g.first<menu_setting_close>(), nullptr);
    EXPECT_FALSE(g.first<ui_footer>()->frozen());
}

TEST_F(menu_scene, the_settings_button_needs_achievements_and_the_user_id_line_needs_an_id) {
    // A default player has neither achievements nor an id, so the first build shows neither the
    // button nor the line.
    enter_menu();
    EXPECT_EQ(g.first<menu_setting>(), nullptr);
    EXPECT_EQ(menu().user_id_draw, "");
    EXPECT_EQ(menu().version_draw, sc_persian("نسخه 0.1..6"));
    player().achievement_active = 1;
    player().user_id = "ab12";
    // Both are decided while the menu is built, so the changed player shows only after a restart.
    g.restart_scene();
    frames(g, 2);
    EXPECT_NE(g.first<menu_setting>(), nullptr);
    EXPECT_EQ(menu().user_id_draw, sc_persian("شناسه کاربری:ِ ab12"));
}

TEST_F(menu_scene, the_build_that_switches_achievements_on_shows_all_three_of_their_buttons) {
    // A new player at level 3: the first achievement stage is claimable.
    player().xp_level = 3;
    enter_menu();
    // The case never sets this flag: building the menu does, at level 3. The flag has to be on
    // before the buttons are decided, or they would be missing until the next build.
    EXPECT_EQ(player().achievement_active, 1);
    EXPECT_NE(g.first_named("menu_achievements"), nullptr);
    EXPECT_NE(g.first_named("menu_profile"), nullptr);
    EXPECT_NE(g.first<menu_setting>(), nullptr);
}

TEST_F(menu_scene, a_rebuild_starts_at_home_and_springs_to_the_page_with_the_target_as_first_speed) {
    // The page lies in the transient state, so it survives the restart, while the new controller's
    // position starts again at 0, the home page.
    transient().page = 0;
    enter_menu();
    g.restart_scene();
    g.run_frame();
    EXPECT_EQ(menu().pos, 0);
    // The shop, page 0, lies at -1600. The build hands that target over as the starting speed as
    // well, so the view is already heading there before the spring has done a step.
    EXPECT_EQ(menu().spd, -1600);
    g.run_frame();
    // On its first step the view has left home and heads for the shop.
    EXPECT_LT(menu().pos, 0);
    // The large starting speed must not carry the view all the way in a single step.
    EXPECT_GT(menu().pos, -1600);
    frames(g, 90);
    // The spring closes in on the page without having to hit it exactly, hence the tolerance of
    // half a pixel.
    EXPECT_NEAR(menu().pos, -1600, 0.5);
}

// A footer of another scene leads into the menu at the tab's page.
TEST(footer_elsewhere, tab_zero_in_another_scene_opens_the_menu_sliding_to_the_shop) {
    ASSERT_TRUE(assets_read());
    eng::game g;
    player() = player_defaults();
    player().tutorial = 11;
    transient_reset();
    eng::audio_install(eng::make_virtual_mixer({}));
    // Both builders set last_room before they create anything, so the footer and the menu find it
    // in place when they are built.
    g.add_scene("room_menu", [](eng::game& w) {
        transient().last_room = "room_menu";
        w.create<menu_controller>(0, 0);
    });
    g.add_scene("room_profile", [](eng::game& w) {
        transient().last_room = "room_profile";
        w.create<ui_footer>(eng::screen_w / 2.0, eng::screen_h);
    });
    g.goto_scene("room_profile");
    frames(g, 2);
    ASSERT_EQ(g.scene(), "room_profile");
    // The first tab is at least 150 wide whichever tab is lit, so x 50 always hits it.
    tap(g, 50, 440);
    EXPECT_EQ(g.scene(), "room_menu");
    EXPECT_EQ(transient().page, 0);
    EXPECT_EQ(transient().in_menu, 1);
    const menu_controller* m = g.first<menu_controller>();
    ASSERT_NE(m, nullptr);
    // The page chosen in the other scene reaches the new controller through the transient state:
    // tab 0 becomes page 0, whose target is -1600.
    EXPECT_EQ(m->target, -1600);
    EXPECT_LT(m->pos, 0);
    frames(g, 90);
    EXPECT_NEAR(m->pos, -1600, 0.5);
    EXPECT_EQ(g.first<ui_footer>()->tab, 0);
}

TEST(gem_effect, rises_eighty_pixels_while_fading_in_then_fades_out_and_goes) {
    eng::game g;
    player() = player_defaults();
    ui_gem_effect* e = nullptr;
    // The pointer is taken from inside the builder, so it is set only once the first frame has
    // built the scene.
    g.add_scene("room_game", [&](eng::game& w) { e = w.create<ui_gem_effect>(300, 200); });
    g.run_frame();
    ASSERT_NE(e, nullptr);
    // The timer moves by two a frame over F/2, so the rise takes F/4 frames; the height is last set at
    // an odd timer, a hair short of the full 80 px.
    frames(g, 13);
    EXPECT_EQ(e->state, ui_gem_effect::state_name::rising);
    g.run_frame();
    EXPECT_EQ(e->state, ui_gem_effect::state_name::fading);
    // It started at y 200, so the rise of 80 ends at 120.
    EXPECT_NEAR(e->y, 120, 0.05);
    EXPECT_DOUBLE_EQ(e->alpha, 1);
    frames(g, 15);
    // The effect outlives the frame in which it becomes fully transparent and goes one frame
    // later, so e may still be read here but not after the next frame.
    EXPECT_NEAR(e->alpha, 0, 1e-9);
    EXPECT_TRUE(g.exists<ui_gem_effect>());
    g.run_frame();
    EXPECT_FALSE(g.exists<ui_gem_effect>());
}

namespace {

// The home page's fighter alone, with a mixer that knows the breath and the roar.
struct fighter_alone : testing::Test {
    // The scene creates only the menu controller; the fighter comes with it and is found by name.
    eng::game g;
    eng::audio_mixer* mixer = nullptr;

    void SetUp() override {
        player() = player_defaults();
        player().tutorial = 11;
        transient_reset();
        ASSERT_TRUE(assets_read());
        eng::sound_catalogue c;
        // The virtual mixer has no audio to measure, so the durations given here decide when a
        // clip ends.
        ASSERT_TRUE(c.parse(R"({"sound_breath": {"file": "b.ogg", "duration": 1},
                                "sound_roar": {"file": "r.ogg", "duration": 1},
                                "music_menu": {"file": "m.ogg", "duration": 30, "music": true},
                                "music_game": {"file": "g.ogg", "duration": 30, "music": true}})"));
        eng::audio_install(eng::make_virtual_mixer(c));
        mixer = &eng::audio();
        // Moves the mixer's clock along with the game's frames; without it no clip would ever run
        // out.
        g.hooks.audio_frame = [] { eng::audio().update_frame(); };
        g.add_scene("room_menu", [](eng::game& w) { w.create<menu_controller>(0, 0); });
        g.run_frame();
        // Throws away what the first frame started, such as the menu music, so each case counts
        // only its own plays.
        mixer->take_plays();
    }
    eng::entity& fighter() { return *g.first_named("menu_character"); }
    int plays_of(const std::vector<eng::sound_play>& plays, const std::string& name) {
        int n = 0;
        for (const auto& p : plays) n += p.name == name;
        return n;
    }
};

}  // namespace

TEST_F(fighter_alone, tired_at_one_energy_he_pants_back_to_back_and_stops_once_rested) {
    player().energy = 1;
    frames(g, 150);
    EXPECT_EQ(fighter().field("state"), "2");
    EXPECT_EQ(fighter().sprite, "spr_fighter_tired");
    // A one-second clip played again as soon as it ends: three plays in 150 frames.
    EXPECT_EQ(plays_of(mixer->take_plays(), "sound_breath"), 3);
    // The third breath began around frame 120 and would run until about 180. That it is silent one
    // frame later shows that it is cut off, not left to end.
    player().energy = 1.5;
    g.run_frame();
    EXPECT_EQ(fighter().field("state"), "0");
    EXPECT_FALSE(mixer->is_playing("sound_breath"));
}

TEST_F(fighter_alone, every_five_seconds_he_roars_on_screen_and_keeps_quiet_with_sound_off) {
    // SetUp has already run one frame, so these end at frame 299 and the next is the 300th, five
    // seconds at 60 a second.
    frames(g, 298);
    EXPECT_EQ(plays_of(mixer->take_plays(), "sound_roar"), 0);
    g.run_frame();
    EXPECT_EQ(fighter().sprite, "spr_fighter_idle");
    EXPECT_EQ(plays_of(mixer->take_plays(), "sound_roar"), 1);
    // The flourish plays once and he stands again.
    frames(g, 97);
    EXPECT_EQ(fighter().sprite, "spr_fighter_stand");

    player().sound = 0;
    // More than one full round of 300 frames, so a roar falls due in this stretch. With the sound
    // off it is not started at all, rather than played silently.
    frames(g, 400);
    EXPECT_EQ(plays_of(mixer->take_plays(), "sound_roar"), 0);
}

TEST_F(fighter_alone, the_menu_takes_over_from_the_run_music_and_keeps_quiet_with_music_off) {
    EXPECT_TRUE(mixer->is_playing("music_menu"));
    // Sets up the state of a player coming back from a run: the menu music silent and the run's
    // music looping.
    mixer->stop("music_menu");
    mixer->play("music_game", true);
    g.run_frame();
    EXPECT_FALSE(mixer->is_playing("music_game"));
    EXPECT_TRUE(mixer->is_playing("music_menu"));
    const auto plays = mixer->take_plays();
    ASSERT_FALSE(plays.empty());
    // The list also holds the music_game play that the case itself started, so the menu's own
    // start is the last entry.
    EXPECT_EQ(plays.back().name, "music_menu");
    EXPECT_TRUE(plays.back().loop);

    player().music = 0;
    // With the setting still on, the very next frame would start the track again, as it did above.
    mixer->stop("music_menu");
    frames(g, 10);
    EXPECT_FALSE(mixer->is_playing("music_menu"));
}
