// Sheets under a decoding budget, as the browser draws: what a scene puts off past its first frame loads
// a sheet an allowance, and a settled scene decodes the first screen of the scene shown before it, so
// going back decodes nothing; a file not there yet is passed over and taken once it comes.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>
#include <SDL2/SDL_image.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/game.h"
#include "engine/gfx.h"
#include "platform/sdl/sdl_renderer.h"
#include "platform/sdl/sheet_decoder.h"
#include "tests/support/canvas.h"

namespace {

// 16×16 sheets a (translucent), b, c, d and e.
std::string make_sheets() {
    const std::string dir = testing::TempDir() + "budget_" + std::to_string(getpid());
    std::filesystem::create_directories(dir);
    std::ofstream json(dir + "/sprites.json");
    json << "{";
    const char* names[] = {"a", "b", "c", "d", "e"};
    for (int i = 0; i < 5; ++i) {
        SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, 16, 16, 32, SDL_PIXELFORMAT_ABGR8888);
        SDL_FillRect(s, nullptr, SDL_MapRGBA(s->format, 200, 40 * i, 10, i == 0 ? 128 : 255));
        IMG_SavePNG(s, (dir + "/" + names[i] + ".png").c_str());
        SDL_FreeSurface(s);
        json << (i ? "," : "") << "\"" << names[i] << "\": {\"file\": \"" << names[i]
             << ".png\", \"width\": 16, \"height\": 16}";
    }
    json << "}";
    return dir;
}

// Shows a and c, and asks for d and e off the screen.
struct shows_a_c : eng::entity {
    void on_create() override { sprite = "a"; }
    void on_draw() override {
        eng::entity::on_draw();
        eng::draw_sprite("c", 0, 40, 40);
        eng::draw_sprite("d", 0, 900, 40);
        eng::draw_sprite("e", 0, 900, 80);
    }
};

using budget_fixture = sheets_canvas<make_sheets>;

// "one" shows a and c (d and e off the screen), "two" shows b; the game starts in the first (or in "two");
// the budget is so small that each allowance decodes one sheet.
struct budget_game {
    eng::sdl_renderer r;
    eng::game g;
    explicit budget_game(SDL_Renderer* soft, bool two_first = false) : r(soft, false, 8, SDL_PIXELFORMAT_RGB888) {
        eng::set_renderer(&r);
        r.set_load_budget(0.000001);
        if (two_first) g.add_scene("two", [](eng::game& w) { w.create<eng::entity>(20, 20)->sprite = "b"; });
        g.add_scene("one", [](eng::game& w) { w.create<shows_a_c>(20, 20); });
        g.add_scene("two", [](eng::game& w) { w.create<eng::entity>(20, 20)->sprite = "b"; });
    }
    // Browser frames, each with its allowance; how many sheets each decoded.
    std::vector<std::size_t> frames(int n) {
        std::vector<std::size_t> got;
        for (int i = 0; i < n; ++i) {
            const std::size_t before = r.sheets_decoded();
            r.new_allowance();
            g.run_frame();
            got.push_back(r.sheets_decoded() - before);
        }
        return got;
    }
    static std::size_t most(const std::vector<std::size_t>& v) {
        std::size_t m = 0;
        for (std::size_t x : v) m = std::max(m, x);
        return m;
    }
};

TEST_F(budget_fixture, the_scene_before_stays_ready_and_what_it_lost_is_decoded_ahead) {
    budget_game t(soft);
    t.frames(40);
    EXPECT_EQ(t.r.sheets_decoded(), 2u) << "a and c on the screen; d and e, never drawn yet, wait";

    // "two" keeps the first screen of "one", the likely next; done with a (as the run lets go of the
    // fight's sheets when the fighter falls), it decodes a again ahead once it has settled.
    t.g.goto_scene("two");
    t.frames(2);
    EXPECT_EQ(t.r.sheets_decoded(), 3u) << "b; a and c kept";
    eng::sheets_let_go({"a"});
    const auto two = t.frames(40);
    EXPECT_EQ(t.r.sheets_decoded(), 4u);
    EXPECT_EQ(budget_game::most(two), 1u);
    EXPECT_EQ(t.r.textures().count, 3u) << "b, a and c";

    t.g.goto_scene("one");
    t.frames(1);  // builds it
    t.g.run_frame();
    EXPECT_EQ(t.r.sheets_decoded(), 4u) << "its first screen was ready";
    EXPECT_EQ(pixel(20, 20) >> 16, 200u * 128 / 255);
    EXPECT_EQ(pixel(40, 40), (200u << 16) | (80u << 8) | 10u);
}

