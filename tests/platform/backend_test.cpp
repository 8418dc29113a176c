// The SDL drawing back end on a software surface, letterboxing and the driver's parsing and comparisons.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>
#include <SDL2/SDL_ttf.h>

#include <sstream>
#include <string>

#include "engine/game.h"
#include "engine/gfx.h"
#include "platform/headless/driver.h"
#include "platform/sdl/sdl_renderer.h"
#include "tests/support/canvas.h"

namespace {

struct canvas_fixture : soft_canvas {};

TEST_F(canvas_fixture, a_text_is_rasterised_once_whatever_its_colour_and_the_oldest_goes_first) {
    // The last argument lets the cache hold two texts, so a third distinct one must push one out.
    eng::sdl_renderer r(soft, false, 2);
    eng::set_renderer(&r);
    r.begin_frame();
    eng::draw_text(3, 10, 10, "abc");
    // Scale, angle, colour and opacity are applied when the picture is drawn and are not part of
    // the cache key, so the count stays at 1.
    eng::draw_text(3, 10, 10, "abc", 1, 1, 2, 2, 45, 0x0000ff, 0.5);
    EXPECT_EQ(r.texts_rasterised(), 1u);
    eng::draw_text(4, 10, 10, "abc");  // another slot is another picture
    EXPECT_EQ(r.texts_rasterised(), 2u);
    // Without this touch slot 3's "abc" would be the oldest and would be evicted by "xyz" in place
    // of slot 4's.
    eng::draw_text(3, 10, 10, "abc");   // touch: now the most recent
    eng::draw_text(3, 10, 10, "xyz");   // evicts slot 4's
    EXPECT_EQ(r.texts_cached(), 2u);
    eng::draw_text(3, 10, 10, "abc");
    // Three pictures were made so far: slot 3 "abc", slot 4 "abc" and "xyz". This draw found the
    // first still cached; the next one must make slot 4's again, the fourth.
    EXPECT_EQ(r.texts_rasterised(), 3u);
    eng::draw_text(4, 10, 10, "abc");
    EXPECT_EQ(r.texts_rasterised(), 4u);
    r.end_frame();
}

TEST_F(canvas_fixture, presentation_forms_persian_digits_and_latin_all_have_glyphs) {
    eng::sdl_renderer r(soft, false);
    eng::set_renderer(&r);
    // Every character must draw something: a face of the chain has it.
    for (const char* text : {"\uFEE1", "\uFB8F", "\u06F4", "A", "!", "\uFEFB"}) {
        r.begin_frame();
        eng::draw_text(8, 400, 240, text, 1, 1, 1, 1, 0, 0xffffff, 1);
        r.end_frame();
        // Counts the pixels that are not black in the 80 by 80 square around the point where the
        // text is drawn.
        int lit = 0;
        for (int y = 200; y < 280; ++y)
            for (int x = 360; x < 440; ++x) lit += pixel(x, y) != 0;
        EXPECT_GT(lit, 10) << text;
        EXPECT_GT(eng::text_width(8, text), 0) << text;
    }
    // Left to right as given: the text's width is the sum of its characters'.
    EXPECT_NEAR(eng::text_width(8, "\uFEE1\uFEB3"), eng::text_width(8, "\uFEE1") + eng::text_width(8, "\uFEB3"), 1);
}

TEST_F(canvas_fixture, a_text_made_ahead_shows_nothing_until_drawn_and_its_drawing_makes_it_no_more) {
    eng::sdl_renderer r(soft, false);
    eng::set_renderer(&r);
    const std::string line = "\uFEE1\uFEB3";
    // Made before any frame, as a start makes the first scene's line while it waits.
    eng::text_ahead(8, line);
    // The repeat finds the picture already made and the empty text makes none, so the three calls
    // leave the count at 1.
    eng::text_ahead(8, line);
    eng::text_ahead(8, "");
    EXPECT_EQ(r.texts_rasterised(), 1u);
    // Reads the surface anew at each call, so the same count serves before and after the drawing.
    const auto lit = [&] {
        int n = 0;
        for (int y = 200; y < 280; ++y)
            for (int x = 360; x < 440; ++x) n += pixel(x, y) != 0;
        return n;
    };
    // An empty frame in between shows that preparing the text put nothing on the surface, neither
    // at once nor with the next frame.
    r.begin_frame();
    r.end_frame();
    EXPECT_EQ(lit(), 0);
    r.begin_frame();
    eng::draw_text(8, 400, 240, line, 1, 1, 1, 1, 0, 0xffffff, 1);
    r.end_frame();
    EXPECT_GT(lit(), 10);
    // The count has not moved, so the draw used the picture prepared before the first frame.
    EXPECT_EQ(r.texts_rasterised(), 1u);
}

TEST_F(canvas_fixture, tint_and_opacity_follow_the_colour_convention) {
    eng::sdl_renderer r(soft, false);
    eng::set_renderer(&r);
    r.begin_frame();
    eng::draw_rectangle(0, 0, 100, 100, 0x0000ff, 1);   // red in the lowest byte
    // The numbers are two corners, not a corner and a size: this one covers x from 100 to 200.
    // White at half opacity over the cleared black gives about 255 * 0.5 = 128, with 2 allowed for
    // rounding.
    eng::draw_rectangle(100, 0, 200, 100, 0xffffff, 0.5);
    r.end_frame();
    EXPECT_EQ(pixel(50, 50), 0xff0000u);  // XRGB: red on top
    const Uint32 grey = pixel(150, 50);
    EXPECT_NEAR(int(grey & 0xff), 128, 2);
}

TEST_F(canvas_fixture, a_capture_holds_the_screen_as_last_drawn_until_released) {
    eng::sdl_renderer r(soft, false);
    eng::set_renderer(&r);
    r.begin_frame();
    eng::draw_rectangle(0, 0, 800, 480, 0x00ff00, 1);
    r.end_frame();
    const eng::image_id shot = eng::screen_capture();
    EXPECT_EQ(r.images_held(), 1u);
    r.begin_frame();
    // At half scale the 800x480 capture covers only 400x240 from the top left corner. So (100,
    // 100) shows its green, while (600, 400) shows the black of the newly cleared frame.
    eng::draw_image(shot, 0, 0, 0.5, 0.5, 1);
    r.end_frame();
    EXPECT_EQ(pixel(100, 100), 0x00ff00u);
    EXPECT_EQ(pixel(600, 400), 0u);
    eng::image_release(shot);
    // Releasing the same id a second time changes nothing, and the count stays at 0.
    eng::image_release(shot);
    EXPECT_EQ(r.images_held(), 0u);
}

TEST_F(canvas_fixture, a_missing_sprite_draws_a_magenta_box) {
    eng::sdl_renderer r(soft, false);
    eng::set_renderer(&r);
    r.begin_frame();
    eng::draw_sprite("spr_nowhere", 0, 400, 240);
    r.end_frame();
    EXPECT_EQ(pixel(400, 240), 0xff00ffu);
    // The box stands over the draw point but ends before 20 pixels to its right.
    EXPECT_EQ(pixel(420, 240), 0u);
}

// A frame is cleared as it first draws: one that asks for nothing at all (a scene passed straight
// through) leaves the last picture on the screen instead of a black one.
TEST_F(canvas_fixture, a_frame_that_draws_nothing_leaves_the_last_picture) {
    eng::sdl_renderer r(soft, false);
    eng::set_renderer(&r);
    r.begin_frame();
    eng::draw_rectangle(0, 0, 800, 480, 0x00ff00, 1);
    r.end_frame();
    r.begin_frame();
    r.end_frame();
    EXPECT_EQ(pixel(400, 240), 0x00ff00u);
    r.begin_frame();
    // This small rectangle is the frame's first draw and so sets off the clear: the middle of the
    // screen, which it does not touch, turns from green to black.
    eng::draw_rectangle(0, 0, 10, 10, 0x0000ff, 1);
    r.end_frame();
    EXPECT_EQ(pixel(5, 5), 0xff0000u);
    EXPECT_EQ(pixel(400, 240), 0u) << "cleared before it drew";
}

TEST(letterbox, the_screen_fits_centred_and_the_bars_map_to_the_edge) {
    struct fit {
        int ww, wh, x, y, w, h;
    };
    // The game's screen is 800x480 and keeps that shape. For 1024x700 the scale is 1.28, so the
    // height is 614.4, cut to 614, and y is (700 - 614) / 2 = 43. At 801 wide the one spare pixel
    // halves to 0.
    const fit cases[] = {
        {800, 480, 0, 0, 800, 480},     {1600, 960, 0, 0, 1600, 960}, {1024, 700, 0, 43, 1024, 614},
        {400, 600, 0, 180, 400, 240},   {2000, 480, 600, 0, 800, 480}, {801, 480, 0, 0, 800, 480},
    };
    for (const auto& c : cases) {
        const eng::view_rect v = eng::letterbox(c.ww, c.wh);
        EXPECT_EQ(v.x, c.x) << c.ww << "x" << c.wh;
        EXPECT_EQ(v.y, c.y) << c.ww << "x" << c.wh;
        EXPECT_EQ(v.w, c.w) << c.ww << "x" << c.wh;
        EXPECT_EQ(v.h, c.h) << c.ww << "x" << c.wh;
    }
    const eng::view_rect v = eng::letterbox(2000, 480);
    double lx, ly;
    // In this window the bars are 600 wide, so window x 1000 is 1000 - 600 = 400 on the screen.
    EXPECT_TRUE(eng::window_to_logical(v, 1000, 240, lx, ly));
    EXPECT_DOUBLE_EQ(lx, 400);
    EXPECT_DOUBLE_EQ(ly, 240);
    // A point in a bar returns false but still gets coordinates, held to the nearest edge: 0 on
    // the left and 799, the last column, on the right.
    EXPECT_FALSE(eng::window_to_logical(v, 100, 240, lx, ly));
    EXPECT_DOUBLE_EQ(lx, 0);
    EXPECT_FALSE(eng::window_to_logical(v, 1900, 10, lx, ly));
    EXPECT_DOUBLE_EQ(lx, 799);
    const eng::view_rect big = eng::letterbox(1024, 700);
    EXPECT_TRUE(eng::window_to_logical(big, 1023, 655, lx, ly));
    EXPECT_NEAR(lx, 1023.0 * 800 / 1024, 0.01);
    // The bar above is taken off first, 655 - 43 = 612, and the rest is scaled from 614 rows to
    // 480.
    EXPECT_NEAR(ly, 612.0 * 480 / 614, 0.01);
    // A window of no size has no screen to hit; the scaling must not divide by its zero width.
    EXPECT_FALSE(eng::window_to_logical(eng::letterbox(0, 0), 5, 5, lx, ly));
}

TEST(driver, comparisons_use_the_game_tolerance_for_numbers_and_text_order_otherwise) {
    struct row {
        const char *a, *op, *b;
        bool want;
    };
    // Both sides must read as numbers to be compared as such: "2" > "10" is false, though true as
    // text, while "10" < "9x" goes by text. Numbers within about 0.00001 are equal, which also
    // makes "<" false and "<=" true for them.
    const row rows[] = {
        {"1", "==", "1.000009", true},  {"1", "==", "1.00002", false}, {"1", "<", "1.000009", false},
        {"1", "<=", "1.000009", true},  {"2", ">", "10", false},       {"2", ">=", "2", true},
        {"1e3", "==", "1000", true},    {"-0.5", "<", "0", true},      {"abc", "==", "abc", true},
        {"abc", "!=", "abd", true},     {"10", "<", "9x", true},       {"", "==", "", true},
        {"سلام", "==", "سلام", true},
    };
    for (const auto& r : rows) {
        bool known;
        EXPECT_EQ(eng::compare_values(r.a, r.op, r.b, known), r.want) << r.a << " " << r.op << " " << r.b;
        EXPECT_TRUE(known);
    }
    // The last argument reports whether the operator was recognised; a single "=" is not, so the
    // returned value is not looked at.
    bool known;
    eng::compare_values("1", "=", "1", known);
    EXPECT_FALSE(known);
}

TEST(driver, malformed_lines_are_refused_with_a_reason) {
    eng::game g;
    g.add_scene("s", [](eng::game&) {});
    eng::headless_device dev;
    std::ostringstream out;
    eng::script_driver d(g, dev, {}, out);
    const char* bad[] = {"frames", "frames -1", "frames 2.5", "tap 1", "tap a b", "drag 1 2 3 4 0",
                         "key space", "wheel left", "net maybe", "clock 5", "event", "event t k",
                         "get", "get nobody.x", "expect player.money == 1", "set x", "file passwd",
                         "nonsense", "answer"};
    for (const char* line : bad) {
        // Made anew for each line, so a message left by an earlier one cannot pass for this line's
        // reason.
        std::string error;
        EXPECT_FALSE(d.run_line(line, error)) << line;
        EXPECT_FALSE(error.empty()) << line;
    }
    // Blank lines and comments count as success. The clock takes a signed step, so "+90" passes
    // where the bare "5" above is refused, and "answer" takes the rest of its line, spaces
    // included, as one text.
    std::string error;
    for (const char* line : {"", "   ", "# frames x", "frames 0", "clock +90", "key back", "answer سلام دنیا",
                             "answer-cancel", "installed a.b c.d", "event onPurchaseFail k=v"})
        EXPECT_TRUE(d.run_line(line, error)) << line << ": " << error;
    // The queued answers come out in order, the second a cancel.
    EXPECT_EQ(dev.text_input("?", ""), std::optional<std::string>("سلام دنیا"));
    EXPECT_EQ(dev.text_input("?", ""), std::nullopt);
    // With the queue used up, a question gets the same empty result as a cancel.
    EXPECT_EQ(dev.text_input("?", ""), std::nullopt);
    EXPECT_TRUE(dev.app_installed("c.d"));
    // Names are matched whole, so "c" is not found through "c.d".
    EXPECT_FALSE(dev.app_installed("c"));
    // The count matches the three questions asked above, the unanswered one included, and taking
    // the list empties it.
    EXPECT_EQ(dev.take_dialogs().size(), 3u);
    EXPECT_TRUE(dev.take_dialogs().empty());
}

}  // namespace
