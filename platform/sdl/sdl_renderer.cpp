// SDL2 drawing: sheets loaded lazily through SDL2_image, texts composed glyph by glyph from a font chain
// (so nothing is shaped or reordered: the game hands over presentation forms in drawing order).
#include "platform/sdl/sdl_renderer.h"

#include <SDL2/SDL_image.h>
#include <SDL2/SDL_ttf.h>

#ifdef __GLIBC__
#include <malloc.h>
#endif
#ifdef KELVARO_LIBPNG
#include <png.h>
#endif

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <list>
#include <map>
#include <set>
#include <unordered_map>
#include <vector>

namespace eng {
namespace {

// Code points of a UTF-8 text; a broken sequence gives U+FFFD and moves on by one byte.
std::vector<Uint32> code_points(const std::string& s) {
    std::vector<Uint32> out;
    std::size_t i = 0;
    while (i < s.size()) {
        const unsigned char c = s[i];
        int n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (n == 0 || i + n > s.size()) {
            out.push_back(0xFFFD);
            ++i;
            continue;
        }
        Uint32 cp = n == 1 ? c : n == 2 ? (c & 0x1F) : n == 3 ? (c & 0x0F) : (c & 0x07);
        bool ok = true;
        for (int k = 1; k < n; ++k) {
            const unsigned char cc = s[i + k];
            if ((cc & 0xC0) != 0x80) ok = false;
            cp = (cp << 6) | (cc & 0x3F);
        }
        if (!ok) {
            out.push_back(0xFFFD);
            ++i;
            continue;
        }
        out.push_back(cp);
        i += n;
    }
    return out;
}

void set_colour(SDL_Texture* t, int colour, double alpha) {
    SDL_SetTextureColorMod(t, colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF);
    SDL_SetTextureAlphaMod(t, static_cast<Uint8>(std::clamp(alpha, 0.0, 1.0) * 255 + 0.5));
}

// False when the rectangle, turned as SDL turns it (`angle` degrees clockwise on the screen) about `centre`
// (relative to its corner), lies wholly
// off the 800×480 screen: such a copy is skipped, since turning a big picture costs as much off screen as on.
bool on_screen(const SDL_FRect& r, double angle, SDL_FPoint centre) {
    double x0 = r.x, y0 = r.y, x1 = r.x + r.w, y1 = r.y + r.h;
    if (std::fmod(angle, 360.0) != 0) {
        const double a = angle * M_PI / 180, c = std::cos(a), s = std::sin(a);
        const double px = r.x + centre.x, py = r.y + centre.y;
        x0 = y0 = 1e300;
        x1 = y1 = -1e300;
        for (const auto& [qx, qy] : {std::pair{r.x, r.y}, {r.x + r.w, r.y}, {r.x, r.y + r.h}, {r.x + r.w, r.y + r.h}}) {
            const double dx = qx - px, dy = qy - py;
            const double rx = px + dx * c - dy * s, ry = py + dx * s + dy * c;
            x0 = std::min(x0, rx), x1 = std::max(x1, rx), y0 = std::min(y0, ry), y1 = std::max(y1, ry);
        }
    }
    return x1 > 0 && y1 > 0 && x0 < 800 && y0 < 480;
}

struct sheet_entry {
    SDL_Texture* texture = nullptr;  // null for a file that failed
    bool opaque = false;             // every pixel fully covers: an unturned, unfaded copy needs no blending
    bool blending = true;            // the blend mode last set on it
    bool drawn = false;              // asked for since the current scene began (on the screen or not)
    bool loaded = false;             // decoded (or failed to)
    bool put_off = false;            // on the screen, left for a later frame with room to decode it
};

struct text_entry {
    SDL_Texture* texture = nullptr;
    int w = 0, h = 0;
};

}  // namespace

struct sdl_renderer::impl {
    SDL_Renderer* r = nullptr;
    bool to_texture = false;
    SDL_Texture* screen = nullptr;
    std::unordered_map<std::string, sheet_entry> sheets;  // by file
    bool native_sheets = true;
    bool direct_decoding = true;
    std::string scene;  // the scene being shown
    std::unordered_map<std::string, std::vector<std::string>> scene_sheets;  // the files each scene last drew
    std::size_t decoded = 0;
    std::vector<std::string> pending;  // sheets the scene wants, loaded once its first frame is drawn
    int scene_frames = 0;              // frames drawn since the scene was built
    double load_budget_ms = 0;         // how long a browser frame spends on sheets not on its screen; 0 for all
    double spent_ms = 0;               // spent decoding sheets since the allowance began
    std::string scene_name, previous_name;  // the scene shown and the other one shown before it
    // What each scene's first frame put on the screen when it was last shown, by the scene's name.
    std::unordered_map<std::string, std::vector<std::string>> first_sheets;
    // A scene announced and not built yet, and the sheets of its first screen.
    std::string expected_name;
    std::vector<std::string> expected_sheets;
    Uint32 output_format = SDL_PIXELFORMAT_UNKNOWN;
    std::set<std::string> reported;
    std::map<int, std::vector<TTF_Font*>> fonts;  // by slot, in fallback order
    bool ttf_ready = false;
    bool faces_coming = false;  // a chain lacks a face still on its way: the chains open again next scene

