// One headless frame: an 800×480 background, 500 translucent 64×64 sprites and 50 cached texts, drawn
// through the runtime onto a software surface; and a bare SDL2 loop making the same draws.
#include <benchmark/benchmark.h>

#include <SDL2/SDL.h>
#include <SDL2/SDL_image.h>
#include <SDL2/SDL_ttf.h>

#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "engine/game.h"
#include "engine/gfx.h"
#include "platform/sdl/sdl_renderer.h"

namespace {

constexpr int sprite_count = 500, text_count = 50;

// A folder with a background and a round translucent sprite, and their sprites.json.
std::string make_assets() {
    static std::string dir;
    if (!dir.empty()) return dir;
    char tmpl[] = "/tmp/kelvaro_bench_XXXXXX";
    dir = mkdtemp(tmpl);
    mkdir((dir + "/sprites").c_str(), 0755);
    SDL_Surface* bg = SDL_CreateRGBSurfaceWithFormat(0, 800, 480, 32, SDL_PIXELFORMAT_ARGB8888);
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 800; ++x)
            static_cast<Uint32*>(bg->pixels)[y * bg->pitch / 4 + x] =
                SDL_MapRGBA(bg->format, x * 255 / 800, y * 255 / 480, 90, 255);
    IMG_SavePNG(bg, (dir + "/sprites/spr_bg.png").c_str());
    SDL_FreeSurface(bg);
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, 64, 64, 32, SDL_PIXELFORMAT_ARGB8888);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            const int dx = x - 32, dy = y - 32;
            const Uint8 a = dx * dx + dy * dy < 30 * 30 ? 220 : 0;
            static_cast<Uint32*>(s->pixels)[y * s->pitch / 4 + x] = SDL_MapRGBA(s->format, 240, 200, 60, a);
        }
    IMG_SavePNG(s, (dir + "/sprites/spr_ball.png").c_str());
    SDL_FreeSurface(s);
    std::ofstream(dir + "/sprites.json")
        << R"({"spr_bg": {"file": "sprites/spr_bg.png", "frames": 1, "width": 800, "height": 480,)"
        << R"( "columns": 1, "xorigin": 0, "yorigin": 0},)"
        << R"( "spr_ball": {"file": "sprites/spr_ball.png", "frames": 1, "width": 64, "height": 64,)"
        << R"( "columns": 1, "xorigin": 32, "yorigin": 32}})";
    return dir;
}

struct ball : eng::entity {
    void on_create() override {
        sprite = "spr_ball";
        alpha = 0.7;
        frame_speed = 0;
    }
    void on_step() override {
        x += 1;
        if (x > 832) x = -32;
    }
};

struct label : eng::entity {
    std::string text;
    void on_draw() override { eng::draw_text(5, x, y, text, 1, 1, 1, 1, 0, 0xffffff, 1); }
};

struct canvas {
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, 800, 480, 32, SDL_PIXELFORMAT_RGB888);
    SDL_Renderer* soft = SDL_CreateSoftwareRenderer(surface);
    ~canvas() {
        SDL_DestroyRenderer(soft);
        SDL_FreeSurface(surface);
    }
};

void headless_frame(benchmark::State& state) {
    TTF_Init();
    eng::assets_load(make_assets());
    {
        canvas c;
        eng::sdl_renderer r(c.soft, false);
        eng::set_renderer(&r);
        eng::game g;
        g.add_scene("bench", [](eng::game& w) {
            auto* bg = w.create<eng::entity>(0, 0);
            bg->sprite = "spr_bg";
            bg->depth = 100;
            for (int i = 0; i < sprite_count; ++i) w.create<ball>((i * 37) % 800, (i * 53) % 480);
            for (int i = 0; i < text_count; ++i) {
                auto* l = w.create<label>(80 + (i % 5) * 160, 24 + (i / 5) * 46);
                l->text = "\uFEE1\uFEFC\uFEB3 " + std::to_string(i);
            }
        });
        g.run_frame();
        for (auto _ : state) g.run_frame();
        state.counters["texts_rasterised"] = double(r.texts_rasterised());
        eng::set_renderer(nullptr);
    }
    TTF_Quit();
}
BENCHMARK(headless_frame)->Unit(benchmark::kMillisecond);

void bare_sdl_frame(benchmark::State& state) {
    TTF_Init();
    const std::string dir = make_assets();
    {
        canvas c;
        SDL_Texture* bg = IMG_LoadTexture(c.soft, (dir + "/sprites/spr_bg.png").c_str());
        SDL_Texture* spr = IMG_LoadTexture(c.soft, (dir + "/sprites/spr_ball.png").c_str());
        SDL_SetTextureBlendMode(spr, SDL_BLENDMODE_BLEND);
        SDL_SetTextureAlphaMod(spr, 178);
        TTF_Font* f = TTF_OpenFont("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 24);
        std::vector<SDL_Texture*> texts;
        std::vector<SDL_Rect> boxes;
        for (int i = 0; i < text_count; ++i) {
            SDL_Surface* s = TTF_RenderUTF8_Blended(f, ("text " + std::to_string(i)).c_str(), {255, 255, 255, 255});
            texts.push_back(SDL_CreateTextureFromSurface(c.soft, s));
            boxes.push_back({80 + (i % 5) * 160 - s->w / 2, 24 + (i / 5) * 46 - s->h / 2, s->w, s->h});
            SDL_FreeSurface(s);
        }
        std::vector<float> xs(sprite_count);
        for (int i = 0; i < sprite_count; ++i) xs[i] = float((i * 37) % 800);
        for (auto _ : state) {
            SDL_SetRenderDrawColor(c.soft, 0, 0, 0, 255);
            SDL_RenderClear(c.soft);
            SDL_RenderCopy(c.soft, bg, nullptr, nullptr);
            for (int i = 0; i < sprite_count; ++i) {
                xs[i] = xs[i] > 832 ? -32 : xs[i] + 1;
                SDL_FRect d{xs[i] - 32, float((i * 53) % 480) - 32, 64, 64};
                SDL_RenderCopyF(c.soft, spr, nullptr, &d);
            }
            for (int i = 0; i < text_count; ++i) SDL_RenderCopy(c.soft, texts[i], nullptr, &boxes[i]);
            SDL_RenderFlush(c.soft);
        }
        for (auto* t : texts) SDL_DestroyTexture(t);
        if (f) TTF_CloseFont(f);
        SDL_DestroyTexture(spr);
        SDL_DestroyTexture(bg);
    }
    TTF_Quit();
}
BENCHMARK(bare_sdl_frame)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
