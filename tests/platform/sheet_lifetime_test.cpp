// Sheets follow the scenes: loaded as a scene starts, let go when a scene that does not need them
// starts, and loaded again at the start (never in the middle) of a scene that drew them before. A copy
// wholly off the screen is skipped, and one that turning brings onto it is drawn.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>
#include <SDL2/SDL_image.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "engine/game.h"
#include "engine/gfx.h"
#include "platform/sdl/sdl_renderer.h"
#include "tests/support/canvas.h"

namespace {

// Three 16×16 sheets a, b and c, a translucent.
std::string make_sheets() {
    const std::string dir = testing::TempDir() + "sheets_" + std::to_string(getpid());
    std::filesystem::create_directories(dir);
    std::ofstream json(dir + "/sprites.json");
    json << "{";
    const char* names[] = {"a", "b", "c"};
    for (int i = 0; i < 3; ++i) {
        SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, 16, 16, 32, SDL_PIXELFORMAT_ABGR8888);
        SDL_FillRect(s, nullptr, SDL_MapRGBA(s->format, 200, 40 * i, 10, i == 0 ? 128 : 255));
        IMG_SavePNG(s, (dir + "/" + names[i] + ".png").c_str());
        SDL_FreeSurface(s);
        json << (i ? "," : "") << "\"" << names[i] << "\": {\"file\": \"" << names[i]
             << ".png\", \"width\": 16, \"height\": 16}";
    }
    // A 200×10 bar whose origin is its left end.
    SDL_Surface* bar = SDL_CreateRGBSurfaceWithFormat(0, 200, 10, 32, SDL_PIXELFORMAT_ABGR8888);
    SDL_FillRect(bar, nullptr, SDL_MapRGBA(bar->format, 255, 255, 255, 255));
    IMG_SavePNG(bar, (dir + "/bar.png").c_str());
    SDL_FreeSurface(bar);
    json << ", \"bar\": {\"file\": \"bar.png\", \"width\": 200, \"height\": 10, \"xorigin\": 0, \"yorigin\": 5}";
    json << "}";
    return dir;
}

// Shows a; draws c by name in its own drawing, and b off the screen.
struct shows_a : eng::entity {
    void on_create() override { sprite = "a"; }
    void on_draw() override {
        eng::entity::on_draw();
        eng::draw_sprite("c", 0, 40, 40);
        eng::draw_sprite("b", 0, 900, 40);
    }
};

using sheets_fixture = sheets_canvas<make_sheets>;

// A renderer over the canvas and a game of two scenes, "one" showing a (and drawing c, and b off the screen)
// and "two" showing b, its first frame run.
struct two_scenes {
    eng::sdl_renderer r;
    eng::game g;
    explicit two_scenes(SDL_Renderer* soft) : r(soft, false, 8, SDL_PIXELFORMAT_RGB888) {
        eng::set_renderer(&r);
        g.add_scene("one", [](eng::game& w) { w.create<shows_a>(20, 20); });
        g.add_scene("two", [](eng::game& w) { w.create<eng::entity>(20, 20)->sprite = "b"; });
        g.run_frame();
    }
};

TEST_F(sheets_fixture, a_scene_keeps_only_its_sheets_and_loads_them_as_it_starts) {
    two_scenes t(soft);
    eng::sdl_renderer& r = t.r;
    eng::game& g = t.g;
    // a and c on the screen; b off it is not decoded.
    EXPECT_EQ(r.sheets_decoded(), 2u);
    EXPECT_EQ(r.textures().count, 2u);

    g.goto_scene("two");
    g.run_frame();  // builds it at its end
    g.run_frame();
    // a and c went, b came with the scene.
    EXPECT_EQ(r.sheets_decoded(), 3u);
    EXPECT_EQ(r.textures().count, 1u);
    EXPECT_EQ(r.textures().bytes, 16u * 16 * 4);

    g.goto_scene("one");
    g.run_frame();
    g.run_frame();
    g.run_frame();
    // Back again: its three sheets (b too, asked for off the screen) came with its first two frames,
    // and playing it decodes nothing more.
    const std::size_t at_start = r.sheets_decoded();
    EXPECT_EQ(at_start, 5u);
    EXPECT_EQ(r.textures().count, 3u);
    for (int i = 0; i < 30; ++i) g.run_frame();
    EXPECT_EQ(r.sheets_decoded(), at_start);
    EXPECT_EQ(r.textures().count, 3u);
    // A restart of the same scene keeps what it has.
    g.restart_scene();
    g.run_frame();
    EXPECT_EQ(r.sheets_decoded(), at_start);
    // The translucent sheet still blends over the black screen, the opaque one covers it.
    EXPECT_EQ(pixel(20, 20) >> 16, 200u * 128 / 255);
    EXPECT_EQ(pixel(40, 40), (200u << 16) | (80u << 8) | 10u);
}

