// The touch rule through the frame loop: a small control answers a fingertip around its picture, a press
// between two goes to the nearer picture only, and a control the finger is on, a frozen one or one that
// refuses presses is weighed as it should be.
#include "ui/touch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/game.h"
#include "tests/support/play.h"
#include "ui/button.h"

namespace {

// A 30 × 30 button that counts its clicks; `taking` false refuses presses, as a hidden control does.
struct small_button : button {
    int clicks = 0;
    bool taking = true;
    void on_create() override {
        button::on_create();
        hit_w = hit_h = 30;
    }
    void on_click() override { ++clicks; }
    bool hit(double px, double py) const override { return taking && button::hit(px, py); }
};

// A large control that acts on the press itself, as the footer does.
struct wide_control : touch_control<eng::entity> {
    int presses = 0;
    void on_create() override { hit_w = hit_h = 100; }
    void on_press() override { ++presses; }
};

struct touch_rule : testing::Test {
    eng::game g;
    void SetUp() override { g.run_frame(); }
};

TEST_F(touch_rule, a_small_button_answers_within_the_fingertip_area_and_no_further) {
    small_button* b = g.create<small_button>(400, 240);
    // Its picture reaches 15 px from its centre, its touch area 29.
    const struct {
        double dx, dy;
        int clicks;
    } cases[] = {
        {0, 0, 1}, {15, 0, 1}, {25, 0, 1}, {-29, 0, 1}, {0, 28, 1}, {28, -28, 1}, {30, 0, 0}, {0, -31, 0}, {40, 40, 0},
    };
    for (const auto& c : cases) {
        b->clicks = 0;
        play::tap(g, 400 + c.dx, 240 + c.dy);
        play::frames(g, 10);
        EXPECT_EQ(b->clicks, c.clicks) << c.dx << "," << c.dy;
    }
}

TEST_F(touch_rule, a_press_held_at_the_edge_of_the_area_survives_the_shrink) {
    small_button* b = g.create<small_button>(400, 240);
    b->hit_w = 0;  // its picture's box now, an unknown sprite's 32 × 32, which shrinks while held
    b->sprite = "no_such_sprite";
    b->frame_speed = 0;
    eng::input_event e;
    e.x = 427;
    e.y = 240;
    e.kind = eng::input_event::pointer_down;
    g.push_input(e);
    play::frames(g, 6);
    EXPECT_LT(b->xscale, 1);
    e.kind = eng::input_event::pointer_up;
    g.push_input(e);
    g.run_frame();
    EXPECT_EQ(b->clicks, 1);
}

TEST_F(touch_rule, between_two_small_buttons_the_nearer_picture_takes_the_press_alone) {
    // Pictures at 385..415 and 435..465; their touch areas overlap over 421..429.
    small_button* left = g.create<small_button>(400, 240);
    small_button* right = g.create<small_button>(450, 240);
    right->depth = -1;  // drawn on top of the left one
    const struct {
        double x;
        int left, right;
    } cases[] = {
        {418, 1, 0}, {424, 1, 0}, {425, 0, 1}, {427, 0, 1}, {432, 0, 1},
    };
    for (const auto& c : cases) {
        left->clicks = right->clicks = 0;
        play::tap(g, c.x, 240);
        play::frames(g, 10);
        EXPECT_EQ(left->clicks, c.left) << c.x;
        EXPECT_EQ(right->clicks, c.right) << c.x;
    }
    // Level with the gap but off the row, the nearer picture is still the one.
    left->clicks = right->clicks = 0;
    play::tap(g, 423, 260);
    play::frames(g, 10);
    EXPECT_EQ(left->clicks, 1);
    EXPECT_EQ(right->clicks, 0);
}

TEST_F(touch_rule, a_control_under_the_finger_keeps_the_press_from_a_small_neighbour) {
    small_button* b = g.create<small_button>(400, 240);
    wide_control* w = g.create<wide_control>(475, 240);  // its own box from x 425
    play::tap(g, 427, 240);                              // 12 px from the button's picture, on the wide control's
    play::frames(g, 10);
    EXPECT_EQ(w->presses, 1);
    EXPECT_EQ(b->clicks, 0);
    play::tap(g, 422, 240);  // off the wide control: the button's area
    play::frames(g, 10);
    EXPECT_EQ(w->presses, 1);
    EXPECT_EQ(b->clicks, 1);
}

TEST_F(touch_rule, a_frozen_or_refusing_neighbour_is_not_weighed) {
    small_button* left = g.create<small_button>(400, 240);
    small_button* right = g.create<small_button>(450, 240);
    // 424 is nearer the left picture; with the left one out of play the right one's area takes it.
    left->taking = false;
    play::tap(g, 424, 240);
    play::frames(g, 10);
    EXPECT_EQ(right->clicks, 1);

    left->taking = true;
    small_button* popup_button = g.create<small_button>(100, 100);
    g.freeze_except({right, popup_button});  // a popup over the left one
    play::tap(g, 424, 240);
    play::frames(g, 10);
    EXPECT_EQ(left->clicks, 0);
    EXPECT_EQ(right->clicks, 2);
    EXPECT_EQ(popup_button->clicks, 0);
    g.unfreeze_all();
    play::tap(g, 424, 240);
    play::frames(g, 10);
    EXPECT_EQ(left->clicks, 1);
    EXPECT_EQ(right->clicks, 2);
}

TEST_F(touch_rule, a_large_control_does_not_grow) {
    const touch_box own = touch_own_box(*g.create<wide_control>(400, 240));
    const touch_box area = touch_area(own);
    EXPECT_EQ(area.left, own.left);
    EXPECT_EQ(area.right, own.right);
    EXPECT_EQ(area.top, own.top);
    EXPECT_EQ(area.bottom, own.bottom);
}

}  // namespace
