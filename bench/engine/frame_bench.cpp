// One frame of an 800×480 background, 500 turning 64×64 sprites of varied opacity and 50 cached Persian
// texts, drawn through the runtime into the 800×480 target and presented on a software surface; and a
// bare SDL2 loop making the same draws the same way: target, native-format textures, same fonts.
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

// Times the same picture built two ways, so that their difference shows what the runtime costs
// over plain SDL. Both benchmarks take their pictures from make_assets and their opacities, angles
// and label strings from the shared helpers, and each draws into an 800×480 target that is then
// copied to a canvas. headless_frame lets entities in a scene do the moving and drawing, while
// bare_sdl_frame keeps positions and angles in vectors and calls SDL directly. A change to the
// scene, the motion or the counts has to reach both loops, or the two times stop being comparable.
constexpr int sprite_count = 500, text_count = 50;

// A folder with a background and a round translucent sprite, and their sprites.json.
std::string make_assets() {
    static std::string dir;
    // The folder is made once per process; the second benchmark gets the same path back without
    // writing the pictures again.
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
            // Inside a radius of 30 the alpha is 220, outside it 0: at x=60, y=32 the squared
            // distance is 784, below 900, so the pixel is drawn, while the corners stay clear.
            const Uint8 a = dx * dx + dy * dy < 30 * 30 ? 220 : 0;
            static_cast<Uint32*>(s->pixels)[y * s->pitch / 4 + x] = SDL_MapRGBA(s->format, 240, 200, 60, a);
        }
    IMG_SavePNG(s, (dir + "/sprites/spr_ball.png").c_str());
    SDL_FreeSurface(s);
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the folder is handed out.
    std::ofstream(dir + "/sprites.json")
        << R"({"spr_bg": {"file": "sprites/spr_bg.png", "frames": 1, "width": 800, "height": 480,)"
        << R"( "columns": 1, "xorigin": 0, "yorigin": 0},)"
        << R"( "spr_ball": {"file": "sprites/spr_ball.png", "frames": 1, "width": 64, "height": 64,)"
        << R"( "columns": 1, "xorigin": 32, "yorigin": 32}})";
    return dir;
}

// Sprite i's opacity and starting angle, shared by both loops.
double ball_alpha(int i) { return 0.3 + 0.7 * (i % 8) / 7.0; }
// Steps of 37 degrees wrapped to 0..359: sprite 10 starts at 370 % 360 = 10.
double ball_angle(int i) { return (i * 37) % 360; }

// Moves right one pixel and turns two degrees a step. The origin is the sprite's middle, so
// wrapping from past 832 to -32 happens while the unrotated 64-pixel square lies outside the
// 800-pixel width.
struct ball : eng::entity {
    int index = 0;
    void on_step() override {
        x += 1;
        if (x > 832) x = -32;
        angle += 2;
    }
};

// The number makes each label a different string, so one cached text cannot serve all fifty.
std::string label_text(int i) { return "\uFEE1\uFEFC\uFEB3 " + std::to_string(i); }

struct label : eng::entity {
    std::string text;
    void on_draw() override { eng::draw_text(5, x, y, text, 1, 1, 1, 1, 0, 0xffffff, 1); }
};

// Owns a surface and the software renderer drawing into it. The surface is declared first because
// the renderer's initialiser uses it, and the destructor releases them in the opposite order.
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
        eng::sdl_renderer r(c.soft, true);
        eng::set_renderer(&r);
        eng::game g;
        g.add_scene("bench", [](eng::game& w) {
            auto* bg = w.create<eng::entity>(0, 0);
            bg->sprite = "spr_bg";
            bg->depth = 100;
            for (int i = 0; i < sprite_count; ++i) {
                auto* b = w.create<ball>((i * 37) % 800, (i * 53) % 480);
                b->sprite = "spr_ball";
                b->frame_speed = 0;
                b->alpha = ball_alpha(i);
                b->angle = ball_angle(i);
            }
            for (int i = 0; i < text_count; ++i) {
                auto* l = w.create<label>(80 + (i % 5) * 160, 24 + (i / 5) * 46);
                l->text = label_text(i);
            }
        });
        // One frame runs untimed, so work done only on first use stays out of the measurement.
        g.run_frame();
        for (auto _ : state) {
            g.run_frame();
            // What the window presents.
            SDL_RenderCopy(c.soft, r.screen_texture(), nullptr, nullptr);
            // SDL may queue draw commands; flushing makes the copy happen inside the iteration
            // that is being timed.
            SDL_RenderFlush(c.soft);
        }
        state.counters["texts_rasterised"] = double(r.texts_rasterised());
        // The renderer is a local of this block, so the global pointer is cleared before it goes
        // away.
        eng::set_renderer(nullptr);
    }
    TTF_Quit();
}
BENCHMARK(headless_frame)->Unit(benchmark::kMillisecond);

