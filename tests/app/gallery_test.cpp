// kelvaro --gallery: every contact sheet shows every frame's number under its cell, however far the sheet
// reaches beyond the game's own 800x480 screen.
#include <gtest/gtest.h>
#include <unistd.h>

#include <SDL2/SDL.h>
#include <SDL2/SDL_image.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "app/gallery.h"
#include "engine/game.h"
#include "engine/gfx.h"

namespace {

// The layout of a contact sheet: cells of the frame's size with a label strip below, wrapped at 1600 px.
constexpr int sheet_width = 1600, pad = 8, label_height = 20, header_height = 40;

// The label's yellow (drawn 0x4ae1ff: red ff, green e1, blue 4a), antialiased edges allowed.
bool label_pixel(SDL_Surface* s, int x, int y) {
    Uint8 r, g, b;
    const auto* row = static_cast<const Uint8*>(s->pixels) + y * s->pitch;
    SDL_GetRGB(*reinterpret_cast<const Uint32*>(row + x * 4), s->format, &r, &g, &b);
    return r > 200 && g > 170 && b < 130;
}

// The pixels of the label strip of a cell that are the label's colour.
int label_pixels(SDL_Surface* s, int x, int y, int width) {
    int n = 0;
    for (int py = y; py < std::min(y + label_height, s->h); ++py)
        for (int px = x; px < std::min(x + std::min(width, 60), s->w); ++px) n += label_pixel(s, px, py);
    return n;
}

TEST(gallery, every_frame_of_every_sheet_has_its_number_even_beyond_the_screen) {
    const std::string out = testing::TempDir() + "gallery_" + std::to_string(getpid());
    std::filesystem::remove_all(out);
    ASSERT_EQ(run_gallery(KELVARO_ASSETS_DIR, out), 0);
    int beyond_screen = 0;
    for (const auto& entry : std::filesystem::directory_iterator(out)) {
        if (entry.path().extension() != ".png") continue;
        const std::string name = entry.path().stem().string();
        const eng::sprite_info* info = eng::sprite_get(name);
        ASSERT_NE(info, nullptr) << name;
        SDL_Surface* loaded = IMG_Load(entry.path().c_str());
        ASSERT_NE(loaded, nullptr) << name;
        SDL_Surface* sheet = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_RGB888, 0);
        SDL_FreeSurface(loaded);
        ASSERT_NE(sheet, nullptr);
        SDL_LockSurface(sheet);
        const int cw = info->width + pad, ch = info->height + label_height + pad;
        const int cols = std::clamp(sheet_width / cw, 1, info->frames);
        for (int k = 0; k < info->frames; ++k) {
            const int x = pad + (k % cols) * cw, y = header_height + (k / cols) * ch + info->height;
            if (x >= eng::screen_w || y >= eng::screen_h) ++beyond_screen;
            EXPECT_GT(label_pixels(sheet, x, y, info->width), 5) << name << " frame " << k << " at " << x << "," << y;
        }
        SDL_UnlockSurface(sheet);
        SDL_FreeSurface(sheet);
    }
    // The built art has sheets far larger than the screen (the chaser's walk alone: 18 frames beyond it).
    EXPECT_GE(beyond_screen, 18);
    std::filesystem::remove_all(out);
}

}  // namespace
