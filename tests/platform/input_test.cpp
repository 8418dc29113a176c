// The window's input path: which SDL events reach the game, and where a click lands in a letterboxed window.
#include <gtest/gtest.h>

#include <vector>

#include "platform/sdl/sdl_input.h"

namespace {

SDL_Event button(Uint32 type, int x, int y, Uint8 which_button = SDL_BUTTON_LEFT, Uint32 mouse = 0) {
    SDL_Event ev{};
    ev.type = type;
    ev.button.button = which_button;
    ev.button.which = mouse;
    ev.button.x = x;
    ev.button.y = y;
    return ev;
}

SDL_Event motion(int x, int y) {
    SDL_Event ev{};
    ev.type = SDL_MOUSEMOTION;
    ev.motion.x = x;
    ev.motion.y = y;
    return ev;
}

SDL_Event finger(Uint32 type) {
    SDL_Event ev{};
    ev.type = type;
    ev.tfinger.x = 0.5f;
    ev.tfinger.y = 0.5f;
    return ev;
}

SDL_Event key(SDL_Keycode k, bool repeat = false) {
    SDL_Event ev{};
    ev.type = SDL_KEYDOWN;
    ev.key.keysym.sym = k;
    ev.key.repeat = repeat ? 1 : 0;
    return ev;
}

// A touch comes from SDL twice, as finger events and as the left button of the touch mouse; the game
// takes it once. A right or middle click, and a touch's finger events, are nothing.
TEST(sdl_input, a_touch_is_one_press_and_one_release) {
    eng::sdl_input_mapper m;
    std::vector<eng::input_event> got;
    const SDL_Event touch[] = {
        finger(SDL_FINGERDOWN),
        button(SDL_MOUSEBUTTONDOWN, 400, 240, SDL_BUTTON_LEFT, SDL_TOUCH_MOUSEID),
        finger(SDL_FINGERMOTION),
        finger(SDL_FINGERUP),
        button(SDL_MOUSEBUTTONUP, 400, 240, SDL_BUTTON_LEFT, SDL_TOUCH_MOUSEID),
        button(SDL_MOUSEBUTTONDOWN, 10, 10, SDL_BUTTON_RIGHT),
        button(SDL_MOUSEBUTTONUP, 10, 10, SDL_BUTTON_RIGHT),
        button(SDL_MOUSEBUTTONDOWN, 10, 10, SDL_BUTTON_MIDDLE),
    };
    for (const SDL_Event& ev : touch)
        if (auto in = m.map(ev, 800, 480)) got.push_back(*in);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].kind, eng::input_event::pointer_down);
    EXPECT_EQ(got[1].kind, eng::input_event::pointer_up);
    EXPECT_DOUBLE_EQ(got[0].x, 400);
    EXPECT_DOUBLE_EQ(got[0].y, 240);
}

// In a 1200x600 window the screen is 1000x600 at x 100; in 1000x800 it is 1000x600 at y 100.
TEST(sdl_input, clicks_land_through_the_letterbox_and_the_bars_take_none) {
    struct row {
        int w, h, x, y;
        bool taken;
        double lx, ly;
    };
    const row rows[] = {
        {800, 480, 0, 0, true, 0, 0},
        {800, 480, 799, 479, true, 799, 479},
        {1200, 600, 100, 0, true, 0, 0},
        {1200, 600, 600, 300, true, 400, 240},
        {1200, 600, 1099, 599, true, 799.2, 479.2},
        {1200, 600, 50, 300, false, 0, 0},    // the left bar
        {1200, 600, 1150, 300, false, 0, 0},  // the right bar
        {1000, 800, 500, 700, false, 0, 0},   // the bar under the footer
        {1000, 800, 500, 699, true, 400, 479.2},
        {1000, 800, 500, 50, false, 0, 0},    // the bar over the header
    };
    for (const row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.w << "x" << r.h << " at " << r.x << "," << r.y);
        eng::sdl_input_mapper m;
        const auto down = m.map(button(SDL_MOUSEBUTTONDOWN, r.x, r.y), r.w, r.h);
        ASSERT_EQ(down.has_value(), r.taken);
        EXPECT_EQ(m.finger_down(), r.taken);
        const auto up = m.map(button(SDL_MOUSEBUTTONUP, r.x, r.y), r.w, r.h);
        EXPECT_EQ(up.has_value(), r.taken) << "a release must match a press the game saw";
        if (!r.taken) continue;
        EXPECT_NEAR(down->x, r.lx, 1e-9);
        EXPECT_NEAR(down->y, r.ly, 1e-9);
    }
}

// A press on the screen dragged out into a bar moves along the edge and is released there, so a held
// button or a swipe always gets its end.
TEST(sdl_input, a_finger_dragged_into_a_bar_stays_on_the_edge_and_is_released) {
    eng::sdl_input_mapper m;
    ASSERT_TRUE(m.map(button(SDL_MOUSEBUTTONDOWN, 600, 300), 1200, 600));
    const auto move = m.map(motion(20, 300), 1200, 600);
    ASSERT_TRUE(move);
    EXPECT_EQ(move->kind, eng::input_event::pointer_move);
    EXPECT_DOUBLE_EQ(move->x, 0);
    const auto up = m.map(button(SDL_MOUSEBUTTONUP, 20, 300), 1200, 600);
    ASSERT_TRUE(up);
    EXPECT_EQ(up->kind, eng::input_event::pointer_up);
    EXPECT_DOUBLE_EQ(up->x, 0);
    EXPECT_DOUBLE_EQ(up->y, 240);
    EXPECT_FALSE(m.finger_down());
    // A release the game missed (a dialog took it) does not stop the next press.
    ASSERT_TRUE(m.map(button(SDL_MOUSEBUTTONDOWN, 600, 300), 1200, 600));
    EXPECT_TRUE(m.map(button(SDL_MOUSEBUTTONDOWN, 600, 300), 1200, 600));
}

TEST(sdl_input, keys_the_game_knows_once_per_press) {
    eng::sdl_input_mapper m;
    struct row {
        SDL_Keycode k;
        bool repeat;
        eng::key want;
    };
    const row rows[] = {
        {SDLK_ESCAPE, false, eng::key::back}, {SDLK_BACKSPACE, false, eng::key::back},
        {SDLK_AC_BACK, false, eng::key::back}, {SDLK_ESCAPE, true, eng::key::none},
        {SDLK_t, false, eng::key::t},          {SDLK_p, false, eng::key::p},
        {SDLK_RETURN, false, eng::key::enter}, {SDLK_a, false, eng::key::none},
        {SDLK_F11, false, eng::key::none},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(SDL_GetKeyName(r.k));
        const auto in = m.map(key(r.k, r.repeat), 800, 480);
        if (r.want == eng::key::none) {
            EXPECT_FALSE(in);
            continue;
        }
        ASSERT_TRUE(in);
        EXPECT_EQ(in->kind, eng::input_event::key_down);
        EXPECT_EQ(in->k, r.want);
    }
}

}  // namespace