// A picture in the surface's own layout with alpha, as a careful bare loop loads it.
SDL_Texture* load_native(SDL_Renderer* r, const std::string& path) {
    SDL_Surface* s = IMG_Load(path.c_str());
    SDL_Surface* c = s ? SDL_ConvertSurfaceFormat(s, SDL_PIXELFORMAT_ARGB8888, 0) : nullptr;
    SDL_Texture* t = c ? SDL_CreateTextureFromSurface(r, c) : nullptr;
    if (c) SDL_FreeSurface(c);
    if (s) SDL_FreeSurface(s);
    return t;
}

void bare_sdl_frame(benchmark::State& state) {
    TTF_Init();
    const std::string dir = make_assets();
    eng::assets_load(dir);
    {
        canvas c;
        SDL_Texture* screen = SDL_CreateTexture(c.soft, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, 800, 480);
        SDL_Texture* bg = load_native(c.soft, dir + "/sprites/spr_bg.png");
        SDL_Texture* spr = load_native(c.soft, dir + "/sprites/spr_ball.png");
        SDL_SetTextureBlendMode(bg, SDL_BLENDMODE_NONE);
        SDL_SetTextureBlendMode(spr, SDL_BLENDMODE_BLEND);
        // The runtime's font for slot 5: the first face of its chain that opens.
        TTF_Font* f = nullptr;
        // Stops with f set to the first face that opens; if none does, f stays null and the loop
        // below adds no texts.
        for (const auto& file : eng::font_get(5).files)
            if ((f = TTF_OpenFont(file.c_str(), eng::font_get(5).size))) break;
        std::vector<SDL_Texture*> texts;
        std::vector<SDL_Rect> boxes;
        for (int i = 0; i < text_count; ++i) {
            SDL_Surface* s = f ? TTF_RenderUTF8_Blended(f, label_text(i).c_str(), {255, 255, 255, 255}) : nullptr;
            if (!s) continue;
            texts.push_back(SDL_CreateTextureFromSurface(c.soft, s));
            SDL_SetTextureBlendMode(texts.back(), SDL_BLENDMODE_BLEND);
            // Subtracting half the size centres the text on the same 5-column grid as the labels:
            // i=7 is centred at 400, 70.
            boxes.push_back({80 + (i % 5) * 160 - s->w / 2, 24 + (i / 5) * 46 - s->h / 2, s->w, s->h});
            SDL_FreeSurface(s);
        }
        std::vector<float> xs(sprite_count);
        std::vector<double> angles(sprite_count);
        for (int i = 0; i < sprite_count; ++i) {
            xs[i] = float((i * 37) % 800);
            angles[i] = ball_angle(i);
        }
        const SDL_FPoint centre{32, 32};
        for (auto _ : state) {
            SDL_SetRenderTarget(c.soft, screen);
            SDL_SetRenderDrawColor(c.soft, 0, 0, 0, 255);
            SDL_RenderClear(c.soft);
            SDL_RenderCopy(c.soft, bg, nullptr, nullptr);
            for (int i = 0; i < sprite_count; ++i) {
                xs[i] = xs[i] > 832 ? -32 : xs[i] + 1;
                angles[i] += 2;
                // The rectangle starts at the top left corner, so the origin of 32 is taken off: a
                // ball at x=100 is drawn from 68.
                SDL_FRect d{xs[i] - 32, float((i * 53) % 480) - 32, 64, 64};
                // The texture is shared by all the balls, so its opacity is set again before each
                // copy; adding 0.5 rounds to nearest, and 0.6 becomes 153.
                SDL_SetTextureAlphaMod(spr, Uint8(ball_alpha(i) * 255 + 0.5));
                // SDL turns clockwise for positive angles, so the negated angle turns the ball
                // counter-clockwise.
                SDL_RenderCopyExF(c.soft, spr, nullptr, &d, -angles[i], &centre, SDL_FLIP_NONE);
            }
            for (std::size_t i = 0; i < texts.size(); ++i) SDL_RenderCopy(c.soft, texts[i], nullptr, &boxes[i]);
            // The target must be released before the screen texture can serve as the source of a
            // copy.
            SDL_SetRenderTarget(c.soft, nullptr);
            SDL_RenderCopy(c.soft, screen, nullptr, nullptr);
            SDL_RenderFlush(c.soft);
        }
        // Textures belong to the canvas's renderer and go before it does; the font likewise closes
        // before TTF_Quit.
        for (auto* t : texts) SDL_DestroyTexture(t);
        if (f) TTF_CloseFont(f);
        SDL_DestroyTexture(spr);
        SDL_DestroyTexture(bg);
        SDL_DestroyTexture(screen);
    }
    TTF_Quit();
}
BENCHMARK(bare_sdl_frame)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