    // Rendered texts, white, tinted when drawn: most recently used first.
    std::size_t cache_size;
    struct cached_text {
        int slot;
        std::string text;
        text_entry e;
        bool used = true;  // drawn since another scene began
    };
    std::list<cached_text> lru;
    // By slot, then by text: a look-up builds no key.
    std::array<std::unordered_map<std::string, std::list<cached_text>::iterator>, font_slots + 1> cache;
    std::size_t rasterised = 0;

    std::map<image_id, SDL_Texture*> images;
    image_id next_image = 0;
    SDL_Texture* disc = nullptr;
    SDL_Texture* ring = nullptr;

    void report(const std::string& what) {
        if (reported.insert(what).second) std::fprintf(stderr, "kelvaro: %s\n", what.c_str());
    }

    // The format the renderer draws fastest from: the target's own layout with an alpha channel, so no
    // copy converts a pixel. SDL2 blends straight (not premultiplied) alpha, so none is premultiplied.
    Uint32 native_format() {
        Uint32 out = SDL_PIXELFORMAT_UNKNOWN;
        if (to_texture && screen) SDL_QueryTexture(screen, &out, nullptr, nullptr, nullptr);
        else out = output_format;
        switch (out) {
            case SDL_PIXELFORMAT_RGB888:
            case SDL_PIXELFORMAT_ARGB8888: return SDL_PIXELFORMAT_ARGB8888;
            case SDL_PIXELFORMAT_BGR888:
            case SDL_PIXELFORMAT_ABGR8888: return SDL_PIXELFORMAT_ABGR8888;
            case SDL_PIXELFORMAT_RGBX8888:
            case SDL_PIXELFORMAT_RGBA8888: return SDL_PIXELFORMAT_RGBA8888;
            case SDL_PIXELFORMAT_BGRX8888:
            case SDL_PIXELFORMAT_BGRA8888: return SDL_PIXELFORMAT_BGRA8888;
            default: break;
        }
        SDL_RendererInfo info;
        if (SDL_GetRendererInfo(r, &info) == 0)
            for (Uint32 i = 0; i < info.num_texture_formats; ++i)
                if (SDL_ISPIXELFORMAT_ALPHA(info.texture_formats[i]) && !SDL_ISPIXELFORMAT_FOURCC(info.texture_formats[i]))
                    return info.texture_formats[i];
        return SDL_PIXELFORMAT_ARGB8888;
    }

    // A decoded picture as a texture in the native format; `opaque` tells whether every pixel covers fully.
    SDL_Texture* upload(SDL_Surface* s, bool& opaque) {
        opaque = false;
        if (!native_sheets) {
            SDL_Texture* t = SDL_CreateTextureFromSurface(r, s);
            if (t) SDL_SetTextureBlendMode(t, SDL_BLENDMODE_BLEND);
            return t;
        }
        const Uint32 fmt = native_format();
        // A 32-bit picture is converted where it lies, so a big sheet is never held three times over.
        SDL_Surface* c = s;
        if (s->format->format != fmt) {
            if (s->format->BytesPerPixel == 4 && !SDL_MUSTLOCK(s) &&
                SDL_ConvertPixels(s->w, s->h, s->format->format, s->pixels, s->pitch, fmt, s->pixels, s->pitch) == 0) {
                c = s;
            } else if (!(c = SDL_ConvertSurfaceFormat(s, fmt, 0))) {
                return nullptr;
            }
        }
        int bpp = 0;
        Uint32 rm = 0, gm = 0, bm = 0, amask = 0;
        SDL_PixelFormatEnumToMasks(fmt, &bpp, &rm, &gm, &bm, &amask);
        SDL_Texture* t = SDL_CreateTexture(r, fmt, SDL_TEXTUREACCESS_STATIC, c->w, c->h);
        if (t && SDL_UpdateTexture(t, nullptr, c->pixels, c->pitch) != 0) {
            SDL_DestroyTexture(t);
            t = nullptr;
        }
        if (t) {
            SDL_SetTextureBlendMode(t, SDL_BLENDMODE_BLEND);
            opaque = amask != 0;
            for (int y = 0; y < c->h && opaque; ++y) {
                const auto* row = reinterpret_cast<const Uint32*>(static_cast<const Uint8*>(c->pixels) + y * c->pitch);
                for (int x = 0; x < c->w; ++x)
                    if ((row[x] & amask) != amask) {
                        opaque = false;
                        break;
                    }
            }
        }
        if (c != s) SDL_FreeSurface(c);
        return t;
    }

#ifdef KELVARO_LIBPNG
    // Whether libpng's plain reader gives the file's pixels as they are stored: 8 bits a channel and no
    // gamma or colour profile to correct for (SDL2_image ignores those, and the screen must not change).
    static bool stored_as_drawn(const std::string& path) {
        std::FILE* f = std::fopen(path.c_str(), "rb");
        if (!f) return false;
        unsigned char head[8];
        bool plain = std::fread(head, 1, 8, f) == 8 && png_sig_cmp(head, 0, 8) == 0;
        for (bool first = true; plain;) {
            unsigned char c[8];
            if (std::fread(c, 1, 8, f) != 8) {
                plain = false;
                break;
            }
            const long n = (long(c[0]) << 24) | (long(c[1]) << 16) | (long(c[2]) << 8) | long(c[3]);
            const std::string type(reinterpret_cast<const char*>(c + 4), 4);
            if (first) {
                unsigned char ihdr[13];
                plain = type == "IHDR" && n == 13 && std::fread(ihdr, 1, 13, f) == 13 && ihdr[8] <= 8;
                first = false;
                if (!plain || std::fseek(f, 4, SEEK_CUR) != 0) plain = false;
                continue;
            }
            if (type == "IDAT") break;
            if (type == "gAMA" || type == "iCCP" || type == "cHRM" || type == "sRGB") plain = false;
            else if (n < 0 || std::fseek(f, n + 4, SEEK_CUR) != 0) plain = false;
        }
        std::fclose(f);
        return plain;
    }
#endif

