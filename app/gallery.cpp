// kelvaro --gallery DIR: contact sheets of every built picture, frame by frame, and a list of every
// sound with its length, for looking over the art and the sound as a player meets them.
#include "app/gallery.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_image.h>
#include <SDL2/SDL_mixer.h>
#include <SDL2/SDL_ttf.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/audio.h"
#include "engine/game.h"
#include "engine/gfx.h"
#include "platform/sdl/sdl_renderer.h"

namespace {

namespace fs = std::filesystem;

constexpr int sheet_width = 1600;  // pixels a contact sheet may span before its cells wrap
constexpr int pad = 8, label_height = 20, header_height = 40;
constexpr int font_label = 0, font_header = 4;

// The sprite names of sprites.json, sorted; empty when it cannot be read.
std::vector<std::string> sprite_names(const std::string& asset_dir) {
    std::vector<std::string> names;
    std::ifstream in(asset_dir + "/sprites.json");
    const nlohmann::json all = nlohmann::json::parse(in, nullptr, false);
    if (!all.is_object()) return names;
    for (const auto& [name, entry] : all.items()) names.push_back(name);
    std::sort(names.begin(), names.end());
    return names;
}

// A light and a dark grey in 16-pixel squares, so that see-through parts of a frame show.
void checker(int x, int y, int w, int h) {
    eng::draw_rectangle(x, y, x + w, y + h, 0xa3938a);
    for (int cy = 0; cy < h; cy += 16)
        for (int cx = (cy / 16 % 2) * 16; cx < w; cx += 32)
            eng::draw_rectangle(x + cx, y + cy, x + std::min(cx + 16, w), y + std::min(cy + 16, h), 0x7d6e66);
}

// One sheet: a header line, then every frame in a numbered cell with its origin marked.
bool contact_sheet(const std::string& name, const std::string& out_dir) {
    const eng::sprite_info* s = eng::sprite_get(name);
    if (!s || s->width <= 0 || s->height <= 0) return false;
    const int cw = s->width + pad, ch = s->height + label_height + pad;
    const int cols = std::clamp(sheet_width / cw, 1, s->frames);
    const int rows = (s->frames + cols - 1) / cols;
    const int w = std::max(cols * cw + pad, 480), h = rows * ch + header_height;

    SDL_Surface* canvas = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_RGB888);
    SDL_Renderer* soft = canvas ? SDL_CreateSoftwareRenderer(canvas) : nullptr;
    if (!soft) {
        if (canvas) SDL_FreeSurface(canvas);
        return false;
    }
    bool ok;
    {
        eng::sdl_renderer r(soft, false);
        eng::renderer* before = eng::current_renderer();
        eng::set_renderer(&r);
        // The renderer leaves out whatever lies beyond its screen, so a sheet larger than the screen is
        // drawn one screen-sized tile at a time: the viewport moves over the canvas and everything is
        // drawn shifted back by the tile's corner.
        auto draw_sheet = [&](int dx, int dy) {
            eng::draw_rectangle(-dx, -dy, w - dx, h - dy, 0x4a3f3a);
            char head[256];
            std::snprintf(head, sizeof head, "%s   %d frames   %dx%d   origin %g,%g", name.c_str(), s->frames,
                          s->width, s->height, s->xorigin, s->yorigin);
            eng::draw_text(font_header, pad - dx, header_height / 2 - dy, head, 0, 1);
            for (int k = 0; k < s->frames; ++k) {
                const int x = pad + (k % cols) * cw, y = header_height + (k / cols) * ch;
                checker(x - dx, y - dy, s->width, s->height);
                eng::draw_sprite(name, k, x + s->xorigin - dx, y + s->yorigin - dy);
                // the origin: a small magenta cross
                const double ox = x + s->xorigin - dx, oy = y + s->yorigin - dy;
                eng::draw_rectangle(ox - 6, oy - 1, ox + 6, oy + 1, 0xd62bff);
                eng::draw_rectangle(ox - 1, oy - 6, ox + 1, oy + 6, 0xd62bff);
                eng::draw_text(font_label, x + 2 - dx, y + s->height + label_height / 2 - dy, std::to_string(k),
                               0, 1, 1, 1, 0, 0x4ae1ff);
            }
        };
        r.begin_frame();
        for (int ty = 0; ty < h; ty += eng::screen_h)
            for (int tx = 0; tx < w; tx += eng::screen_w) {
                const SDL_Rect tile{tx, ty, std::min(eng::screen_w, w - tx), std::min(eng::screen_h, h - ty)};
                SDL_RenderSetViewport(soft, &tile);
                draw_sheet(tx, ty);
            }
        SDL_RenderSetViewport(soft, nullptr);
        r.end_frame();
        ok = IMG_SavePNG(canvas, (out_dir + "/" + name + ".png").c_str()) == 0;
        eng::set_renderer(before);
    }
    SDL_DestroyRenderer(soft);
    SDL_FreeSurface(canvas);
    return ok;
}

