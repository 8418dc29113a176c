// Replays a frame's draw list (the headless driver's `draws FILE`) with plain SDL2 calls onto the same
// 800×480 software surface, sheets converted once to the surface's format, texts rendered once: the cost
// of drawing that frame with nothing of the game between. Prints the median and fastest frame in
// microseconds and the peak memory.
//
//     draw_replay DRAWS.json [FRAMES]
#include <SDL2/SDL.h>
#include <SDL2/SDL_image.h>
#include <SDL2/SDL_ttf.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace {

// Reads the peak resident memory from the VmHWM line of /proc/self/status. The name with its colon
// is 6 characters, and atol skips the padding after it and stops at the unit. Gives 0 where there
// is no such file or line.
long peak_kib() {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
    return 0;
}

// A texture in the surface's own layout with alpha; `opaque` tells whether no pixel lets anything through.
SDL_Texture* upload(SDL_Renderer* r, SDL_Surface* s, bool* opaque = nullptr) {
    // Works on a converted copy, which is freed below; the caller still owns `s` and frees it.
    SDL_Surface* c = SDL_ConvertSurfaceFormat(s, SDL_PIXELFORMAT_ARGB8888, 0);
    if (c && opaque) {
        *opaque = true;
        // The inner break leaves just the row, so the loop condition tests the flag too and ends
        // the scan at the first pixel that isn't fully opaque. Alpha is the top byte of an
        // ARGB8888 pixel, and pitch counts bytes, hence the division by 4.
        for (int y = 0; y < c->h && *opaque; ++y)
            for (int x = 0; x < c->w; ++x)
                if ((static_cast<Uint32*>(c->pixels)[y * c->pitch / 4 + x] >> 24) != 255) {
                    *opaque = false;
                    break;
                }
    }
    // A failed conversion gives a null texture and leaves `opaque` as the caller set it.
    SDL_Texture* t = c ? SDL_CreateTextureFromSurface(r, c) : nullptr;
    if (c) SDL_FreeSurface(c);
    if (t) SDL_SetTextureBlendMode(t, SDL_BLENDMODE_BLEND);
    return t;
}

// One prepared draw.
struct op {
    int kind;  // 0 sprite, 1 rect, 2 text, 3 image, 4 blob
    // Borrowed from the caches in main, which destroy it; several ops may share one texture. Null
    // on anything but a rect is drawn as a magenta rectangle.
    SDL_Texture* t = nullptr;
    SDL_Rect src{};
    SDL_FRect dst{};
    // The turning point, measured from the top left corner of dst as SDL_RenderCopyExF expects,
    // not from the screen's.
    SDL_FPoint centre{};
    double angle = 0;
    int flip = 0;
    bool copy = false;  // an opaque sheet unturned at full opacity: no blending
    Uint8 r = 255, g = 255, b = 255, a = 255;
};

