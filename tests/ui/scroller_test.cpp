// The scroller through the frame loop: which gestures drag, the third past the ends, the rubber band,
// the fling's decay in real time, and the wheel and keys; then the spring.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "engine/game.h"
#include "ui/scroller.h"
#include "ui/spring.h"

namespace {

struct scroller_test : ::testing::Test {
    eng::game g;
    scroller* s = nullptr;
    double bot = 1000, top = 0;

    void SetUp() override {
        g.add_scene("room_test", [this](eng::game&) { s = sc_scroller_create(0, 0, 800, 380, bot, top); });
        g.run_frame();
    }
    // A fresh scroller with the given range and the finger up.
    void reset(double distance_bot, double distance_top) {
        bot = distance_bot;
        top = distance_top;
        g.restart_scene();
        g.run_frame();
    }

    void send(eng::input_event::kind_t kind, double x, double y, double seconds = 1.0 / 60) {
        eng::input_event ev;
        ev.kind = kind;
        ev.x = x;
        ev.y = y;
        g.push_input(ev);
        g.run_frame(seconds);
    }
    void down(double x, double y) { send(eng::input_event::pointer_down, x, y); }
    void move(double x, double y) { send(eng::input_event::pointer_move, x, y); }
    void up(double x, double y) { send(eng::input_event::pointer_up, x, y); }
    void wheel(int notches) {
        eng::input_event ev;
        ev.kind = eng::input_event::wheel_turn;
        ev.wheel = notches;
        g.push_input(ev);
        g.run_frame();
    }
    void key(eng::key k) {
        eng::input_event ev;
        ev.kind = eng::input_event::key_down;
        ev.k = k;
        g.push_input(ev);
        g.run_frame();
    }
    void frames(int n, double seconds = 1.0 / 60) {
        for (int i = 0; i < n; ++i) g.run_frame(seconds);
    }
};

TEST_F(scroller_test, only_a_gesture_that_starts_vertical_in_the_box_drags) {
    struct gesture_case {
        const char* name;
        double x0, y0, dx, dy;  // the press, and the finger's first move
        bool drags;
    };
    const gesture_case cases[] = {
        {"straight up", 400, 300, 0, -10, true},
        {"straight down", 400, 100, 0, 10, true},
        {"just steeper than 45 degrees", 400, 300, 10, -11, true},
        {"just steeper than 225 degrees", 400, 100, -10, 11, true},
        {"exactly 45 degrees", 400, 300, 10, -10, false},
        {"exactly 315 degrees", 400, 100, 10, 10, false},
        {"mostly horizontal", 400, 200, 20, 5, false},
        {"mostly horizontal to the left", 400, 200, -20, -5, false},
        {"pressed below the box", 400, 420, 0, -10, false},
    };
    for (const auto& c : cases) {
        reset(1000, 0);
        down(c.x0, c.y0);
        move(c.x0 + c.dx, c.y0 + c.dy);
        // The rest of the gesture is firmly vertical, up into the content.
        for (int i = 1; i <= 5; ++i) move(c.x0 + c.dx, c.y0 + c.dy - 30 * i);
        const double dragged = s->scrollPos;
        up(c.x0 + c.dx, c.y0 + c.dy - 150);
        EXPECT_EQ(dragged != 0, c.drags) << c.name << ": " << dragged;
        EXPECT_EQ(s->dragDirStatus, c.drags ? "okay" : "notokay") << c.name;
    }
}

TEST_F(scroller_test, from_rest_at_the_top_the_first_drag_frame_moves_a_third) {
    down(400, 300);
    move(400, 270);
    EXPECT_NEAR(s->scrollPos, -10, 0.01);
    move(400, 240);
    EXPECT_NEAR(s->scrollPos, -40, 0.01);
    move(400, 210);
    EXPECT_NEAR(s->scrollPos, -70, 0.01);
}

TEST_F(scroller_test, content_that_fits_drags_at_a_third_and_springs_back) {
    reset(0, 0);
    down(400, 100);
    move(400, 130);
    move(400, 160);
    EXPECT_NEAR(s->scrollPos, 20, 0.01);
    up(400, 160);
    frames(60);
    EXPECT_NEAR(s->scrollPos, 0, 0.01);
    EXPECT_LT(std::fabs(s->scrollDragSpd), 0.3);
}

TEST_F(scroller_test, past_an_end_it_returns_by_a_fifth_plus_one_and_stops_there) {
    s->scrollPos = -1100;
    frames(1);
    EXPECT_NEAR(s->scrollPos, -1100 + 21, 0.01);
    double last = s->scrollPos;
    for (int i = 0; i < 60; ++i) {
        frames(1);
        EXPECT_GE(s->scrollPos, last);
        EXPECT_LE(s->scrollPos, -1000);
        last = s->scrollPos;
    }
    EXPECT_EQ(s->scrollPos, -1000);

    s->scrollPos = 50;
    frames(1);
    EXPECT_NEAR(s->scrollPos, 50 - 11, 0.01);
    frames(60);
    EXPECT_EQ(s->scrollPos, 0);
}

TEST_F(scroller_test, a_fling_decays_alike_at_any_frame_rate) {
    s->scrollPos = -500;
    s->scrollDragSpd = -10;
    frames(17);
    EXPECT_NEAR(s->scrollDragSpd, -10 * std::pow(0.96, 17), 0.01);
    EXPECT_NEAR(s->scrollDragSpd, -5, 0.1);  // the speed halves in about 17 frames
    const double travelled_60 = s->scrollPos + 500;

    reset(1000, 0);
    s->scrollPos = -500;
    s->scrollDragSpd = -10;
    frames(8, 1.0 / 30);
    frames(1, 1.0 / 60);
    EXPECT_NEAR(s->scrollDragSpd, -10 * std::pow(0.96, 17), 0.01);
    EXPECT_NEAR(s->scrollPos + 500, travelled_60, 0.05 * std::fabs(travelled_60));
}

TEST_F(scroller_test, wheel_and_keys_scroll_from_where_the_content_stands) {
    move(400, 200);
    wheel(-1);
    frames(40);
    EXPECT_NEAR(s->scrollPos, -80, 1);
    key(eng::key::down);
    frames(40);
    EXPECT_NEAR(s->scrollPos, -240, 1);
    key(eng::key::up);
    wheel(1);
    frames(40);
    EXPECT_NEAR(s->scrollPos, -240 + 160 + 80, 1);
    // Never past the top.
    wheel(1);
    frames(40);
    EXPECT_NEAR(s->scrollPos, 0, 1);

    // A screen that put the content back at a remembered offset scrolls on from there.
    reset(1000, 0);
    s->scrollPos = -300;
    move(400, 200);
    wheel(-1);
    frames(40);
    EXPECT_NEAR(s->scrollPos, -380, 1);

    // Outside the box the wheel does nothing.
    move(400, 440);
    wheel(-1);
    frames(40);
    EXPECT_NEAR(s->scrollPos, -380, 1);
}

TEST(spring_test, steps) {
    // One step worked by hand: f = 3, k = 1/4.
    auto r = sc_spring(0, 0, 1, 1, 1, 1);
    EXPECT_DOUBLE_EQ(r[0], 0.25);
    EXPECT_DOUBLE_EQ(r[1], 0.25);

    r = sc_spring(37.5, -12, 800, 0.7, 20, 0);
    EXPECT_EQ(r[0], 37.5);
    EXPECT_EQ(r[1], -12);

    // Critically damped from rest it reaches the target without passing it, at any time step.
    for (double h : {1.0 / 60, 1.0 / 20, 0.5, 10.0}) {
        double x = 0, v = 0;
        for (int i = 0; i < std::max(10, static_cast<int>(5 / h)); ++i) {
            r = sc_spring(x, v, -800, 1, 12, h);
            x = r[0];
            v = r[1];
            EXPECT_GE(x, -800.000001) << h;
        }
        EXPECT_NEAR(x, -800, 0.5) << h;
    }
}

}  // namespace
