// SDL2 drawing: sheets from the built sheets (sheet_cache, decoded by sheet_decoder), texts laid out and
// cached by text_cache, captures of the screen and the particles' discs and rings.
#include "platform/sdl/sdl_renderer.h"

#include <SDL2/SDL_image.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

#include "engine/game.h"
#include "platform/sdl/load_allowance.h"
#include "platform/sdl/sheet_cache.h"
#include "platform/sdl/sheet_decoder.h"
#include "platform/sdl/text_cache.h"

namespace eng {
namespace {

// The colour is packed with red in the lowest byte: 0xFF8000 gives red 0, green 128, blue 255.
// Alpha is clamped, then rounded, so 0.5 becomes 128. Both settings stay on the texture after the
// copy, so each draw of a shared sheet, text, capture or blob has to set them again.
void set_colour(SDL_Texture* t, int colour, double alpha) {
    SDL_SetTextureColorMod(t, colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF);
    SDL_SetTextureAlphaMod(t, static_cast<Uint8>(std::clamp(alpha, 0.0, 1.0) * 255 + 0.5));
}

// False when the rectangle, turned as SDL turns it (`angle` degrees clockwise on the screen) about `centre`
// (relative to its corner), lies wholly off the screen: such a copy is skipped, since turning a big
// picture costs as much off screen as on.
bool on_screen(const SDL_FRect& r, double angle, SDL_FPoint centre) {
    double x0 = r.x, y0 = r.y, x1 = r.x + r.w, y1 = r.y + r.h;
    // Whole turns leave the corners where they are, so only other angles pay for the trigonometry.
    if (std::fmod(angle, 360.0) != 0) {
        const double a = angle * M_PI / 180, c = std::cos(a), s = std::sin(a);
        const double px = r.x + centre.x, py = r.y + centre.y;
        // An inside-out box, so that the first corner sets all four bounds.
        x0 = y0 = 1e300;
        x1 = y1 = -1e300;
        for (const auto& [qx, qy] : {std::pair{r.x, r.y}, {r.x + r.w, r.y}, {r.x, r.y + r.h}, {r.x + r.w, r.y + r.h}}) {
            const double dx = qx - px, dy = qy - py;
            // With y pointing down this formula turns clockwise as seen. A 100×10 rectangle at
            // (50, -20) turned 90 degrees about its corner spans x 40 to 50 and y -20 to 80:
            // wholly above the screen before the turn, partly on it after.
            const double rx = px + dx * c - dy * s, ry = py + dx * s + dy * c;
            x0 = std::min(x0, rx), x1 = std::max(x1, rx), y0 = std::min(y0, ry), y1 = std::max(y1, ry);
        }
    }
    // The test is on the upright box around the turned corners, so it may keep a slanted rectangle
    // that only comes near a screen corner, but it doesn't drop a visible one. Merely touching an
    // edge counts as off.
    return x1 > 0 && y1 > 0 && x0 < screen_w && y0 < screen_h;
}

}  // namespace

// Members are constructed in the order they are declared, so report, allowance and decoder have to
// stay above sheets and texts, whose constructors take them.
struct sdl_renderer::impl {
    impl(SDL_Renderer* renderer, std::size_t text_cache_size)
        : r(renderer), sheets(decoder, allowance, report), texts(renderer, text_cache_size, allowance, report) {
        decoder.r = renderer;
    }

    SDL_Renderer* r = nullptr;
    bool to_texture = false;
    SDL_Texture* screen = nullptr;
    reporter report;
    load_allowance allowance;
    sheet_decoder decoder;
    sheet_cache sheets;
    text_cache texts;

    // A capture that failed keeps its id here with a null texture; whoever walks the map has to
    // check for that.
    std::map<image_id, SDL_Texture*> images;
    std::set<image_id> bottom_first;  // captures copied on the GPU, their rows bottom first
    // Raised before use, so the first id is 1 and 0 is not handed out.
    image_id next_image = 0;
    screen_copier copy_screen;
    SDL_Texture* disc = nullptr;
    SDL_Texture* ring = nullptr;
    bool missing_boxes = true;
    // Starts true because the constructor clears the screen itself; begin_frame sets it false to
    // ask for the next clear.
    bool cleared = true;  // the frame being drawn has cleared the screen

    // The frame's clear, as it first asks for something to be drawn (on the screen or not).
    void clear() {
        // Each drawing method calls this before anything else. A draw placed ahead of it would be
        // wiped by the first one that does call it.
        if (cleared) return;
        cleared = true;
        SDL_SetRenderDrawColor(r, 0, 0, 0, 255);
        SDL_RenderClear(r);
    }

