// Sheets converted once to the renderer's own format draw exactly what the files' own formats draw: one
// play-through feeds every draw to two renderers, and each screen's two pictures are compared pixel by pixel.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>
#include <SDL2/SDL_image.h>
#include <SDL2/SDL_ttf.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>

#include "core/player.h"
#include "core/save.h"
#include "app/scenes.h"
#include "core/transient.h"
#include "engine/audio.h"
#include "engine/game.h"
#include "engine/gfx.h"
#include "platform/sdl/sdl_renderer.h"
#include "tests/support/play.h"
#include "tests/support/started_game.h"

namespace {

using play::frames;

// An 800×480 software canvas like the headless one.
struct canvas {
    // Declared before the renderer because members are initialised in this order and the software
    // renderer draws into this surface.
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, 800, 480, 32, SDL_PIXELFORMAT_RGB888);
    SDL_Renderer* soft = SDL_CreateSoftwareRenderer(surface);
    ~canvas() {
        // The renderer goes first, since it still refers to the surface's pixels.
        SDL_DestroyRenderer(soft);
        SDL_FreeSurface(surface);
    }
};

// Hands every call to both renderers; a capture is one id for the pair.
struct tee : eng::renderer {
    // Held by reference and not owned, so both renderers must outlive the tee.
    eng::renderer &a, &b;
    // Each renderer numbers its captures on its own, so the game gets an id made here that leads
    // to the pair: a's id first, b's second.
    std::map<eng::image_id, std::pair<eng::image_id, eng::image_id>> images;
    eng::image_id next = 0;
    tee(eng::renderer& x, eng::renderer& y) : a(x), b(y) {}

    void begin_frame() override { a.begin_frame(), b.begin_frame(); }
    void end_frame() override { a.end_frame(), b.end_frame(); }
    void sprite(const eng::sprite_info* i, const std::string& n, int sx, int sy, int sw, int sh, double x, double y,
                double ox, double oy, double xs, double ys, double an, int c, double al) override {
        a.sprite(i, n, sx, sy, sw, sh, x, y, ox, oy, xs, ys, an, c, al);
        b.sprite(i, n, sx, sy, sw, sh, x, y, ox, oy, xs, ys, an, c, al);
    }
    void rectangle(double x1, double y1, double x2, double y2, int c, double al) override {
        a.rectangle(x1, y1, x2, y2, c, al), b.rectangle(x1, y1, x2, y2, c, al);
    }
    void text(int s, double x, double y, const std::string& t, int h, int v, double xs, double ys, double an, int c,
              double al) override {
        a.text(s, x, y, t, h, v, xs, ys, an, c, al), b.text(s, x, y, t, h, v, xs, ys, an, c, al);
    }
    // A caller can get only one answer, so a's measure stands for both. Whatever is laid out from
    // it then lands at the same coordinates in both pictures.
    double text_width(int s, const std::string& t) override { return a.text_width(s, t); }
    double text_height(int s, const std::string& t) override { return a.text_height(s, t); }
    eng::image_id capture() override {
        // Ids start at 1 and are not reused after a release, so an old id finds nothing in the
        // map.
        images[++next] = {a.capture(), b.capture()};
        return next;
    }
    void image(eng::image_id i, double x, double y, double xs, double ys, double al) override {
        auto it = images.find(i);
        // An id with no pair, such as one already released, draws nothing in either picture.
        if (it == images.end()) return;
        a.image(it->second.first, x, y, xs, ys, al), b.image(it->second.second, x, y, xs, ys, al);
    }
    void release(eng::image_id i) override {
        auto it = images.find(i);
        if (it == images.end()) return;
        a.release(it->second.first), b.release(it->second.second);
        images.erase(it);
    }
    void blob(int k, double x, double y, double r, int c, double al) override {
        a.blob(k, x, y, r, c, al), b.blob(k, x, y, r, c, al);
    }
};

struct screens : play::started_game {
    // Declared before the renderers that draw on them, so the canvases are destroyed after those
    // even without the explicit resets in TearDown.
    canvas native_canvas, file_canvas;
    std::unique_ptr<eng::sdl_renderer> native, file;
    std::unique_ptr<tee> both;
    eng::null_renderer quiet;

