// Every kind of PNG a sheet may be stored as draws the same whether it is decoded straight into its
// texture or through SDL2_image and converted; a broken file is no sheet either way and stops nothing.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>
#include <SDL2/SDL_image.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/gfx.h"
#include "platform/sdl/sdl_renderer.h"
#include "tests/support/canvas.h"

namespace {

const char* const kinds[] = {"rgba", "rgb", "indexed", "broken"};

// 40×30 sheets with a gradient in every channel; the indexed one has a see-through and a half-seen colour.
std::string make_sheets() {
    const std::string dir = testing::TempDir() + "decode_" + std::to_string(getpid());
    std::filesystem::create_directories(dir);
    const int w = 40, h = 30;
    SDL_Surface* rgba = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ABGR8888);
    SDL_Surface* rgb = SDL_CreateRGBSurfaceWithFormat(0, w, h, 24, SDL_PIXELFORMAT_RGB24);
    SDL_Surface* idx = SDL_CreateRGBSurfaceWithFormat(0, w, h, 8, SDL_PIXELFORMAT_INDEX8);
    SDL_Color colours[4] = {{0, 0, 0, 0}, {250, 20, 90, 255}, {30, 200, 60, 128}, {10, 40, 240, 255}};
    SDL_SetPaletteColors(idx->format->palette, colours, 0, 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const Uint8 r = Uint8(x * 6), g = Uint8(y * 8), b = Uint8(255 - x * 3), a = Uint8((x * 7 + y * 3) % 256);
            static_cast<Uint32*>(rgba->pixels)[y * rgba->pitch / 4 + x] = SDL_MapRGBA(rgba->format, r, g, b, a);
            Uint8* p = static_cast<Uint8*>(rgb->pixels) + y * rgb->pitch + x * 3;
            p[0] = r, p[1] = g, p[2] = b;
            static_cast<Uint8*>(idx->pixels)[y * idx->pitch + x] = Uint8((x / 5 + y / 5) % 4);
        }
    IMG_SavePNG(rgba, (dir + "/rgba.png").c_str());
    IMG_SavePNG(rgb, (dir + "/rgb.png").c_str());
    IMG_SavePNG(idx, (dir + "/indexed.png").c_str());
    SDL_FreeSurface(rgba);
    SDL_FreeSurface(rgb);
    SDL_FreeSurface(idx);
    // The picture's header and the start of its data, cut off.
    {
        std::ifstream in(dir + "/rgba.png", std::ios::binary);
        std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::ofstream(dir + "/broken.png", std::ios::binary).write(bytes.data(), std::streamsize(bytes.size() / 2));
    }
    std::ofstream json(dir + "/sprites.json");
    json << "{";
    for (const char* k : kinds)
        json << (k == kinds[0] ? "" : ",") << "\"" << k << "\": {\"file\": \"" << k << ".png\", \"width\": 40, \"height\": 30}";
    json << "}";
    return dir;
}

struct decode_fixture : sheets_canvas<make_sheets> {
    // The screen after drawing every sheet plain, turned and faded, overlapping itself.
    std::vector<Uint32> draw_all(bool direct, std::size_t& decoded) {
        eng::sdl_renderer r(soft, false, 8, SDL_PIXELFORMAT_RGB888);
        r.set_direct_decoding(direct);
        eng::set_renderer(&r);
        r.begin_frame();
        double x = 60;
        for (const char* k : kinds) {
            eng::draw_sprite(k, 0, x, 60);
            eng::draw_sprite(k, 0, x + 10, 70);
            eng::draw_sprite(k, 0, x, 160, 1.5, 1.5, 30, 0xFFFFFF, 0.6);
            x += 120;
        }
        r.end_frame();
        decoded = r.sheets_decoded();
        std::vector<Uint32> out;
        for (int y = 0; y < 480; ++y)
            for (int i = 0; i < 800; ++i) out.push_back(pixel(i, y));
        eng::set_renderer(nullptr);
        return out;
    }
};

TEST_F(decode_fixture, every_kind_of_png_draws_as_sdl_image_decodes_it) {
    std::size_t native_decoded = 0, plain_decoded = 0;
    const std::vector<Uint32> native = draw_all(true, native_decoded);
    const std::vector<Uint32> plain = draw_all(false, plain_decoded);
    int differ = 0, lit = 0;
    for (std::size_t i = 0; i < native.size(); ++i) {
        differ += native[i] != plain[i];
        lit += native[i] != 0;
    }
    EXPECT_EQ(differ, 0);
    EXPECT_GT(lit, 3 * 40 * 30);
    // The broken file counts as no sheet either way.
    EXPECT_EQ(native_decoded, 3u);
    EXPECT_EQ(plain_decoded, 3u);
}

}  // namespace