    // Makes a white picture whose shape is only in its alpha, so set_colour can tint one texture
    // to whatever colour a particle needs. Returns null on failure.
    SDL_Texture* make_blob(bool ring_shape) {
        const int n = 64;
        SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, n, n, 32, SDL_PIXELFORMAT_ARGB8888);
        if (!s) return nullptr;
        auto* px = static_cast<Uint32*>(s->pixels);
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x) {
                // Pixel centres are mapped to -1..1 across the square: column 0 gives -0.984 and
                // column 63 gives 0.984. The distance d is then 1 at the inscribed circle and
                // larger in the corners.
                const double dx = (x + 0.5 - n / 2.0) / (n / 2.0), dy = (y + 0.5 - n / 2.0) / (n / 2.0);
                const double d = std::sqrt(dx * dx + dy * dy);
                // The ring is fullest at d = 0.85 and fades to nothing at 0.73 and 0.97, so it
                // stays inside the square. The disc falls from 1 at the centre to 0 at the rim.
                double a = ring_shape ? std::max(0.0, 1 - std::abs(d - 0.85) / 0.12)
                                      : std::clamp(1 - d, 0.0, 1.0);
                // Smooths the disc's fall at both ends: 0.5 stays 0.5, while 0.25 drops to about
                // 0.16.
                if (!ring_shape) a = a * a * (3 - 2 * a);
                // The pitch is in bytes and a pixel takes four, hence the division to step by rows
                // of Uint32.
                px[y * (s->pitch / 4) + x] = SDL_MapRGBA(s->format, 255, 255, 255, Uint8(a * 255));
            }
        SDL_Texture* t = SDL_CreateTextureFromSurface(r, s);
        SDL_FreeSurface(s);
        if (t) SDL_SetTextureBlendMode(t, SDL_BLENDMODE_BLEND);
        return t;
    }
};

sdl_renderer::sdl_renderer(SDL_Renderer* r, bool to_texture, std::size_t text_cache_size, Uint32 output_format)
    : d_(new impl(r, text_cache_size)) {
    d_->decoder.output_format = output_format;
    d_->to_texture = to_texture;
    if (to_texture) {
        d_->screen = SDL_CreateTexture(r, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, screen_w, screen_h);
        // Without a target texture the renderer carries on by drawing straight into the output;
        // later code tests to_texture, so it has to be turned off here.
        if (!d_->screen) d_->to_texture = false;
    }
    // Black until a frame first draws.
    if (d_->to_texture) SDL_SetRenderTarget(r, d_->screen);
    SDL_SetRenderDrawColor(r, 0, 0, 0, 255);
    SDL_RenderClear(r);
    if (d_->to_texture) SDL_SetRenderTarget(r, nullptr);
    d_->decoder.screen = d_->screen;
    // This mode governs filled rectangles, not textures; without it the alpha of rectangle() and
    // of the missing-picture boxes would be ignored.
    SDL_SetRenderDrawBlendMode(r, SDL_BLENDMODE_BLEND);
}

// The SDL_Renderer itself is not destroyed here. It has to outlive this object, because destroying
// an SDL renderer also frees its textures.
sdl_renderer::~sdl_renderer() {
    for (auto& [id, t] : d_->images)
        if (t) SDL_DestroyTexture(t);
    if (d_->disc) SDL_DestroyTexture(d_->disc);
    if (d_->ring) SDL_DestroyTexture(d_->ring);
    if (d_->screen) SDL_DestroyTexture(d_->screen);
    delete d_;
}

void sdl_renderer::begin_frame() {
    d_->sheets.begin_frame();
    // This is how a new scene keeps only the texts its first frame drew: scene_built marks the
    // change through scene_changed, and the rest are dropped here.
    if (d_->sheets.scene_frames() == 1) d_->texts.drop_unused();
    if (d_->to_texture) SDL_SetRenderTarget(d_->r, d_->screen);
    // Only asks for the clear; the first drawing call of the frame performs it.
    d_->cleared = false;
}

void sdl_renderer::end_frame() {
    d_->sheets.end_frame();
    // Back to the renderer's own output, so that the finished screen texture can be copied to the
    // window.
    if (d_->to_texture) SDL_SetRenderTarget(d_->r, nullptr);
}