    // A PNG decoded straight into the pixels of a software texture, so a big sheet is never held twice
    // (the decoded picture beside its texture). Null where the renderer keeps textures elsewhere, the
    // native layout is not one libpng writes, or the file does not read: the caller decodes it the
    // ordinary way.
    SDL_Texture* decode_in_place(const std::string& path, bool& opaque) {
        opaque = false;
#ifdef KELVARO_LIBPNG
        if (!native_sheets || !direct_decoding) return nullptr;
        SDL_RendererInfo info;
        if (SDL_GetRendererInfo(r, &info) != 0 || !(info.flags & SDL_RENDERER_SOFTWARE)) return nullptr;
        const Uint32 fmt = native_format();
        png_uint_32 layout = 0;
        if (fmt == SDL_PIXELFORMAT_BGRA32) layout = PNG_FORMAT_BGRA;
        else if (fmt == SDL_PIXELFORMAT_RGBA32) layout = PNG_FORMAT_RGBA;
        else return nullptr;
        if (!stored_as_drawn(path)) return nullptr;
        png_image img{};
        img.version = PNG_IMAGE_VERSION;
        if (!png_image_begin_read_from_file(&img, path.c_str())) return nullptr;
        img.format = layout;
        SDL_Texture* t = SDL_CreateTexture(r, fmt, SDL_TEXTUREACCESS_STREAMING, static_cast<int>(img.width),
                                           static_cast<int>(img.height));
        void* pixels = nullptr;
        int pitch = 0;
        if (!t || SDL_LockTexture(t, nullptr, &pixels, &pitch) != 0 || pitch % 4 != 0) {
            if (t) SDL_DestroyTexture(t);
            png_image_free(&img);
            return nullptr;
        }
        const bool ok = png_image_finish_read(&img, nullptr, pixels, pitch, nullptr) != 0;
        if (ok) {
            opaque = true;
            for (png_uint_32 y = 0; y < img.height && opaque; ++y) {
                const auto* row = static_cast<const Uint8*>(pixels) + y * pitch;
                for (png_uint_32 x = 0; x < img.width; ++x)
                    if (row[x * 4 + 3] != 0xff) {
                        opaque = false;
                        break;
                    }
            }
        }
        SDL_UnlockTexture(t);
        png_image_free(&img);
        if (!ok) {
            SDL_DestroyTexture(t);
            opaque = false;
            return nullptr;
        }
        SDL_SetTextureBlendMode(t, SDL_BLENDMODE_BLEND);
        return t;
#else
        (void)path;
        return nullptr;
#endif
    }

    // The sheet's entry, not loaded yet when it is new.
    sheet_entry& entry(const std::string& file) { return sheets[file]; }

    // Decodes a sheet; its time counts against the frame's allowance.
    void load(const std::string& file, sheet_entry& e) {
        const Uint64 began = SDL_GetPerformanceCounter();
        decode(file, e);
        spent_ms += (SDL_GetPerformanceCounter() - began) * 1000.0 / SDL_GetPerformanceFrequency();
    }

    void decode(const std::string& file, sheet_entry& e) {
        const std::string path = asset_dir() + "/" + file;
        // A file still on its way (the browser fetches it after the menu) is looked for at the next draw.
        e.loaded = std::filesystem::exists(path);
        if (!e.loaded) return;
        if ((e.texture = decode_in_place(path, e.opaque))) {
            ++decoded;
            return;
        }
        if (SDL_Surface* s = IMG_Load(path.c_str())) {
            ++decoded;
            e.texture = upload(s, e.opaque);
            SDL_FreeSurface(s);
        }
        if (!e.texture) report("cannot load " + path + ": " + IMG_GetError());
    }

