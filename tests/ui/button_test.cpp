// The press protocol through the frame loop: which gestures act, the click cue, the shrink and its return.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/player.h"
#include "engine/game.h"
#include "ui/button.h"
#include "ui/sound_cues.h"

namespace {

// Drives a real button through the game's frame loop with scripted finger gestures and watches
// three results: the clicks it counts, the sound cues it asks for and its scale. The fixture
// builds a room holding one button and routes the cues to a recorder. Each step of a gesture takes
// one frame, so the tests can state what has happened after an exact number of frames.
struct counting_button : button {
    int clicks = 0;
    void on_create() override {
        button::on_create();
        // Around the centre at 400, 240 this covers x 350 to 450 and y 210 to 270, so the off
        // point at x 600 is well clear and a slide to x 410 is still on it.
        hit_w = 100;
        hit_h = 60;
    }
    void on_click() override { ++clicks; }
};

struct recording_output : sound_cue_output {
    std::vector<std::string> played;
    void play(const std::string& name) override { played.push_back(name); }
    bool is_playing(const std::string&) override { return false; }
};

// One frame of a gesture: the finger goes down, moves or goes up at (x, y), or nothing happens.
struct touch {
    enum kind_t { down, move, up, idle } kind;
    double x = 0, y = 0;
};

constexpr double on_x = 400, on_y = 240;  // the button's centre
constexpr double off_x = 600, off_y = 240;

struct button_test : ::testing::Test {
    eng::game g;
    recording_output out;
    // The game owns the button; this pointer is good only until the room is built again.
    counting_button* b = nullptr;

    void SetUp() override {
        // The player state outlives a test, so it starts from the defaults; sound is then switched
        // on for the cues to reach the recorder.
        player() = player_defaults();
        player().sound = 1;
        sound_cues_set_output(&out);
        // The callback stores the new button whenever the room is built, which keeps b valid after
        // a restart.
        g.add_scene("room_test", [this](eng::game& w) { b = w.create<counting_button>(on_x, on_y); });
        g.run_frame();
    }
    // The recorder is a member of the fixture and must not stay installed after it is gone.
    void TearDown() override { sound_cues_set_output(nullptr); }

    // A fresh button with the finger up.
    void reset() {
        // The frame lets the restart take effect before b is used, and the cues are cleared last
        // so that none from before the gesture is counted.
        g.restart_scene();
        g.run_frame();
        out.played.clear();
    }

    void play(const std::vector<touch>& gesture) {
        for (const touch& t : gesture) {
            eng::input_event ev;
            ev.x = t.x;
            ev.y = t.y;
            if (t.kind == touch::down) ev.kind = eng::input_event::pointer_down;
            if (t.kind == touch::move) ev.kind = eng::input_event::pointer_move;
            if (t.kind == touch::up) ev.kind = eng::input_event::pointer_up;
            // An idle step sends no event but still runs its frame, which is how holds and waiting
            // are written.
            if (t.kind != touch::idle) g.push_input(ev);
            g.run_frame();
        }
    }
};

// Leaving the button cancels the press for good: coming back before the release does not revive
// it, and a press begun elsewhere does not count when it ends on the button.
TEST_F(button_test, only_a_press_kept_on_the_button_acts) {
    struct gesture_case {
        const char* name;
        std::vector<touch> frames;
        int clicks;
    };
    const touch press{touch::down, on_x, on_y}, release{touch::up, on_x, on_y};
    const touch slide_off{touch::move, off_x, off_y}, slide_on{touch::move, on_x + 10, on_y};
    const touch release_off{touch::up, off_x, off_y}, press_off{touch::down, off_x, off_y};
    const touch wait{touch::idle};
    const gesture_case cases[] = {
        {"quick tap", {press, release}, 1},
        {"long hold", {press, wait, wait, wait, wait, release}, 1},
        {"slide off and release elsewhere", {press, slide_off, release_off}, 0},
        {"slide off and back before release", {press, slide_off, wait, slide_on, wait, release}, 0},
        {"press elsewhere, release on it", {press_off, slide_on, release}, 0},
        {"press elsewhere, release elsewhere", {press_off, release_off}, 0},
    };
    for (const auto& c : cases) {
        reset();
        play(c.frames);
        // Idle frames after the release give a click that comes late, or a second one, time to
        // show up in the count.
        play({wait, wait, wait});
        EXPECT_EQ(b->clicks, c.clicks) << c.name;
    }
}

// The cue belongs to the press and not to the click, so a gesture that ends without acting is
// still heard once, while one begun off the button is silent.
TEST_F(button_test, the_press_clicks_once_even_when_cancelled) {
    play({{touch::down, on_x, on_y}, {touch::move, off_x, off_y}, {touch::up, off_x, off_y}});
    EXPECT_EQ(out.played, std::vector<std::string>{"sound_click"});
    out.played.clear();
    play({{touch::down, off_x, off_y}, {touch::up, off_x, off_y}});
    EXPECT_TRUE(out.played.empty());
}

TEST_F(button_test, held_it_shrinks_to_0_9_and_returns_to_exactly_1) {
    play({{touch::down, on_x, on_y}});
    EXPECT_EQ(b->c, 0.5);
    EXPECT_DOUBLE_EQ(b->xscale, 0.95);
    play({{touch::idle}, {touch::idle}, {touch::idle}});
    // Compared exactly, unlike the 0.95 halfway: the scale has to stop on 0.9 and not drift near
    // or past it.
    EXPECT_EQ(b->xscale, 0.9);
    EXPECT_EQ(b->yscale, 0.9);
    play({{touch::up, on_x, on_y}});
    // The release frame lets c fall from 0.5 to 0; growing starts the frame after.
    EXPECT_EQ(b->c, 0);
    EXPECT_EQ(b->xscale, 0.9);
    play({{touch::idle}, {touch::idle}, {touch::idle}, {touch::idle}});
    EXPECT_EQ(b->xscale, 1);
    EXPECT_EQ(b->yscale, 1);
}

// Both edges count on each axis: a 10 by 10 square at 20, 30 runs to 30, 40, so the point 30, 40
// is in and 25, 41 is out.
TEST(sc_is_in_square_test, the_border_is_inside) {
    struct square_case {
        double px, py, w, h, sx, sy;
        bool inside;
    };
    const square_case cases[] = {
        {0, 0, 10, 10, 0, 0, true},       {10, 10, 10, 10, 0, 0, true},   {5, 10, 10, 10, 0, 0, true},
        {10.001, 5, 10, 10, 0, 0, false}, {-0.001, 5, 10, 10, 0, 0, false}, {5, -1, 10, 10, 0, 0, false},
        {20, 30, 10, 10, 20, 30, true},   {30, 40, 10, 10, 20, 30, true},   {19, 35, 10, 10, 20, 30, false},
        {25, 41, 10, 10, 20, 30, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(sc_is_in_square(c.px, c.py, c.w, c.h, c.sx, c.sy), c.inside)
            << c.px << "," << c.py << " in " << c.w << "x" << c.h << "+" << c.sx << "," << c.sy;
    // Without a position the square starts at 0, 0, which puts this point on its far corner.
    EXPECT_TRUE(sc_is_in_square(3, 4, 3, 4));
}

}  // namespace