void sdl_renderer::sprite(const sprite_info* info, const std::string& name, int sx, int sy, int sw, int sh,
                          double x, double y, double ox, double oy, double xscale, double yscale,
                          double angle, int colour, double alpha) {
    d_->clear();
    sheet_entry* e = info ? &d_->sheets.entry(info->file) : nullptr;
    // Marked before the off-screen test, so a sheet counts as drawn even when its sprite lies
    // outside the screen.
    if (e) e->drawn = true;
    const double ax = std::abs(xscale), ay = std::abs(yscale);
    // A negative scale mirrors the picture about its origin.
    const double cx = (xscale < 0 ? sw - ox : ox) * ax, cy = (yscale < 0 ? sh - oy : oy) * ay;
    SDL_FRect dst{float(x - cx), float(y - cy), float(sw * ax), float(sh * ay)};
    SDL_FPoint centre{float(cx), float(cy)};
    // Off the screen nothing is drawn, nor decoded for drawing.
    if (!on_screen(dst, -angle, centre)) return;
    // A sheet that is not ready yet is skipped for this frame without being reported as missing.
    if (e && !d_->sheets.ready(info->file, *e)) return;
    SDL_Texture* t = e ? e->texture : nullptr;
    if (!t) {
        // (An unknown name was said by the sprite table already.)
        if (info) d_->report("missing picture " + name + " (" + info->file + ")");
        if (!d_->missing_boxes) return;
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
    d_->clear();
    SDL_SetRenderDrawColor(d_->r, colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF,
                           Uint8(std::clamp(alpha, 0.0, 1.0) * 255 + 0.5));
    // The corners may come in either order; from x 10 to 3 gives a rectangle 7 wide starting at 3.
    SDL_FRect rc{float(std::min(x1, x2)), float(std::min(y1, y2)), float(std::abs(x2 - x1)),
                 float(std::abs(y2 - y1))};
    SDL_RenderFillRectF(d_->r, &rc);
}

void sdl_renderer::text(int slot, double x, double y, const std::string& text, int halign, int valign,
                        double xscale, double yscale, double angle, int colour, double alpha) {
    d_->clear();
    // A text the cache puts off is left out of this frame.
    if (d_->texts.put_off(slot, text)) return;
    const text_entry& e = d_->texts.cached(slot, text);
    if (!e.texture) return;
    const double w = e.w * std::abs(xscale), h = e.h * std::abs(yscale);
    // Alignment 0, 1 or 2 puts the origin at the start, middle or end: a text 120 wide with halign
    // 1 starts 60 left of x. Other values are clamped into that range. The origin is also the
    // point the text turns about.
    const double cx = std::clamp(halign, 0, 2) * w / 2, cy = std::clamp(valign, 0, 2) * h / 2;
    SDL_FRect dst{float(x - cx), float(y - cy), float(w), float(h)};
    SDL_FPoint centre{float(cx), float(cy)};
    if (!on_screen(dst, -angle, centre)) return;
    set_colour(e.texture, colour, alpha);
    SDL_RenderCopyExF(d_->r, e.texture, nullptr, &dst, -angle, &centre, SDL_FLIP_NONE);
}

double sdl_renderer::text_width(int slot, const std::string& text) { return d_->texts.lay_out(slot, text).w; }

// Fills the cache with the same entry text() looks up, so the later draw finds it made.
void sdl_renderer::text_ahead(int slot, const std::string& text) { d_->texts.cached(slot, text); }

double sdl_renderer::text_height(int slot, const std::string& text) {
    auto l = d_->texts.lay_out(slot, text);
    return l.ascent + l.descent;
}

SDL_Surface* sdl_renderer::read_screen() {
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, screen_w, screen_h, 32, SDL_PIXELFORMAT_ARGB8888);
    if (!s) return nullptr;
    // The current target is remembered and put back, so this works both in the middle of a frame
    // and between frames.
    SDL_Texture* old = SDL_GetRenderTarget(d_->r);
    if (d_->to_texture) SDL_SetRenderTarget(d_->r, d_->screen);
    SDL_Rect all{0, 0, screen_w, screen_h};
    // If the pixels cannot be read the caller gets an opaque black picture rather than undefined
    // contents.
    if (SDL_RenderReadPixels(d_->r, &all, SDL_PIXELFORMAT_ARGB8888, s->pixels, s->pitch) != 0)
        SDL_FillRect(s, nullptr, SDL_MapRGBA(s->format, 0, 0, 0, 255));
    if (d_->to_texture) SDL_SetRenderTarget(d_->r, old);
    return s;
}

image_id sdl_renderer::capture() {
    SDL_Texture* t = nullptr;
    bool bottom_first = false;
    // The copier takes the renderer's own output, so it is used only when the frame is drawn there
    // and no other target is set. In the other cases, or when it returns null, the pixels are read
    // back below.
    if (d_->copy_screen && !d_->to_texture && !SDL_GetRenderTarget(d_->r)) {
        // What is queued is drawn first, as a read back would.
        SDL_RenderFlush(d_->r);
        t = d_->copy_screen(d_->r);
        bottom_first = t != nullptr;
    }
    if (!t) {
        SDL_Surface* s = read_screen();
        t = s ? SDL_CreateTextureFromSurface(d_->r, s) : nullptr;
        if (s) SDL_FreeSurface(s);
    }
    // Needed for image() to fade a capture by its alpha.
    if (t) SDL_SetTextureBlendMode(t, SDL_BLENDMODE_BLEND);
    const image_id id = ++d_->next_image;
    d_->images[id] = t;
    if (bottom_first) d_->bottom_first.insert(id);
    return id;
}