    // Frees a cached text; the one after it.
    std::list<cached_text>::iterator forget(std::list<cached_text>::iterator it) {
        if (it->e.texture) SDL_DestroyTexture(it->e.texture);
        cache[static_cast<std::size_t>(it->slot)].erase(it->text);
        return lru.erase(it);
    }

    // Lets go of the cached texts not drawn since another scene began (none after a restart of the same).
    void drop_unused_texts() {
        for (auto it = lru.begin(); it != lru.end();) it = it->used ? std::next(it) : forget(it);
    }

    // The scene being shown counts the sheet among those it drew, to load at its next start.
    void remember_drawn(const std::string& file) {
        std::vector<std::string>& drew = scene_sheets[scene];
        if (std::find(drew.begin(), drew.end(), file) == drew.end()) drew.push_back(file);
    }

    // Loads what the scene's start put off until its first frame was drawn: all of it, or under a budget
    // what the allowance leaves room for (a sheet begun may overrun it), the rest in the next frames.
    void load_pending() {
        std::size_t done = 0;
        while (done < pending.size() && (load_budget_ms <= 0 || spent_ms < load_budget_ms)) {
            const std::string& file = pending[done++];
            auto it = sheets.find(file);
            sheet_entry& e = it != sheets.end() ? it->second : entry(file);
            if (!e.loaded) load(file, e);
        }
        pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(done));
    }

    // The sheets the scene shown before this one put on its first screen, not loaded now: what comes
    // next is most likely that scene again (the menu after a run, the run again after the menu).
    // A scene announced comes before it.
    std::vector<std::string> likely_next() const {
        std::vector<std::string> out;
        const std::vector<std::string>* files = expected_name.empty() ? nullptr : &expected_sheets;
        if (!files && !previous_name.empty()) {
            auto it = first_sheets.find(previous_name);
            if (it != first_sheets.end()) files = &it->second;
        }
        if (!files) return out;
        for (const std::string& file : *files) {
            auto e = sheets.find(file);
            if (e == sheets.end() || !e->second.loaded) out.push_back(file);
        }
        return out;
    }

    // In a browser frame that has decoded nothing yet, one sheet of the likely next scene. A file that
    // is not there (its part of the build is still on its way) is passed over and not counted as failed.
    void prepare_one() {
        for (const std::string& file : likely_next()) {
            if (!std::filesystem::exists(asset_dir() + "/" + file)) continue;
            load(file, entry(file));
            return;
        }
    }

    const std::vector<TTF_Font*>& chain(int slot) {
        auto it = fonts.find(slot);
        if (it != fonts.end()) return it->second;
        if (!ttf_ready) {
            if (!TTF_WasInit() && TTF_Init() != 0) report(std::string("no fonts: ") + TTF_GetError());
            ttf_ready = true;
        }
        std::vector<TTF_Font*> list;
        const font_slot& fs = font_get(slot);
        for (const auto& file : fs.files) {
            TTF_Font* f = TTF_WasInit() ? TTF_OpenFont(file.c_str(), fs.size) : nullptr;
            if (f) {
                TTF_SetFontHinting(f, TTF_HINTING_LIGHT);
                list.push_back(f);
            } else if (!std::filesystem::exists(file)) {
                faces_coming = true;
            } else {
                report("cannot open font " + file);
            }
        }
        return fonts[slot] = list;
    }

    // The face of the chain that has the character; the first face when none has it.
    static TTF_Font* face_for(const std::vector<TTF_Font*>& fl, Uint32 cp) {
        for (TTF_Font* f : fl)
            if (TTF_GlyphIsProvided32(f, cp)) return f;
        return fl.empty() ? nullptr : fl.front();
    }

    struct layout {
        int w = 0, ascent = 0, descent = 0;
        std::vector<std::pair<TTF_Font*, Uint32>> glyphs;
        std::vector<int> pen;
    };

    layout lay_out(int slot, const std::string& text) {
        layout l;
        const auto& fl = chain(slot);
        if (fl.empty()) return l;
        int pen = 0;
        for (Uint32 cp : code_points(text)) {
            TTF_Font* f = face_for(fl, cp);
            int minx, maxx, miny, maxy, adv = 0;
            if (TTF_GlyphMetrics32(f, cp, &minx, &maxx, &miny, &maxy, &adv) != 0) adv = 0;
            l.glyphs.emplace_back(f, cp);
            l.pen.push_back(pen);
            pen += adv;
            l.ascent = std::max(l.ascent, TTF_FontAscent(f));
            l.descent = std::max(l.descent, -TTF_FontDescent(f));
        }
        if (l.glyphs.empty()) {
            l.ascent = TTF_FontAscent(fl.front());
            l.descent = -TTF_FontDescent(fl.front());
        }
        l.w = pen;
        return l;
    }