// What a scene's start puts off waits for room in a browser frame: a game draw in the same browser frame
// (the logic catching up) has none left once a sheet was decoded.
TEST_F(budget_fixture, sheets_put_off_take_one_allowance_each) {
    budget_game t(soft);
    t.frames(40);
    t.g.goto_scene("two");
    t.frames(40);
    t.g.goto_scene("one");
    t.frames(1);  // builds it
    const std::size_t built = t.r.sheets_decoded();
    t.frames(1);  // its first screen, ready
    t.g.run_frame();
    EXPECT_EQ(t.r.sheets_decoded(), built + 1) << "d";
    t.g.run_frame();
    EXPECT_EQ(t.r.sheets_decoded(), built + 1) << "no room left for e";
    t.frames(1);
    EXPECT_EQ(t.r.sheets_decoded(), built + 2) << "e in the next browser frame";
}

TEST_F(budget_fixture, a_sheet_not_there_yet_is_passed_over_and_taken_when_it_comes) {
    budget_game t(soft);
    t.frames(40);
    t.g.goto_scene("two");
    t.frames(2);
    eng::sheets_let_go({"a", "c"});
    // a's file is still on its way when "two" prepares "one".
    std::filesystem::rename(dir + "/a.png", dir + "/a.later");
    t.frames(40);
    EXPECT_EQ(t.r.sheets_decoded(), 4u) << "b, then c ahead; a passed over";
    std::filesystem::rename(dir + "/a.later", dir + "/a.png");
    t.frames(2);
    EXPECT_EQ(t.r.sheets_decoded(), 5u) << "a, once it is there";
    t.g.goto_scene("one");
    t.frames(2);
    EXPECT_EQ(pixel(20, 20) >> 16, 200u * 128 / 255) << "drawn, not the missing picture's box";
}

// A first screen of sheets none of which is ready spreads over browser frames, one sheet each beyond the
// allowance; the sheet put off is drawn from the frame that decoded it, and counts as the first screen's.
TEST_F(budget_fixture, a_first_screen_not_ready_decodes_a_sheet_a_browser_frame) {
    budget_game t(soft);
    EXPECT_EQ(t.frames(3), (std::vector<std::size_t>{1, 1, 0})) << "a, then c";
    EXPECT_EQ(pixel(40, 40), (200u << 16) | (80u << 8) | 10u);
    t.g.goto_scene("two");
    t.frames(40);
    t.g.goto_scene("one");
    t.frames(1);  // builds it
    t.g.run_frame();
    EXPECT_EQ(t.r.sheets_decoded(), 3u) << "a and c were kept for the way back";
}

// A scene announced before it was ever shown (the menu, behind the waiting scenes of the start) has its
// first screen decoded ahead a sheet a browser frame by the settled scene before it, kept through the
// change, so the frame that shows it decodes nothing.
TEST_F(budget_fixture, an_announced_scene_is_decoded_ahead_and_its_first_frame_decodes_nothing) {
    budget_game t(soft, true);
    eng::sheets_expect("one", {"a", "c"});
    const auto two = t.frames(40);
    EXPECT_EQ(t.r.sheets_decoded(), 3u) << "b, then a and c ahead";
    EXPECT_EQ(budget_game::most(two), 1u);

    t.g.goto_scene("one");
    const std::size_t before = t.r.sheets_decoded();
    t.frames(1);  // builds it
    t.g.run_frame();
    EXPECT_EQ(t.r.sheets_decoded(), before) << "its first screen was ready";
    EXPECT_EQ(pixel(20, 20) >> 16, 200u * 128 / 255);
    EXPECT_EQ(pixel(40, 40), (200u << 16) | (80u << 8) | 10u);

    // Once shown it is announced no more: back in "two", what it keeps of "one" is its first screen as shown.
    t.frames(5);
    t.g.goto_scene("two");
    t.frames(40);
    EXPECT_EQ(t.r.sheets_decoded(), 3u);
    EXPECT_EQ(t.r.textures().count, 3u) << "b, a and c";
}

// Goes on to `next` in its first step, having drawn nothing (as the load scene does).
struct passes : eng::entity {
    std::string next;
    void on_step() override { eng::world().goto_scene(next); }
};

// Draws c by name only: its entity shows no sheet (as the login's hall is drawn).
struct draws_c : eng::entity {
    void on_draw() override { eng::draw_sprite("c", 0, 40, 40); }
};