struct decoded {
    bool ok = false;
    double seconds = 0, peak_db = -120;
    std::string error;
};

// Decodes a sound file as the mixer would play it (16-bit stereo at the opened rate).
decoded decode(const std::string& path, int rate) {
    decoded d;
    Mix_Chunk* c = Mix_LoadWAV(path.c_str());
    if (!c) {
        d.error = Mix_GetError();
        return d;
    }
    const auto* samples = reinterpret_cast<const Sint16*>(c->abuf);
    const std::size_t n = c->alen / sizeof(Sint16);
    int peak = 0;
    for (std::size_t i = 0; i < n; ++i) peak = std::max(peak, std::abs(int(samples[i])));
    d.ok = true;
    d.seconds = double(n) / 2 / rate;
    if (peak > 0) d.peak_db = 20 * std::log10(peak / 32768.0);
    Mix_FreeChunk(c);
    return d;
}

// OUT/sounds.txt: name, decoded length, length in sounds.json, peak, kind and file, a line a sound.
bool sound_list(const std::string& asset_dir, const std::string& out_dir) {
    const eng::sound_catalogue cat = eng::sound_catalogue::load(asset_dir);
    // Decoding needs an opened mixer; the dummy driver opens one without a sound card.
    SDL_setenv("SDL_AUDIODRIVER", "dummy", 1);
    const int rate = 44100;
    const bool mixer = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0 && Mix_OpenAudio(rate, AUDIO_S16SYS, 2, 1024) == 0;
    std::ofstream out(out_dir + "/sounds.txt");
    bool ok = mixer && !cat.sounds.empty();
    char line[512];
    for (const auto& [name, info] : cat.sounds) {
        const decoded d = mixer ? decode(cat.path_of(info), rate) : decoded{};
        if (d.ok)
            std::snprintf(line, sizeof line, "%-30s %7.2f s  (listed %6.2f s)  peak %6.1f dBFS  %-6s %s\n",
                          name.c_str(), d.seconds, info.duration, d.peak_db, info.music ? "music" : "effect",
                          info.file.c_str());
        else
            std::snprintf(line, sizeof line, "%-30s cannot decode %s: %s\n", name.c_str(), info.file.c_str(),
                          mixer ? d.error.c_str() : "no mixer");
        out << line;
        ok = ok && d.ok;
    }
    if (mixer) Mix_CloseAudio();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return ok && out.good();
}

}  // namespace

int run_gallery(const std::string& asset_dir, const std::string& out_dir) {
    std::error_code ec;
    fs::create_directories(out_dir, ec);
    if (!fs::is_directory(out_dir)) {
        std::fprintf(stderr, "kelvaro: cannot make the gallery folder %s\n", out_dir.c_str());
        return 2;
    }
    eng::assets_load(asset_dir);
    const std::vector<std::string> names = sprite_names(asset_dir);
    if (names.empty()) std::fprintf(stderr, "kelvaro: no pictures in %s/sprites.json\n", asset_dir.c_str());
    TTF_Init();
    int failed = 0;
    for (const auto& name : names)
        if (!contact_sheet(name, out_dir)) {
            std::fprintf(stderr, "kelvaro: cannot draw the contact sheet of %s\n", name.c_str());
            ++failed;
        }
    TTF_Quit();
    const bool sounds = sound_list(asset_dir, out_dir);
    if (!sounds) std::fprintf(stderr, "kelvaro: not every sound decodes (see %s/sounds.txt)\n", out_dir.c_str());
    std::printf("gallery: %zu contact sheets and the sound list in %s\n", names.size() - failed, out_dir.c_str());
    return failed == 0 && sounds && !names.empty() ? 0 : 1;
}