    text_entry rasterise(int slot, const std::string& text) {
        text_entry e;
        layout l = lay_out(slot, text);
        e.w = std::max(1, l.w);
        e.h = std::max(1, l.ascent + l.descent);
        SDL_Surface* out = SDL_CreateRGBSurfaceWithFormat(0, e.w, e.h, 32, SDL_PIXELFORMAT_ARGB8888);
        if (!out) return e;
        // White with no cover, so blended glyph edges stay white and only their cover varies.
        SDL_FillRect(out, nullptr, SDL_MapRGBA(out->format, 255, 255, 255, 0));
        const SDL_Color white{255, 255, 255, 255};
        for (std::size_t i = 0; i < l.glyphs.size(); ++i) {
            auto [f, cp] = l.glyphs[i];
            if (cp == ' ' || cp == 0x200C || cp == 0x200D) continue;
            SDL_Surface* g = TTF_RenderGlyph32_Blended(f, cp, white);
            if (!g) continue;
            SDL_SetSurfaceBlendMode(g, SDL_BLENDMODE_BLEND);
            SDL_Rect dst{l.pen[i], l.ascent - TTF_FontAscent(f), g->w, g->h};
            SDL_BlitSurface(g, nullptr, out, &dst);
            SDL_FreeSurface(g);
        }
        e.texture = SDL_CreateTextureFromSurface(r, out);
        SDL_FreeSurface(out);
        if (e.texture) SDL_SetTextureBlendMode(e.texture, SDL_BLENDMODE_BLEND);
        ++rasterised;
        return e;
    }

    // Under a budget, a new text waits for the next frame once this one has spent several allowances
    // (on a sheet it could not put off, or on other texts): a screen full of new captions comes over a
    // few frames instead of in one long one, and a text is never more than a frame or two late.
    bool put_off_text(int slot, const std::string& text) {
        if (load_budget_ms <= 0 || spent_ms < text_room * load_budget_ms) return false;
        if (slot < 0 || slot > font_slots) slot = 0;
        return !cache[static_cast<std::size_t>(slot)].count(text);
    }
    static constexpr double text_room = 5;

    const text_entry& cached(int slot, const std::string& text) {
        // An unknown slot draws in slot 0's face, as font_get gives it.
        if (slot < 0 || slot > font_slots) slot = 0;
        auto& by_text = cache[static_cast<std::size_t>(slot)];
        auto it = by_text.find(text);
        if (it != by_text.end()) {
            lru.splice(lru.begin(), lru, it->second);
            it->second->used = true;
            return it->second->e;
        }
        // Laying a text out (and opening its faces the first time) counts against the frame's allowance.
        const Uint64 began = SDL_GetPerformanceCounter();
        text_entry made = rasterise(slot, text);
        spent_ms += (SDL_GetPerformanceCounter() - began) * 1000.0 / SDL_GetPerformanceFrequency();
        lru.push_front({slot, text, made, true});
        by_text[text] = lru.begin();
        while (lru.size() > cache_size) forget(std::prev(lru.end()));
        return lru.front().e;
    }

    SDL_Texture* make_blob(bool ring_shape) {
        const int n = 64;
        SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, n, n, 32, SDL_PIXELFORMAT_ARGB8888);
        if (!s) return nullptr;
        auto* px = static_cast<Uint32*>(s->pixels);
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x) {
                const double dx = (x + 0.5 - n / 2.0) / (n / 2.0), dy = (y + 0.5 - n / 2.0) / (n / 2.0);
                const double d = std::sqrt(dx * dx + dy * dy);
                double a = ring_shape ? std::max(0.0, 1 - std::abs(d - 0.85) / 0.12)
                                      : std::clamp(1 - d, 0.0, 1.0);
                if (!ring_shape) a = a * a * (3 - 2 * a);
                px[y * (s->pitch / 4) + x] = SDL_MapRGBA(s->format, 255, 255, 255, Uint8(a * 255));
            }
        SDL_Texture* t = SDL_CreateTextureFromSurface(r, s);
        SDL_FreeSurface(s);
        if (t) SDL_SetTextureBlendMode(t, SDL_BLENDMODE_BLEND);
        return t;
    }
};

sdl_renderer::sdl_renderer(SDL_Renderer* r, bool to_texture, std::size_t text_cache_size, Uint32 output_format)
    : d_(new impl) {
#ifdef __GLIBC__
    // The big sheets (the fighters' and chasers' animations) come and go with scenes: above 4 MiB a
    // picture gets memory of its own that goes back to the system when freed, where glibc would otherwise
    // raise the threshold after the first free and keep later sheets in a heap that never shrinks. The
    // scratch pictures SDL makes for every turned copy stay below it and in the heap, which is not trimmed
    // under them every frame (scene changes trim it).
    mallopt(M_MMAP_THRESHOLD, 4 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 64 * 1024 * 1024);
#endif
    d_->r = r;
    d_->output_format = output_format;
    d_->to_texture = to_texture;
    d_->cache_size = std::max<std::size_t>(1, text_cache_size);
    if (to_texture) {
        d_->screen = SDL_CreateTexture(r, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, 800, 480);
        if (!d_->screen) d_->to_texture = false;
    }
    SDL_SetRenderDrawBlendMode(r, SDL_BLENDMODE_BLEND);
}

