// The message board and the tutorial over a small scene of play: freezing, closing, two lines, the
// message that outlives a restart, the order of the first steps, the voice and the music, the voucher,
// the bob of the arrow, the snapshot of a rebuilt scene and the step that comes due as its scene restarts.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "ui/global.h"
#include "core/player.h"
#include "core/save.h"
#include "core/transient.h"
#include "engine/audio.h"
#include "engine/game.h"
#include "engine/gfx.h"
#include "tests/support/play.h"
#include "text/persian.h"
#include "ui/overlays.h"
#include "ui/sound_cues.h"

namespace {

// A screen entity of the scene: counts its steps, so a freeze shows.
struct screen_counter : eng::entity {
    int steps = 0;
    void on_step() override { ++steps; }
};

// Stand-ins named as the screens that the tutorial's conditions look for.
struct menu_controller : eng::entity {};
struct ui_footer : eng::entity {};
struct game_player : eng::entity {
    double state = 0;
    void on_create() override { expose("state", &state); }
};

// A renderer that keeps the screen as the list of what was drawn on it since the frame began; a capture
// copies that list, as a real one copies the pixels on its target at that moment.
struct recording_renderer : eng::null_renderer {
    std::vector<std::string> screen;
    std::vector<std::vector<std::string>> captures;  // image id - 1 → what it holds

    void begin_frame() override { screen.clear(); }
    void sprite(const eng::sprite_info*, const std::string& name, int, int, int, int, double, double, double,
                double, double, double, double, int, double) override {
        screen.push_back(name);
    }
    void rectangle(double, double, double, double, int colour, double) override {
        screen.push_back("rectangle " + std::to_string(colour));
    }
    eng::image_id capture() override {
        captures.push_back(screen);
        return static_cast<eng::image_id>(captures.size());
    }
    void image(eng::image_id id, double, double, double, double, double) override {
        screen.push_back("image " + std::to_string(id));
    }
};

// Installs a renderer for one test.
struct renderer_scope {
    explicit renderer_scope(eng::renderer* r) { eng::set_renderer(r); }
    ~renderer_scope() { eng::set_renderer(nullptr); }
};

// A picture of the scene in the colour of the scene's build number, so a capture tells which build it holds.
struct scene_picture : eng::entity {
    int build = 0;
    void on_draw() override { eng::draw_rectangle(0, 0, 800, 480, build); }
};

// A page entity that finds its place on the screen in its step, as the menu's pages do: drawn in colour 100
// before its first step and 101 after it.
struct placed_picture : eng::entity {
    bool placed = false;
    void on_step() override { placed = true; }
    void on_draw() override { eng::draw_rectangle(0, 0, 10, 10, placed ? 101 : 100); }
};

// A transaction in the middle of a frame, after global's step: sets a message and restarts the scene.
struct transaction : eng::entity {
    bool go = false;
    void on_step() override {
        if (!go) return;
        go = false;
        transient().message = "خرید انجام شد";
        eng::world().restart_scene();
    }
};

// A transaction on a press, before global's step: a refused refill, a gift code, a purchase.
struct press_transaction : eng::entity {
    void on_global_press() override {
        transient().message = "متاسفانه الماس کافی نداری";
        eng::world().restart_scene();
    }
};

bool holds(const std::vector<std::string>& drawn, const std::string& what) {
    return std::find(drawn.begin(), drawn.end(), what) != drawn.end();
}

struct recording_cues : sound_cue_output {
    std::vector<std::string> played;
    void play(const std::string& name) override { played.push_back(name); }
    bool is_playing(const std::string&) override { return false; }
};

constexpr double ok_x = 400, ok_y = 400;

struct overlays_test : ::testing::Test {
    eng::game g;
    recording_cues cues;
    screen_counter* screen = nullptr;
    transaction* deal = nullptr;
    int builds = 0;
    bool with_menu = false;
    std::filesystem::path dir;