// A scene that shows nothing and passes straight on lets go of nothing: not the sheets decoded ahead for
// the scene after it (the login's hall, decoded before the load scene), nor those the scene before it
// showed (the second tab's board, then the load scene, then the login, all on the same hall).
TEST_F(budget_fixture, a_scene_passed_straight_through_keeps_what_the_next_one_shows) {
    eng::sdl_renderer r(soft, false, 8, SDL_PIXELFORMAT_RGB888);
    eng::set_renderer(&r);
    r.set_load_budget(0.000001);
    eng::game g;
    g.add_scene("pass", [](eng::game& w) { w.create<passes>(0, 0)->next = "one"; });
    g.add_scene("one", [](eng::game& w) { w.create<shows_a_c>(20, 20); });
    g.add_scene("pass_again", [](eng::game& w) { w.create<passes>(0, 0)->next = "three"; });
    g.add_scene("three", [](eng::game& w) { w.create<draws_c>(0, 0); });
    const Uint32 c_colour = (200u << 16) | (80u << 8) | 10u;
    for (int i = 0; i < 4 && !eng::sheets_decode_ahead({"a", "c"}); ++i) r.new_allowance();
    ASSERT_EQ(r.sheets_decoded(), 2u);

    r.new_allowance();
    g.run_frame();  // "pass", then "one" built
    r.new_allowance();
    g.run_frame();
    EXPECT_EQ(g.scene(), "one");
    EXPECT_EQ(r.sheets_decoded(), 2u) << "a and c were kept through the scene passed";
    EXPECT_EQ(pixel(40, 40), c_colour);

    for (int i = 0; i < 40; ++i) {
        r.new_allowance();
        g.run_frame();
    }
    const std::size_t settled = r.sheets_decoded();
    g.goto_scene("pass_again");
    for (int i = 0; i < 3; ++i) {
        r.new_allowance();
        g.run_frame();
    }
    EXPECT_EQ(g.scene(), "three");
    EXPECT_EQ(r.sheets_decoded(), settled) << "c was kept through the scene passed";
    EXPECT_EQ(pixel(40, 40), c_colour);
}

// Takes a.png as a decoder beside the renderer's would (the browser's): says it is still decoding for
// `asks` questions, then makes the texture; leaves every other file to the renderer.
struct slow_outside : eng::outside_decoder {
    int asks = 3, asked = 0;
    answer decode(const std::string& path, SDL_Renderer* r, SDL_Texture*& texture, bool& opaque) override {
        if (path.find("/a.png") == std::string::npos) return answer::declined;
        if (++asked <= asks) return answer::decoding;
        SDL_Surface* s = IMG_Load(path.c_str());
        texture = s ? SDL_CreateTextureFromSurface(r, s) : nullptr;
        if (texture) SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_BLEND);
        SDL_FreeSurface(s);
        opaque = false;
        return answer::done;
    }
};

// A sheet decoded outside takes none of the frame's allowance while it is being decoded, so the frame
// decodes another meanwhile; it is drawn from the frame its texture came, and is asked for no more.
TEST_F(budget_fixture, a_sheet_decoded_outside_is_drawn_once_done_and_spends_no_allowance_meanwhile) {
    slow_outside outside;
    budget_game t(soft);
    t.r.set_outside_decoder(&outside);
    EXPECT_EQ(t.frames(1), (std::vector<std::size_t>{1})) << "c, beside a handed over";
    EXPECT_EQ(pixel(40, 40), (200u << 16) | (80u << 8) | 10u);
    EXPECT_EQ(pixel(20, 20), 0u) << "nothing stands in for a while its texture is being made";
    t.frames(4);
    EXPECT_EQ(pixel(20, 20) >> 16, 200u * 128 / 255) << "a, once the outside decoder is done";
    const int asked = outside.asked;
    t.frames(10);
    EXPECT_EQ(outside.asked, asked);
    EXPECT_EQ(t.r.sheets_decoded(), 2u);
}

// Decoding ahead waits for a sheet decoded outside and begins the next one meanwhile.
TEST_F(budget_fixture, decoding_ahead_waits_for_a_sheet_decoded_outside_and_begins_the_next_meanwhile) {
    slow_outside outside;
    outside.asks = 2;
    budget_game t(soft, true);
    t.r.set_outside_decoder(&outside);
    t.frames(2);
    const std::size_t before = t.r.sheets_decoded();
    std::vector<bool> ready;
    std::vector<std::size_t> decoded;
    for (int i = 0; i < 4; ++i) {
        t.r.new_allowance();
        ready.push_back(eng::sheets_decode_ahead({"a", "c"}));
        decoded.push_back(t.r.sheets_decoded() - before);
    }
    EXPECT_EQ(ready, (std::vector<bool>{false, false, false, true}));
    EXPECT_EQ(decoded, (std::vector<std::size_t>{1, 1, 2, 2})) << "c at once, a when the outside is done";
}

}  // namespace