sdl_renderer::~sdl_renderer() {
    for (auto& [f, e] : d_->sheets)
        if (e.texture) SDL_DestroyTexture(e.texture);
    for (auto& c : d_->lru)
        if (c.e.texture) SDL_DestroyTexture(c.e.texture);
    for (auto& [id, t] : d_->images)
        if (t) SDL_DestroyTexture(t);
    for (auto& [slot, fl] : d_->fonts)
        for (TTF_Font* f : fl) TTF_CloseFont(f);
    if (d_->disc) SDL_DestroyTexture(d_->disc);
    if (d_->ring) SDL_DestroyTexture(d_->ring);
    if (d_->screen) SDL_DestroyTexture(d_->screen);
    delete d_;
}

void sdl_renderer::begin_frame() {
    if (d_->scene_frames > 0 && !d_->pending.empty()) d_->load_pending();
    // Ahead of a scene change only while this one has settled and its own sheets are all in.
    else if (d_->load_budget_ms > 0 && d_->spent_ms == 0 && d_->scene_frames >= 30) d_->prepare_one();
    if (d_->scene_frames == 1) d_->drop_unused_texts();
    if (d_->to_texture) SDL_SetRenderTarget(d_->r, d_->screen);
    SDL_SetRenderDrawColor(d_->r, 0, 0, 0, 255);
    SDL_RenderClear(d_->r);
}

void sdl_renderer::end_frame() {
    if (d_->scene_frames == 0) {
        // What the scene's first frame put on the screen: the sheets it asked for that are loaded or were
        // put off for room (those off the screen wait for the second frame).
        std::vector<std::string>& first = d_->first_sheets[d_->scene_name];
        first.clear();
        for (const auto& [file, e] : d_->sheets)
            if (e.drawn && (e.texture || e.put_off)) first.push_back(file);
        std::sort(first.begin(), first.end());
    }
    ++d_->scene_frames;
    if (d_->to_texture) SDL_SetRenderTarget(d_->r, nullptr);
}

void sdl_renderer::sprite(const sprite_info* info, const std::string& name, int sx, int sy, int sw, int sh,
                          double x, double y, double ox, double oy, double xscale, double yscale,
                          double angle, int colour, double alpha) {
    sheet_entry* e = info ? &d_->entry(info->file) : nullptr;
    if (e) e->drawn = true;
    const double ax = std::abs(xscale), ay = std::abs(yscale);
    // A negative scale mirrors the picture about its origin.
    const double cx = (xscale < 0 ? sw - ox : ox) * ax, cy = (yscale < 0 ? sh - oy : oy) * ay;
    SDL_FRect dst{float(x - cx), float(y - cy), float(sw * ax), float(sh * ay)};
    SDL_FPoint centre{float(cx), float(cy)};
    // Off the screen nothing is drawn, nor decoded for drawing.
    if (!on_screen(dst, -angle, centre)) return;
    if (e && !e->loaded) {
        // Under a budget, a browser frame that has decoded a sheet already leaves this one for the next
        // frame and draws nothing in its place meanwhile: no frame decodes a whole screen's sheets at once.
        if (d_->load_budget_ms > 0 && d_->spent_ms >= d_->load_budget_ms) {
            e->put_off = true;
            return;
        }
        d_->load(info->file, *e);
    }
    SDL_Texture* t = e ? e->texture : nullptr;
    if (!t) {
        // A missing picture shows as a magenta box, so it is seen at once.
        (void)name;
        SDL_SetRenderDrawColor(d_->r, 255, 0, 255, Uint8(std::clamp(alpha, 0.0, 1.0) * 255));
        SDL_RenderFillRectF(d_->r, &dst);
        return;
    }
    SDL_Rect src{sx, sy, sw, sh};
    int flip = (xscale < 0 ? SDL_FLIP_HORIZONTAL : 0) | (yscale < 0 ? SDL_FLIP_VERTICAL : 0);
    set_colour(t, colour, alpha);
    // An opaque picture drawn unturned at full opacity is a plain copy.
    const bool blend = !(e->opaque && alpha >= 1 && std::fmod(angle, 360.0) == 0);
    if (blend != e->blending) {
        SDL_SetTextureBlendMode(t, blend ? SDL_BLENDMODE_BLEND : SDL_BLENDMODE_NONE);
        e->blending = blend;
    }
    if (angle == 0 && flip == 0) SDL_RenderCopyF(d_->r, t, &src, &dst);
    else SDL_RenderCopyExF(d_->r, t, &src, &dst, -angle, &centre, static_cast<SDL_RendererFlip>(flip));
}