    void SetUp() override {
        dir = std::filesystem::temp_directory_path() /
              ("kelvaro_overlays_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir);
        set_data_directory(dir.string());
        player() = player_defaults();
        transient_reset();
        sound_cues_set_output(&cues);
        eng::sound_catalogue cat;
        std::string json = R"({"music_menu": {"file": "m.ogg", "duration": 100, "music": true})";
        for (int i = 0; i < tutorial_steps; ++i)
            json += ", \"sound_tutorial_" + std::to_string(i) + "\": {\"file\": \"t.wav\", \"duration\": 4}";
        cat.parse(json + "}");
        eng::audio_install(eng::make_virtual_mixer(cat));
        g.hooks.audio_frame = [] { eng::audio().update_frame(); };
        g.add_scene("room_menu", [this](eng::game& w) {
            create_play_entities(w);
            screen = w.create<screen_counter>(0, 0);
            w.create<scene_picture>(0, 0)->build = ++builds;
            w.create<placed_picture>(0, 0);
            deal = w.create<transaction>(0, 0);
            if (with_menu) w.create<menu_controller>(0, 0);
        });
    }
    void TearDown() override {
        sound_cues_set_output(nullptr);
        std::filesystem::remove_all(dir);
    }

    global* glob() { return g.first<global>(); }
    void frames(int n) { play::frames(g, n); }
    void tap(double x, double y) { play::tap(g, x, y); }
    // Lets the OK button grow in, then taps it.
    void press_ok() {
        frames(60);
        tap(ok_x, ok_y);
    }
};

TEST_F(overlays_test, a_message_freezes_the_scene_until_ok) {
    player().tutorial = tutorial_steps;
    frames(2);
    transient().message = "سکه کافی نداری";
    frames(1);
    global* gl = glob();
    EXPECT_EQ(gl->message_ok, 1);
    EXPECT_EQ(gl->message, sc_persian("سکه کافی نداری"));
    ASSERT_TRUE(g.exists<ui_message_ok>());
    EXPECT_EQ(g.first<ui_message_ok>()->x, ok_x);
    EXPECT_EQ(g.first<ui_message_ok>()->y, ok_y);
    EXPECT_EQ(cues.played, std::vector<std::string>{"sound_message"});
    EXPECT_TRUE(screen->frozen());
    EXPECT_FALSE(gl->frozen());
    EXPECT_FALSE(g.first<controller>()->frozen());
    const int steps = screen->steps;

    frames(40);
    EXPECT_EQ(screen->steps, steps);
    EXPECT_DOUBLE_EQ(gl->board_ease_scale, 1);
    EXPECT_DOUBLE_EQ(gl->text_ease_scale, 1);

    // A tap beside the button does nothing.
    tap(ok_x + 200, ok_y);
    EXPECT_EQ(gl->message_ok, 1);
    tap(ok_x, ok_y);
    EXPECT_TRUE(transient().message.empty());
    EXPECT_FALSE(g.exists<ui_message_ok>());
    EXPECT_FALSE(screen->frozen());
    EXPECT_EQ(gl->snapshot, 0);
    frames(1);
    EXPECT_GT(screen->steps, steps);
    EXPECT_EQ(gl->message_ok, 0);
}

TEST_F(overlays_test, two_lines_need_the_first) {
    player().tutorial = tutorial_steps;
    frames(1);
    transient().message2 = "دوباره امتحان کن";
    frames(3);
    EXPECT_EQ(glob()->message_ok, 0);
    EXPECT_FALSE(screen->frozen());

    transient().message = "خطا";
    frames(1);
    EXPECT_EQ(glob()->message, sc_persian("خطا"));
    EXPECT_EQ(glob()->message2, sc_persian("دوباره امتحان کن"));
    press_ok();
    EXPECT_TRUE(transient().message2.empty());
    EXPECT_TRUE(glob()->message2.empty());
}

TEST_F(overlays_test, a_message_set_before_a_restart_shows_after_it) {
    player().tutorial = tutorial_steps;
    frames(1);
    const eng::entity_id before = glob()->id();
    transient().message = "خرید انجام شد";
    g.restart_scene();
    frames(1);
    ASSERT_NE(glob()->id(), before);
    frames(1);
    EXPECT_EQ(glob()->message_ok, 1);
    EXPECT_TRUE(screen->frozen());
    press_ok();
    EXPECT_FALSE(screen->frozen());
}

TEST_F(overlays_test, a_message_set_as_the_scene_restarts_shows_over_the_rebuilt_scene) {
    recording_renderer r;
    renderer_scope scope(&r);
    player().tutorial = tutorial_steps;
    frames(2);
    ASSERT_EQ(builds, 1);

    deal->go = true;
    frames(1);  // the old scene's last frame
    ASSERT_EQ(builds, 2);
    frames(1);  // the rebuilt scene's first frame brings the board up
    ASSERT_EQ(glob()->message_ok, 1);
    ASSERT_EQ(r.captures.size(), 1u);
    EXPECT_TRUE(holds(r.captures[0], "rectangle 2"));
    EXPECT_FALSE(holds(r.captures[0], "rectangle 1"));
    EXPECT_FALSE(holds(r.captures[0], "spr_board"));
    // The scene ran its first step for its picture, so the picture shows it placed as the player sees it,
    // and that frame already ends with the board over it.
    EXPECT_TRUE(holds(r.captures[0], "rectangle 101"));
    EXPECT_FALSE(holds(r.captures[0], "rectangle 100"));
    EXPECT_TRUE(screen->frozen());
    EXPECT_EQ(screen->steps, 1);
    const auto board = std::find(r.screen.begin(), r.screen.end(), "spr_board");
    ASSERT_NE(board, r.screen.end());
    EXPECT_LT(std::find(r.screen.begin(), r.screen.end(), "rectangle 2"), board);

    // From then on only the snapshot shows the scene.
    frames(1);
    EXPECT_FALSE(holds(r.screen, "rectangle 2"));
    EXPECT_TRUE(holds(r.screen, "image 1"));
    press_ok();
    EXPECT_FALSE(screen->frozen());

    // In a scene that has been drawn, a message photographs the screen as it was last drawn.
    frames(1);
    transient().message = "سکه کافی نداری";
    frames(1);
    ASSERT_EQ(r.captures.size(), 2u);
    EXPECT_TRUE(holds(r.captures[1], "rectangle 2"));
    EXPECT_FALSE(holds(r.captures[1], "spr_board"));
}

TEST_F(overlays_test, a_message_and_a_restart_in_one_frame_play_one_cue) {
    player().tutorial = tutorial_steps;
    frames(1);
    auto message_cues = [&] { return std::count(cues.played.begin(), cues.played.end(), "sound_message"); };
    // The old scene's board takes the message in its last frame, the rebuilt scene's board shows it on.
    g.create<press_transaction>(0, 0);
    eng::input_event press;
    press.kind = eng::input_event::pointer_down;
    press.x = 100;
    press.y = 100;
    g.push_input(press);
    frames(1);
    eng::input_event lift = press;
    lift.kind = eng::input_event::pointer_up;
    g.push_input(lift);
    frames(3);
    ASSERT_EQ(glob()->message_ok, 1);
    EXPECT_EQ(message_cues(), 1);
    // Another restart under the same board stays silent; once dismissed, the next message has its cue.
    g.restart_scene();
    frames(3);
    EXPECT_EQ(glob()->message_ok, 1);
    EXPECT_EQ(message_cues(), 1);
    press_ok();
    frames(1);
    transient().message = "متاسفانه الماس کافی نداری";
    frames(1);
    EXPECT_EQ(message_cues(), 2);
}

TEST_F(overlays_test, a_step_due_as_the_scene_restarts_comes_up_in_the_rebuilt_scene) {
    player().tutorial = 8;
    frames(2);
    eng::audio().take_plays();
    // Coins were bought before global's step, which finds the shop step due; later in the same frame the
    // purchase's message is set and the scene restarts.
    player().stats_inject = 1;
    deal->go = true;
    const eng::entity_id before = glob()->id();
    frames(1);
    EXPECT_EQ(player().tutorial, 9);
    ASSERT_NE(glob()->id(), before);
    EXPECT_EQ(glob()->tutorial, popup_state::requested);
    // The purchase's message first, then the step.
    frames(1);
    EXPECT_EQ(glob()->message_ok, 1);
    EXPECT_EQ(glob()->tutorial, popup_state::requested);
    press_ok();
    frames(1);
    EXPECT_EQ(glob()->tutorial, popup_state::shown);
    EXPECT_EQ(glob()->tutorial_index, 8);
    EXPECT_TRUE(g.exists<ui_tutorial_ok>());
    EXPECT_TRUE(screen->frozen());
    EXPECT_EQ(player().tutorial, 9);
    // Its voice began once, with the step.
    int voices = 0;
    for (const auto& p : eng::audio().take_plays()) voices += p.name == "sound_tutorial_8";
    EXPECT_EQ(voices, 1);
    EXPECT_EQ(glob()->sound_tutorial, "sound_tutorial_8");

    // A restart while its board is up brings it back; closing it ends it for good.
    g.restart_scene();
    frames(2);
    EXPECT_EQ(glob()->tutorial, popup_state::shown);
    EXPECT_EQ(glob()->tutorial_index, 8);
    press_ok();
    frames(30);
    EXPECT_EQ(glob()->tutorial, popup_state::closed);
    EXPECT_EQ(player().tutorial, 9);
    EXPECT_FALSE(screen->frozen());

    // A count moved on meanwhile drops the step that had started.
    player().tutorial = 0;
    frames(1);
    EXPECT_EQ(glob()->tutorial, popup_state::requested);
    player().tutorial = tutorial_steps;
    g.restart_scene();
    frames(30);
    EXPECT_EQ(glob()->tutorial, popup_state::closed);
    EXPECT_FALSE(screen->frozen());
}

TEST_F(overlays_test, the_first_steps_come_in_order_and_step_4_restarts) {
    with_menu = true;
    // Step 0 at once, its board one frame later.
    frames(1);
    EXPECT_EQ(glob()->tutorial, popup_state::requested);
    EXPECT_EQ(glob()->tutorial_index, 0);
    EXPECT_EQ(player().tutorial, 1);
    frames(1);
    EXPECT_EQ(glob()->tutorial, popup_state::shown);
    EXPECT_TRUE(screen->frozen());
    EXPECT_TRUE(g.exists<ui_tutorial_ok>());

    // The release closes it within its frame (-1, then idle in global's step); step 1 starts in the next.
    press_ok();
    EXPECT_EQ(glob()->tutorial, popup_state::closed);
    EXPECT_FALSE(screen->frozen());
    EXPECT_FALSE(g.exists<ui_tutorial_ok>());
    EXPECT_EQ(player().tutorial, 1);
    frames(1);
    EXPECT_EQ(glob()->tutorial, popup_state::requested);
    EXPECT_EQ(glob()->tutorial_index, 1);
    press_ok();

    // Step 2 waits for a run's fighter that stands ready; the menu is there, so step 3 is not shown
    // before it.
    frames(30);
    EXPECT_EQ(glob()->tutorial, popup_state::closed);
    EXPECT_EQ(player().tutorial, 2);
    game_player* fighter = g.create<game_player>(100, 300);
    frames(3);
    EXPECT_EQ(player().tutorial, 2);
    fighter->state = 1;
    frames(1);
    EXPECT_EQ(glob()->tutorial_index, 2);
    press_ok();
    fighter->destroy();
    frames(1);

    // Step 3 as the menu is open, step 4 right after it is closed.
    EXPECT_EQ(glob()->tutorial_index, 3);
    EXPECT_EQ(glob()->tutorial, popup_state::requested);
    press_ok();
    frames(1);
    EXPECT_EQ(glob()->tutorial_index, 4);
    EXPECT_EQ(glob()->tutorial, popup_state::requested);
    EXPECT_EQ(player().tutorial, 5);

    // Closing step 4 restarts the scene: a fresh global, idle, nothing frozen.
    const eng::entity_id before = glob()->id();
    press_ok();
    EXPECT_NE(glob()->id(), before);
    EXPECT_EQ(glob()->tutorial, popup_state::closed);
    EXPECT_FALSE(screen->frozen());
    frames(30);
    EXPECT_EQ(glob()->tutorial, popup_state::closed);
    EXPECT_EQ(player().tutorial, 5);
}

TEST_F(overlays_test, a_message_comes_before_a_step_due_in_the_same_frame) {
    player().tutorial = 3;
    transient().message = "خوش آمدی";
    with_menu = true;
    frames(3);
    EXPECT_EQ(glob()->message_ok, 1);
    EXPECT_EQ(glob()->tutorial, popup_state::closed);
    EXPECT_EQ(player().tutorial, 3);
    // The step starts in the frame that closes the board.
    press_ok();
    EXPECT_EQ(glob()->message_ok, 0);
    EXPECT_EQ(glob()->tutorial, popup_state::requested);
    EXPECT_EQ(glob()->tutorial_index, 3);
}

TEST_F(overlays_test, voice_and_music_with_the_sound_on_and_off) {
    for (double sound : {1.0, 0.0}) {
        SCOPED_TRACE(sound);
        player() = player_defaults();
        player().tutorial = tutorial_steps;
        g.restart_scene();
        frames(1);
        player().sound = sound;
        player().tutorial = 1;  // step 2 waits for a run, so nothing follows this one
        eng::audio().stop_all();
        eng::audio().play("music_menu", true);
        eng::audio().set_volume("music_menu", 1, 0);
        eng::audio().take_plays();
        frames(2);
        std::vector<std::string> voices;
        for (const auto& p : eng::audio().take_plays()) voices.push_back(p.name);
        EXPECT_EQ(voices, sound == 1 ? std::vector<std::string>{"sound_tutorial_1"} : std::vector<std::string>{});
        frames(40);
        EXPECT_DOUBLE_EQ(eng::audio().volume("music_menu"), 0.1);
        press_ok();
        EXPECT_EQ(glob()->tutorial, popup_state::closed);
        frames(40);
        EXPECT_DOUBLE_EQ(eng::audio().volume("music_menu"), 0.5);
        if (sound == 1) {
            EXPECT_DOUBLE_EQ(eng::audio().volume("sound_tutorial_1"), 0);
        }
    }
}

// The menu starts its music in its first step, after global's: a tutorial board that comes up in that
// frame still turns it down.
struct music_starter : eng::entity {
    void on_step() override {
        if (!eng::audio().is_playing("music_menu")) eng::audio().play("music_menu", true);
    }
};

TEST_F(overlays_test, a_step_in_a_scenes_first_frame_turns_down_the_music_that_frame_starts) {
    // Step 0 started in the scene before and its board never closed: it comes up in the first frame.
    player().tutorial = 1;
    transient().tutorial_pending = 0;
    g.add_scene("room_music", [](eng::game& w) {
        create_play_entities(w);
        w.create<music_starter>(0, 0);
    });
    g.goto_scene("room_music");
    frames(1);  // the switch
    ASSERT_EQ(g.scene(), "room_music");
    frames(1);  // the scene's first frame
    ASSERT_EQ(glob()->tutorial, popup_state::shown);
    frames(40);
    EXPECT_DOUBLE_EQ(eng::audio().volume("music_menu"), 0.1);
}

TEST_F(overlays_test, the_shop_step_pays_the_voucher_and_saves_it) {
    player().tutorial = 7;
    player().iap_reward = 1000;
    frames(2);
    EXPECT_EQ(player().tutorial, 7);  // no footer yet
    ui_footer* footer = g.create<ui_footer>(400, 480);
    footer->frame = 2;
    frames(2);
    EXPECT_EQ(player().tutorial, 7);
    footer->frame = 0;
    frames(2);
    EXPECT_EQ(glob()->tutorial, popup_state::shown);
    EXPECT_EQ(player().iap_reward, 6000);
    // The save of the board's opening already holds it.
    player().iap_reward = 0;
    player().tutorial = 0;
    ASSERT_TRUE(sc_load());
    EXPECT_EQ(player().iap_reward, 6000);
    EXPECT_EQ(player().tutorial, 8);
}

TEST_F(overlays_test, later_steps_wait_for_their_condition) {
    struct due_case {
        int step;
        void (*set)(player_state&);
        bool due;
    };
    const due_case cases[] = {
        {5, [](player_state& p) { p.level_punch = 3, p.progress_punch = 1.4; }, false},
        {5, [](player_state& p) { p.level_punch = 3, p.progress_punch = 1.499996; }, true},
        {6, [](player_state& p) { p.stats_work = 19; }, false},
        {6, [](player_state& p) { p.stats_work = 19.5; }, true},
        {8, [](player_state& p) { p.stats_inject = 0; }, false},
        {8, [](player_state& p) { p.stats_inject = 1; }, true},
        {9, [](player_state& p) { p.finance_worker = 0; }, false},
        {9, [](player_state& p) { p.finance_worker = 1; }, true},
        {10, [](player_state& p) { p.stats_finance = 0; }, false},
        {10, [](player_state& p) { p.stats_finance = 3; }, true},
        {11, [](player_state& p) { p.stats_finance = 3; }, false},
    };
    frames(1);
    for (const auto& c : cases) {
        player() = player_defaults();
        c.set(player());
        EXPECT_EQ(tutorial_step_due(c.step), c.due) << "step " << c.step;
    }
    // Closing step 8 restarts the scene; closing step 9 does not.
    player() = player_defaults();
    player().tutorial = 8;
    player().stats_inject = 1;
    g.restart_scene();
    frames(3);
    eng::entity_id before = glob()->id();
    press_ok();
    EXPECT_NE(glob()->id(), before);
    player().finance_worker = 1;
    frames(2);
    EXPECT_EQ(glob()->tutorial_index, 9);
    before = glob()->id();
    press_ok();
    EXPECT_EQ(glob()->id(), before);
    EXPECT_EQ(glob()->tutorial, popup_state::closed);
}

TEST_F(overlays_test, the_arrow_bobs_about_its_anchor) {
    player().tutorial = tutorial_steps;
    frames(1);
    global* gl = glob();
    // No anchor, no bob.
    frames(10);
    EXPECT_EQ(gl->tutorial_arrow_x, 0);
    EXPECT_EQ(gl->tutorial_arrow_y, 0);

    eng::entity caller;
    caller.x = 500;
    caller.y = 200;
    sc_draw_tutorial_arrow(caller, 300, 100, 1, 270, 0);
    EXPECT_EQ(gl->tutorial_arrow_xstart, 300);
    // Angle 270: up by 2 a frame until above the anchor by more than 20, then back down past it.
    std::vector<double> ys;
    for (int i = 0; i < 24; ++i) {
        frames(1);
        ys.push_back(gl->tutorial_arrow_y);
    }
    EXPECT_EQ(ys[0], 98);
    EXPECT_EQ(ys[10], 78);  // 22 above: turns
    EXPECT_EQ(ys[11], 80);
    EXPECT_EQ(ys[21], 100);
    EXPECT_EQ(ys[22], 102);  // past the anchor: away again
    EXPECT_EQ(ys[23], 100);

    // Follow 1: a new x alone keeps the bob; a new y resets it to the anchor.
    const double y_now = gl->tutorial_arrow_y;
    sc_draw_tutorial_arrow(caller, 640, 100, 1, 270, 1);
    EXPECT_EQ(gl->tutorial_arrow_xstart, 300);
    EXPECT_EQ(gl->tutorial_arrow_y, y_now);
    sc_draw_tutorial_arrow(caller, 640, 120, 1, 270, 1);
    EXPECT_EQ(gl->tutorial_arrow_ystart, 120);
    EXPECT_EQ(gl->tutorial_arrow_y, 120);
    // Follow 0: a new x resets it, and so does a new angle.
    sc_draw_tutorial_arrow(caller, 650, 120, 1, 270, 0);
    EXPECT_EQ(gl->tutorial_arrow_xstart, 650);
    sc_draw_tutorial_arrow(caller, 650, 120, 1, 0, 0);
    EXPECT_EQ(gl->tutorial_arrow_angle, 0);
    frames(1);
    EXPECT_EQ(gl->tutorial_arrow_x, 648);
    EXPECT_EQ(gl->tutorial_arrow_y, 120);
}

}  // namespace