// A scene done with some sheets lets them go at once; one drawn after all loads again, and the scene's next
// start still loads all it drew, the ones let go among them.
TEST_F(sheets_fixture, sheets_let_go_leave_at_once_and_come_back_with_the_scene) {
    two_scenes t(soft);
    eng::sdl_renderer& r = t.r;
    eng::game& g = t.g;
    ASSERT_EQ(r.textures().count, 2u);  // a and c
    eng::sheets_let_go({"c", "no_such_sprite"});
    EXPECT_EQ(r.textures().count, 1u);
    EXPECT_EQ(r.textures().bytes, 16u * 16 * 4);
    const std::size_t before = r.sheets_decoded();
    g.run_frame();  // c is drawn again: it comes back
    EXPECT_EQ(r.sheets_decoded(), before + 1);
    eng::sheets_let_go({"a", "c"});
    EXPECT_EQ(r.textures().count, 0u);

    g.goto_scene("two");
    g.run_frame();
    g.run_frame();
    g.goto_scene("one");
    g.run_frame();
    g.run_frame();
    // a and c were let go in its last showing, yet it drew them: both came with its start (and b, asked
    // for off the screen).
    EXPECT_EQ(r.textures().count, 3u);
    const std::size_t at_start = r.sheets_decoded();
    for (int i = 0; i < 10; ++i) g.run_frame();
    EXPECT_EQ(r.sheets_decoded(), at_start);
}

// A sheet whose file is gone is a magenta box in the developer's game and nothing in the player's; either
// way it is said once, however many frames draw it.
TEST_F(sheets_fixture, a_missing_sheet_is_a_box_or_nothing_and_is_said_once) {
    std::filesystem::remove(dir + "/c.png");
    for (const bool boxes : {true, false}) {
        eng::sdl_renderer r(soft, false, 8, SDL_PIXELFORMAT_RGB888);
        eng::set_renderer(&r);
        r.set_missing_boxes(boxes);
        eng::game g;
        g.add_scene("one", [](eng::game& w) { w.create<shows_a>(20, 20); });
        testing::internal::CaptureStderr();
        for (int i = 0; i < 5; ++i) g.run_frame();
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(pixel(40, 40), boxes ? 0xFF00FFu : 0u) << "boxes " << boxes;
        EXPECT_EQ(pixel(20, 20) >> 16, 200u * 128 / 255) << "a is drawn as ever";
        const std::string line = "missing picture c (c.png)";
        const std::size_t at = said.find(line);
        EXPECT_NE(at, std::string::npos) << said;
        EXPECT_EQ(said.find(line, at + 1), std::string::npos) << "said once: " << said;
        eng::set_renderer(nullptr);
    }
}

TEST_F(sheets_fixture, only_copies_wholly_off_the_screen_are_skipped) {
    eng::sdl_renderer r(soft, false, 8, SDL_PIXELFORMAT_RGB888);
    eng::set_renderer(&r);
    struct bar_case {
        double x, y, angle;  // the bar's left end, and its turn (counter-clockwise)
        int px, py;          // a pixel it covers, or -1 when it is off the screen
    };
    const bar_case cases[] = {
        {400, -6, 0, -1, -1},     // just above the screen
        {400, -6, -90, 400, 100},  // turned clockwise, it hangs down into the screen
        {400, -6, 90, -1, -1},     // turned the other way it points up, away from it
        {-205, 240, 0, -1, -1},    // left of the screen
        {-100, 240, 0, 50, 240},   // reaching into it
        {-5, 100, 135, -1, -1},    // up and to the left, off
        {-5, 100, -45, 60, 165},   // down and to the right, on
        {810, 240, 180, 700, 240}, // right of the screen, turned back into it
    };
    for (const bar_case& c : cases) {
        r.begin_frame();
        eng::draw_sprite("bar", 0, c.x, c.y, 1, 1, c.angle);
        r.end_frame();
        int lit = 0;
        for (int y = 0; y < 480; ++y)
            for (int x = 0; x < 800; ++x) lit += pixel(x, y) != 0;
        if (c.px < 0) {
            EXPECT_EQ(lit, 0) << c.x << "," << c.y << " at " << c.angle;
        } else {
            EXPECT_EQ(pixel(c.px, c.py), 0xFFFFFFu) << c.x << "," << c.y << " at " << c.angle;
        }
    }
    EXPECT_EQ(r.sheets_decoded(), 1u);
}

}  // namespace