void sdl_renderer::rectangle(double x1, double y1, double x2, double y2, int colour, double alpha) {
    SDL_SetRenderDrawColor(d_->r, colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF,
                           Uint8(std::clamp(alpha, 0.0, 1.0) * 255 + 0.5));
    SDL_FRect rc{float(std::min(x1, x2)), float(std::min(y1, y2)), float(std::abs(x2 - x1)),
                 float(std::abs(y2 - y1))};
    SDL_RenderFillRectF(d_->r, &rc);
}

void sdl_renderer::text(int slot, double x, double y, const std::string& text, int halign, int valign,
                        double xscale, double yscale, double angle, int colour, double alpha) {
    if (d_->put_off_text(slot, text)) return;
    const text_entry& e = d_->cached(slot, text);
    if (!e.texture) return;
    const double w = e.w * std::abs(xscale), h = e.h * std::abs(yscale);
    const double cx = std::clamp(halign, 0, 2) * w / 2, cy = std::clamp(valign, 0, 2) * h / 2;
    SDL_FRect dst{float(x - cx), float(y - cy), float(w), float(h)};
    SDL_FPoint centre{float(cx), float(cy)};
    if (!on_screen(dst, -angle, centre)) return;
    set_colour(e.texture, colour, alpha);
    SDL_RenderCopyExF(d_->r, e.texture, nullptr, &dst, -angle, &centre, SDL_FLIP_NONE);
}

double sdl_renderer::text_width(int slot, const std::string& text) { return d_->lay_out(slot, text).w; }

double sdl_renderer::text_height(int slot, const std::string& text) {
    auto l = d_->lay_out(slot, text);
    return l.ascent + l.descent;
}

SDL_Surface* sdl_renderer::read_screen() {
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, 800, 480, 32, SDL_PIXELFORMAT_ARGB8888);
    if (!s) return nullptr;
    SDL_Texture* old = SDL_GetRenderTarget(d_->r);
    if (d_->to_texture) SDL_SetRenderTarget(d_->r, d_->screen);
    SDL_Rect all{0, 0, 800, 480};
    if (SDL_RenderReadPixels(d_->r, &all, SDL_PIXELFORMAT_ARGB8888, s->pixels, s->pitch) != 0)
        SDL_FillRect(s, nullptr, SDL_MapRGBA(s->format, 0, 0, 0, 255));
    if (d_->to_texture) SDL_SetRenderTarget(d_->r, old);
    return s;
}

image_id sdl_renderer::capture() {
    SDL_Surface* s = read_screen();
    SDL_Texture* t = s ? SDL_CreateTextureFromSurface(d_->r, s) : nullptr;
    if (s) SDL_FreeSurface(s);
    if (t) SDL_SetTextureBlendMode(t, SDL_BLENDMODE_BLEND);
    const image_id id = ++d_->next_image;
    d_->images[id] = t;
    return id;
}

void sdl_renderer::image(image_id image, double x, double y, double xscale, double yscale, double alpha) {
    auto it = d_->images.find(image);
    if (it == d_->images.end() || !it->second) return;
    SDL_FRect dst{float(x), float(y), float(800 * xscale), float(480 * yscale)};
    set_colour(it->second, 0xffffff, alpha);
    SDL_RenderCopyF(d_->r, it->second, nullptr, &dst);
}

void sdl_renderer::release(image_id image) {
    auto it = d_->images.find(image);
    if (it == d_->images.end()) return;
    if (it->second) SDL_DestroyTexture(it->second);
    d_->images.erase(it);
}

void sdl_renderer::blob(int kind, double x, double y, double radius, int colour, double alpha) {
    SDL_Texture*& t = kind == 1 ? d_->ring : d_->disc;
    if (!t) t = d_->make_blob(kind == 1);
    if (!t) return;
    SDL_FRect dst{float(x - radius), float(y - radius), float(2 * radius), float(2 * radius)};
    set_colour(t, colour, alpha);
    SDL_RenderCopyF(d_->r, t, nullptr, &dst);
}

SDL_Texture* sdl_renderer::screen_texture() const { return d_->screen; }

bool sdl_renderer::save_png(const std::string& path) {
    SDL_Surface* s = read_screen();
    if (!s) return false;
    const bool ok = IMG_SavePNG(s, path.c_str()) == 0;
    SDL_FreeSurface(s);
    return ok;
}