// Draws the frame n times, each timed in microseconds; out of line so a profiler can count just these
// calls (valgrind --toggle-collect='*replay_frames*').
__attribute__((noinline)) std::vector<double> replay_frames(SDL_Renderer* r, SDL_Texture* screen,
                                                          const std::vector<op>& ops, int frames) {
    std::vector<double> us;
    us.reserve(frames);
    for (int f = 0; f < frames; ++f) {
        const auto t0 = std::chrono::steady_clock::now();
        // Switching the target is inside the timed span, so a frame drawn through a texture pays
        // for it.
        if (screen) SDL_SetRenderTarget(r, screen);
        SDL_SetRenderDrawColor(r, 0, 0, 0, 255);
        SDL_RenderClear(r);
        for (const op& o : ops) {
            if (o.kind == 1 || !o.t) {
                // A rect takes its own colour; a draw without a texture takes magenta (255, 0,
                // 255) at its own alpha, so it still costs a fill and shows up.
                SDL_SetRenderDrawColor(r, o.kind == 1 ? o.r : 255, o.kind == 1 ? o.g : 0, o.kind == 1 ? o.b : 255, o.a);
                SDL_RenderFillRectF(r, &o.dst);
                continue;
            }
            // Colour, alpha and blend mode stay on the texture after a draw, and ops share
            // textures, so they are set again here; otherwise one draw's tint would leak into the
            // next use of the sheet.
            SDL_SetTextureColorMod(o.t, o.r, o.g, o.b);
            SDL_SetTextureAlphaMod(o.t, o.a);
            // Only sprites switch modes; the other textures keep the blending that upload gave
            // them.
            if (o.kind == 0) SDL_SetTextureBlendMode(o.t, o.copy ? SDL_BLENDMODE_NONE : SDL_BLENDMODE_BLEND);
            // The plain copy serves unturned, unflipped draws. Sprites cut src out of their sheet,
            // while the other kinds pass null and use the whole texture.
            if (o.angle == 0 && o.flip == 0) SDL_RenderCopyF(r, o.t, o.kind == 0 ? &o.src : nullptr, &o.dst);
            else SDL_RenderCopyExF(r, o.t, o.kind == 0 ? &o.src : nullptr, &o.dst, o.angle, &o.centre,
                                   static_cast<SDL_RendererFlip>(o.flip));
        }
        if (screen) SDL_SetRenderTarget(r, nullptr);
        // SDL may queue render commands; the flush makes them run before the clock is read, or the
        // time would cover little more than the queueing.
        SDL_RenderFlush(r);
        us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
    }
    return us;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: draw_replay DRAWS.json [FRAMES]\n");
        return 2;
    }
    // A count that isn't a number reads as 0 and is raised to 1, so there is at least one time to
    // take the median of.
    const int frames = argc > 2 ? std::max(1, std::atoi(argv[2])) : 200;
    std::ifstream in(argv[1]);
    // Parsing without exceptions: a missing or malformed file comes back as a discarded value,
    // caught by the next test.
    const nlohmann::json j = nlohmann::json::parse(in, nullptr, false);
    if (j.is_discarded() || !j.contains("draws")) {
        std::fprintf(stderr, "draw_replay: %s is not a draw list\n", argv[1]);
        return 2;
    }
    // No subsystem is needed, since the software renderer draws into a plain surface without a
    // window.
    SDL_Init(0);
    TTF_Init();
    SDL_Surface* canvas = SDL_CreateRGBSurfaceWithFormat(0, 800, 480, 32, SDL_PIXELFORMAT_RGB888);
    SDL_Renderer* r = SDL_CreateSoftwareRenderer(canvas);
    // Rectangle fills follow the renderer's draw blend mode, which starts as none; without this a
    // half transparent rect would cover what lies under it.
    SDL_SetRenderDrawBlendMode(r, SDL_BLENDMODE_BLEND);
    const bool through_target = j.value("target", "surface") == "texture";
    // Null means that replay_frames draws straight onto the canvas.
    SDL_Texture* screen =
        through_target ? SDL_CreateTexture(r, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, 800, 480) : nullptr;

    const std::string assets = j.value("assets", "");
    std::map<std::string, std::pair<SDL_Texture*, bool>> sheets;  // texture, opaque
    std::map<std::string, SDL_Texture*> texts;
    std::map<int, TTF_Font*> fonts;
    SDL_Texture* shot = nullptr;  // stands in for a captured screen
    SDL_Texture* disc = nullptr;

    std::vector<op> ops;
    for (const auto& d : j["draws"]) {
        const std::string kind = d.value("op", "");
        op o{};
        if (kind == "sprite") {
            o.kind = 0;
            const auto& src = d["src"];
            const int sw = src[2], sh = src[3];
            const double xs = d["scale"][0], ys = d["scale"][1], ox = d["origin"][0], oy = d["origin"][1];
            if (d["sheet"].is_string()) {
                const std::string f = d["sheet"];
                auto it = sheets.find(f);
                if (it == sheets.end()) {
                    SDL_Surface* s = IMG_Load((assets + "/" + f).c_str());
                    bool opaque = false;
                    SDL_Texture* t = s ? upload(r, s, &opaque) : nullptr;
                    // A sheet that fails to load is cached as null too, so the file is tried once
                    // however many sprites name it.
                    it = sheets.emplace(f, std::make_pair(t, opaque)).first;
                    if (s) SDL_FreeSurface(s);
                }
                o.t = it->second.first;
                // Blending can be skipped only if no pixel of the whole sheet is transparent,
                // alpha is full and the sprite isn't turned. Scaling and flipping don't rule it
                // out.
                o.copy = it->second.second && d.value("alpha", 1.0) >= 1 && d.value("angle", 0.0) == 0;
            }
            const double ax = std::abs(xs), ay = std::abs(ys);
            // A negative scale mirrors the sprite, so its origin is measured from the opposite
            // edge. With sw 40, ox 10, xs -2 and x 100, cx is (40 - 10) * 2 = 60 and dst runs from
            // 40 to 120, which keeps the mirrored origin at 100.
            const double cx = (xs < 0 ? sw - ox : ox) * ax, cy = (ys < 0 ? sh - oy : oy) * ay;
            o.src = {src[0], src[1], sw, sh};
            o.dst = {float(d.value("x", 0.0) - cx), float(d.value("y", 0.0) - cy), float(sw * ax), float(sh * ay)};
            o.centre = {float(cx), float(cy)};
            // SDL turns clockwise for positive angles, so a positive angle in the list turns the
            // sprite counterclockwise.
            o.angle = -d.value("angle", 0.0);
            o.flip = (xs < 0 ? SDL_FLIP_HORIZONTAL : 0) | (ys < 0 ? SDL_FLIP_VERTICAL : 0);
        } else if (kind == "rect") {
            o.kind = 1;
            const auto& rc = d["rect"];
            const double x1 = rc[0], y1 = rc[1], x2 = rc[2], y2 = rc[3];
            // The corners may come in either order: x1 50 and x2 20 give a left edge of 20 and a
            // width of 30.
            o.dst = {float(std::min(x1, x2)), float(std::min(y1, y2)), float(std::abs(x2 - x1)), float(std::abs(y2 - y1))};
        } else if (kind == "text") {
            o.kind = 2;
            const int slot = d.value("slot", 0);
            const std::string text = d.value("text", "");
            // The separator keeps slot 1 with text "2x" apart from slot 12 with text "x".
            const std::string key = std::to_string(slot) + "\x1f" + text;
            auto it = texts.find(key);
            if (it == texts.end()) {
                // A reference into the map, so the font opened below is kept for later texts of
                // the slot. The slot's files are tried in order until one opens.
                TTF_Font*& f = fonts[slot];
                if (!f && j["fonts"].size() > std::size_t(slot))
                    for (const auto& file : j["fonts"][slot]["files"])
                        if ((f = TTF_OpenFont(file.get<std::string>().c_str(), j["fonts"][slot]["size"].get<int>())))
                            break;
                // Rendered in white, so that the colour modulation at draw time gives exactly the
                // tint and one texture serves a text in any colour.
                SDL_Surface* s = f ? TTF_RenderUTF8_Blended(f, text.c_str(), {255, 255, 255, 255}) : nullptr;
                it = texts.emplace(key, s ? upload(r, s) : nullptr).first;
                if (s) SDL_FreeSurface(s);
            }
            o.t = it->second;
            // A text without a texture counts as 1 by 1 before scaling.
            int w = 1, h = 1;
            if (o.t) SDL_QueryTexture(o.t, nullptr, nullptr, &w, &h);
            const double sw = w * std::abs(double(d["scale"][0])), sh = h * std::abs(double(d["scale"][1]));
            // Align 0, 1 or 2 puts the start, middle or end of the text at x, y: a width of 120
            // with align 1 gives cx 60, with 2 gives 120. Other values are clamped into that
            // range.
            const double cx = std::clamp(int(d["align"][0]), 0, 2) * sw / 2, cy = std::clamp(int(d["align"][1]), 0, 2) * sh / 2;
            o.dst = {float(d.value("x", 0.0) - cx), float(d.value("y", 0.0) - cy), float(sw), float(sh)};
            o.centre = {float(cx), float(cy)};
            o.angle = -d.value("angle", 0.0);
        } else if (kind == "image") {
            o.kind = 3;
            // One flat, opaque picture of screen size is made on first use and shared by the image
            // draws.
            if (!shot) {
                SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, 800, 480, 32, SDL_PIXELFORMAT_ARGB8888);
                SDL_FillRect(s, nullptr, SDL_MapRGBA(s->format, 120, 110, 100, 255));
                shot = upload(r, s);
                SDL_FreeSurface(s);
            }
            o.t = shot;
            o.dst = {float(d.value("x", 0.0)), float(d.value("y", 0.0)), float(800 * double(d["scale"][0])),
                     float(480 * double(d["scale"][1]))};
        } else if (kind == "blob") {
            o.kind = 4;
            if (!disc) {
                SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, 64, 64, 32, SDL_PIXELFORMAT_ARGB8888);
                for (int y = 0; y < 64; ++y)
                    for (int x = 0; x < 64; ++x) {
                        // Distance from the pixel's centre to the disc's, as a share of the radius
                        // 32. Alpha falls linearly with it: pixel (32, 32) gets 249, while a
                        // corner lies at about 1.39 and is clamped to 0.
                        const double dd = std::hypot(x + 0.5 - 32, y + 0.5 - 32) / 32;
                        static_cast<Uint32*>(s->pixels)[y * s->pitch / 4 + x] =
                            SDL_MapRGBA(s->format, 255, 255, 255, Uint8(std::clamp(1 - dd, 0.0, 1.0) * 255));
                    }
                disc = upload(r, s);
                SDL_FreeSurface(s);
            }
            o.t = disc;
            const double rad = d.value("radius", 1.0);
            o.dst = {float(d.value("x", 0.0) - rad), float(d.value("y", 0.0) - rad), float(2 * rad), float(2 * rad)};
        } else {
            // Unknown kinds are dropped, so the printed number of draws counts only the prepared
            // ones.
            continue;
        }
        const int c = d.value("tint", 0xffffff);
        // Red is in the low byte: 0xff8000 gives r 0, g 128, b 255.
        o.r = c & 255, o.g = (c >> 8) & 255, o.b = (c >> 16) & 255;
        // Clamped first so the byte can't wrap, then rounded: alpha 0.5 gives 128.
        o.a = Uint8(std::clamp(d.value("alpha", 1.0), 0.0, 1.0) * 255 + 0.5);
        ops.push_back(o);
    }

    // Loading, text rendering and conversion are done by now, so the times hold drawing alone.
    std::vector<double> us = replay_frames(r, screen, ops, frames);
    std::sort(us.begin(), us.end());
    // With an even count this takes the upper of the two middle times, index 100 of 200.
    std::printf("{\"median_us\":%.1f,\"min_us\":%.1f,\"frames\":%d,\"draws\":%zu,\"peak_kib\":%ld}\n",
                us[us.size() / 2], us.front(), frames, ops.size(), peak_kib());
    // Textures go before the renderer, which would otherwise free them itself and leave these
    // pointers dangling. Fonts are closed before TTF_Quit, and the canvas outlives the renderer
    // drawing on it.
    for (auto& [k, t] : sheets)
        if (t.first) SDL_DestroyTexture(t.first);
    for (auto& [k, t] : texts)
        if (t) SDL_DestroyTexture(t);
    for (auto& [k, f] : fonts)
        if (f) TTF_CloseFont(f);
    if (shot) SDL_DestroyTexture(shot);
    if (disc) SDL_DestroyTexture(disc);
    if (screen) SDL_DestroyTexture(screen);
    SDL_DestroyRenderer(r);
    SDL_FreeSurface(canvas);
    TTF_Quit();
    SDL_Quit();
    return 0;
}