void sdl_renderer::image(image_id image, double x, double y, double xscale, double yscale, double alpha) {
    d_->clear();
    auto it = d_->images.find(image);
    if (it == d_->images.end() || !it->second) return;
    // The size comes from the screen, not from the texture, so a scale of 0.5 gives 400×240
    // whatever the copier returned.
    SDL_FRect dst{float(x), float(y), float(screen_w * xscale), float(screen_h * yscale)};
    // White leaves the captured colours as they are.
    set_colour(it->second, 0xffffff, alpha);
    if (d_->bottom_first.count(image))
        SDL_RenderCopyExF(d_->r, it->second, nullptr, &dst, 0, nullptr, SDL_FLIP_VERTICAL);
    else
        SDL_RenderCopyF(d_->r, it->second, nullptr, &dst);
}

void sdl_renderer::release(image_id image) {
    auto it = d_->images.find(image);
    // An unknown or already released id is ignored.
    if (it == d_->images.end()) return;
    if (it->second) SDL_DestroyTexture(it->second);
    d_->images.erase(it);
    d_->bottom_first.erase(image);
}

void sdl_renderer::blob(int kind, double x, double y, double radius, int colour, double alpha) {
    d_->clear();
    // A reference to the member, so the texture made at the first blob of its kind is kept for
    // later ones. If making it fails the member stays null and the next blob tries again.
    SDL_Texture*& t = kind == 1 ? d_->ring : d_->disc;
    if (!t) t = d_->make_blob(kind == 1);
    if (!t) return;
    // The radius is that of the whole square, so a ring of radius 20 is 40 wide and brightest 17
    // from its centre.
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
    d_->texts.reopen_waiting_faces();
    // Another scene (not the same one restarted) keeps of the cached texts those its first frame draws.
    if (d_->sheets.scene_built(scene, sheets)) d_->texts.scene_changed();
}

void sdl_renderer::let_go(const std::vector<const sprite_info*>& sheets) { d_->sheets.let_go(sheets); }

void sdl_renderer::preload(const std::vector<const sprite_info*>& sheets) { d_->sheets.preload(sheets); }
bool sdl_renderer::decode_ahead(const std::vector<const sprite_info*>& sheets) { return d_->sheets.decode_ahead(sheets); }

void sdl_renderer::expect(const std::string& scene, const std::vector<const sprite_info*>& sheets) {
    d_->sheets.expect(scene, sheets);
}

std::size_t sdl_renderer::sheets_decoded() const { return d_->sheets.decoded(); }

std::size_t sdl_renderer::texts_rasterised() const { return d_->texts.rasterised(); }
std::size_t sdl_renderer::texts_cached() const { return d_->texts.size(); }
std::size_t sdl_renderer::images_held() const { return d_->images.size(); }

texture_stats sdl_renderer::textures() const {
    texture_stats st;
    auto add = [&st](SDL_Texture* t) {
        int w = 0, h = 0;
        if (!t || SDL_QueryTexture(t, nullptr, nullptr, &w, &h) != 0) return;
        ++st.count;
        // Counted at four bytes a pixel whatever the texture's format; the 800×480 screen target
        // adds 1,536,000.
        st.bytes += std::size_t(w) * std::size_t(h) * 4;
    };
    d_->sheets.each_texture(add);
    d_->texts.each_texture(add);
    for (const auto& [id, t] : d_->images) {
        add(t);
        // Failed captures are left out here, though images_held() counts them.
        if (t) ++st.images;
    }
    add(d_->disc);
    add(d_->ring);
    add(d_->screen);
    return st;
}
SDL_Renderer* sdl_renderer::sdl() const { return d_->r; }

void sdl_renderer::set_native_sheets(bool on) { d_->decoder.native_sheets = on; }
void sdl_renderer::set_direct_decoding(bool on) { d_->decoder.direct_decoding = on; }
void sdl_renderer::set_outside_decoder(outside_decoder* d) { d_->decoder.outside = d; }
// An empty function turns copying off, and captures go back to reading the pixels.
void sdl_renderer::set_screen_copier(screen_copier copy) { d_->copy_screen = std::move(copy); }
void sdl_renderer::set_load_budget(double ms) { d_->allowance.budget_ms = std::max(0.0, ms); }
// Only the time spent is reset; the budget stays as set.
void sdl_renderer::new_allowance() { d_->allowance.spent_ms = 0; }
void sdl_renderer::set_missing_boxes(bool on) { d_->missing_boxes = on; }

}  // namespace eng