    void SetUp() override {
        TTF_Init();
        ASSERT_NE(native_canvas.soft, nullptr);
        ASSERT_NE(file_canvas.soft, nullptr);
        native = std::make_unique<eng::sdl_renderer>(native_canvas.soft, false, 512, SDL_PIXELFORMAT_RGB888);
        file = std::make_unique<eng::sdl_renderer>(file_canvas.soft, false, 512, SDL_PIXELFORMAT_RGB888);
        // The one setting in which the two renderers differ; canvas size, pixel format and the
        // other constructor arguments match.
        file->set_native_sheets(false);
        both = std::make_unique<tee>(*native, *file);
        // The tee is in place before the base set-up, so anything drawn there reaches both
        // renderers.
        eng::set_renderer(both.get());
        std::filesystem::create_directories(SCREENS_DIR);
        play::started_game::SetUp();
        // Written after the base set-up, so nothing it does to the player can replace these
        // values.
        player().finance_mine = 4;
        player().finance_worker = 6;
        for (auto& m : player().mine) m = 500;
    }
    void TearDown() override {
        // The global renderer is cleared before the tee dies, and the tee goes before the two
        // renderers it refers to.
        eng::set_renderer(nullptr);
        both.reset();
        native.reset();
        file.reset();
        TTF_Quit();
        std::filesystem::remove_all(dir);
    }

    // Runs n frames, only the last two of them drawn (the others need no pixels).
    void settle(int n) {
        eng::set_renderer(&quiet);
        // n must be at least 2; settle(90) runs 88 frames undrawn and then 2 drawn.
        frames(g, n - 2);
        // The tee stays installed afterwards, so a test that calls frames() directly still draws
        // into both pictures.
        eng::set_renderer(both.get());
        frames(g, 2);
    }

    // Saves both pictures and compares them pixel by pixel.
    void compare(const std::string& name) {
        SDL_Surface* x = native->read_screen();
        SDL_Surface* y = file->read_screen();
        // A failure here leaves only compare(); the calling test goes on to its next screen.
        ASSERT_TRUE(x && y);
        IMG_SavePNG(x, (std::string(SCREENS_DIR) + "/" + name + "_native.png").c_str());
        IMG_SavePNG(y, (std::string(SCREENS_DIR) + "/" + name + "_file.png").c_str());
        int worst = 0, differing = 0, lit = 0;
        double total = 0;
        for (int r = 0; r < 480; ++r)
            for (int c = 0; c < 800; ++c) {
                // The pitch is in bytes, so dividing by 4 turns the row offset into 32-bit pixels,
                // including any padding at a row's end.
                const Uint32 p = static_cast<Uint32*>(x->pixels)[r * x->pitch / 4 + c];
                const Uint32 q = static_cast<Uint32*>(y->pixels)[r * y->pitch / 4 + c];
                if (p & 0xFFFFFF) ++lit;
                int d = 0;
                // A pixel's difference is that of its worst channel, not the sum: 0x102030 against
                // 0x122A30 differs by 2, 10 and 0, so d is 10 and the limit of 8 is broken.
                for (int sh = 0; sh < 24; sh += 8) d = std::max(d, std::abs(int((p >> sh) & 255) - int((q >> sh) & 255)));
                worst = std::max(worst, d);
                total += d;
                if (d) ++differing;
            }
        SDL_FreeSurface(x);
        SDL_FreeSurface(y);
        // Blitters for different formats round their blends differently by a few steps, never more.
        EXPECT_LE(worst, 8) << name << ": " << differing << " pixels differ";
        // The mean catches a slight shift over the whole picture: a difference of 2 at every pixel
        // passes the limit above but fails here.
        EXPECT_LT(total / (800.0 * 480), 1.0) << name;
        // A black picture would match trivially.
        EXPECT_GT(lit, 800 * 480 / 4) << name << " is mostly black";
    }

    void menu_page(int page) {
        // Set before the scene change, so the menu finds the page when it is built.
        transient().page = page;
        g.goto_scene("room_menu");
        settle(90);
    }
};

TEST_F(screens, every_screen_draws_the_same_from_converted_sheets) {
    // In page order: the index is the page number given to menu_page().
    const char* pages[] = {"menu_shop", "menu_practice", "menu_home", "menu_work", "menu_office"};
    for (int p = 0; p < 5; ++p) {
        menu_page(p);
        compare(pages[p]);
    }
    // Between two pages, and under a popup.
    transient().page = 1;
    // The menu is not restarted here, so it moves from page 4, the loop's last; settle() would let
    // it run too long to catch it on the way.
    frames(g, 4);
    compare("menu_sliding");
    menu_page(2);
    // menu_page(2) has just started the menu afresh, so the popup opens over a settled page.
    g.first_named("menu_controller")->set_field("setting", "1");
    frames(g, 40);
    compare("menu_setting_popup");
    for (const char* scene : {"room_game", "room_levelup", "room_achievements", "room_leaderboard", "room_profile",
                              "room_credits"}) {
        g.goto_scene(scene);
        settle(120);
        // A scene that moved on by itself would otherwise be compared, and could pass, under the
        // wrong name.
        ASSERT_EQ(g.scene(), scene);
        compare(scene);
    }
}

}  // namespace