void sdl_renderer::scene_built(const std::string& scene, const std::vector<const sprite_info*>& sheets) {
    auto& d = *d_;
    if (d.faces_coming) {
        d.faces_coming = false;
        for (auto& [slot, fl] : d.fonts)
            for (TTF_Font* f : fl) TTF_CloseFont(f);
        d.fonts.clear();
    }
    // The menu restarted on another page, or the run in its next arena, is told apart by its entities'
    // sheets: each such form of a scene remembers what it drew.
    std::vector<std::string> shown;
    for (const sprite_info* s : sheets)
        if (s) shown.push_back(s->file);
    std::sort(shown.begin(), shown.end());
    shown.erase(std::unique(shown.begin(), shown.end()), shown.end());
    std::string key = scene;
    for (const std::string& f : shown) key += '\n' + f;
    // Another scene (not the same one restarted) keeps of the cached texts those its first frame draws.
    if (d.scene.substr(0, d.scene.find('\n')) != scene) {
        for (auto& c : d.lru) c.used = false;
    }
    if (!d.scene.empty())
        for (const auto& [file, e] : d.sheets)
            if (e.drawn) d.remember_drawn(file);
    d.scene = key;
    std::vector<std::string> wanted = d.scene_sheets[key];
    wanted.insert(wanted.end(), shown.begin(), shown.end());
    const bool another = scene != d.scene_name;
    if (another) {
        if (!d.scene_name.empty()) d.previous_name = d.scene_name;
        d.scene_name = scene;
    }
    // Under a budget, what was prepared stays: for this scene as it comes (not as it restarts: the run's
    // next arena shows other sheets), for the one likely to follow it, and for the one announced until
    // it is built.
    if (d.load_budget_ms > 0) {
        const std::vector<std::string> none;
        for (const std::string& name : {another ? scene : std::string(), d.previous_name}) {
            auto first = d.first_sheets.find(name);
            for (const std::string& file : first == d.first_sheets.end() ? none : first->second) {
                auto it = d.sheets.find(file);
                if (it != d.sheets.end() && it->second.loaded) wanted.push_back(file);
            }
        }
        for (const std::string& file : d.expected_sheets) {
            auto it = d.sheets.find(file);
            if (it != d.sheets.end() && it->second.loaded) wanted.push_back(file);
        }
    }
    if (scene == d.expected_name) {
        d.expected_name.clear();
        d.expected_sheets.clear();
    }
    for (auto it = d.sheets.begin(); it != d.sheets.end();) {
        if (std::find(wanted.begin(), wanted.end(), it->first) == wanted.end()) {
            if (it->second.texture) SDL_DestroyTexture(it->second.texture);
            it = d.sheets.erase(it);
        } else {
            it->second.drawn = false;
            it->second.put_off = false;
            ++it;
        }
    }
#ifdef __GLIBC__
    // The sheets let go leave holes in the heap: they go back to the system before the new ones come.
    malloc_trim(0);
#endif
    // The first frame decodes only what it shows; the rest follows before the second.
    d.pending = wanted;
    d.scene_frames = 0;
}

void sdl_renderer::let_go(const std::vector<const sprite_info*>& sheets) {
    auto& d = *d_;
    bool freed = false;
    for (const sprite_info* s : sheets) {
        if (!s) continue;
        d.pending.erase(std::remove(d.pending.begin(), d.pending.end(), s->file), d.pending.end());
        auto it = d.sheets.find(s->file);
        if (it == d.sheets.end()) continue;
        if (it->second.drawn) d.remember_drawn(s->file);
        if (it->second.texture) {
            SDL_DestroyTexture(it->second.texture);
            freed = true;
        }
        d.sheets.erase(it);
    }
#ifdef __GLIBC__
    if (freed) malloc_trim(0);
#endif
}

void sdl_renderer::preload(const std::vector<const sprite_info*>& sheets) {
    for (const sprite_info* s : sheets) {
        if (!s) continue;
        sheet_entry& e = d_->entry(s->file);
        if (!e.loaded) d_->load(s->file, e);
    }
}

void sdl_renderer::expect(const std::string& scene, const std::vector<const sprite_info*>& sheets) {
    d_->expected_name = scene;
    d_->expected_sheets.clear();
    for (const sprite_info* s : sheets)
        if (s) d_->expected_sheets.push_back(s->file);
}

std::size_t sdl_renderer::sheets_decoded() const { return d_->decoded; }

std::size_t sdl_renderer::texts_rasterised() const { return d_->rasterised; }
std::size_t sdl_renderer::texts_cached() const { return d_->lru.size(); }
std::size_t sdl_renderer::images_held() const { return d_->images.size(); }

texture_stats sdl_renderer::textures() const {
    texture_stats st;
    auto add = [&st](SDL_Texture* t) {
        int w = 0, h = 0;
        if (!t || SDL_QueryTexture(t, nullptr, nullptr, &w, &h) != 0) return;
        ++st.count;
        st.bytes += std::size_t(w) * std::size_t(h) * 4;
    };
    for (const auto& [f, e] : d_->sheets) add(e.texture);
    for (const auto& c : d_->lru) add(c.e.texture);
    for (const auto& [id, t] : d_->images) {
        add(t);
        if (t) ++st.images;
    }
    add(d_->disc);
    add(d_->ring);
    add(d_->screen);
    return st;
}
SDL_Renderer* sdl_renderer::sdl() const { return d_->r; }

void sdl_renderer::set_native_sheets(bool on) { d_->native_sheets = on; }
void sdl_renderer::set_direct_decoding(bool on) { d_->direct_decoding = on; }
void sdl_renderer::set_load_budget(double ms) { d_->load_budget_ms = std::max(0.0, ms); }
void sdl_renderer::new_allowance() { d_->spent_ms = 0; }

}  // namespace eng
