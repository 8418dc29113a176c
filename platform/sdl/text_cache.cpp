// Texts laid out from the font chains and rasterised into a cache.
#include "platform/sdl/text_cache.h"

#include <algorithm>
#include <filesystem>

#include "text/utf8.h"

namespace eng {
namespace {

// The face of the chain that has the character; the first face when none has it.
TTF_Font* face_for(const std::vector<TTF_Font*>& fl, Uint32 cp) {
    // Faces are tried in the order the slot lists its files, so an earlier one wins when two have
    // the character.
    for (TTF_Font* f : fl)
        if (TTF_GlyphIsProvided32(f, cp)) return f;
    return fl.empty() ? nullptr : fl.front();
}

// An unknown slot draws in slot 0's face, as font_get gives it.
std::size_t slot_index(int slot) { return static_cast<std::size_t>(slot < 0 || slot > font_slots ? 0 : slot); }

}  // namespace

// The size is at least 1 because cached() trims the list after adding a text and then returns its
// front: at 0 the trim would free the text just made.
text_cache::text_cache(SDL_Renderer* r, std::size_t size, load_allowance& allowance, reporter& report)
    : r_(r), size_(std::max<std::size_t>(1, size)), allowance_(allowance), report_(report) {}

// The renderer must still exist here, since SDL_DestroyRenderer frees the textures made from it.
text_cache::~text_cache() {
    for (auto& c : lru_)
        if (c.e.texture) SDL_DestroyTexture(c.e.texture);
    close_faces();
}

void text_cache::close_faces() {
    for (auto& [slot, fl] : fonts_)
        for (TTF_Font* f : fl) TTF_CloseFont(f);
    fonts_.clear();
}

// Closes every chain, not only the incomplete ones. The next chain() call for a slot opens its
// files again and sets the flag anew if one is still absent.
void text_cache::reopen_waiting_faces() {
    if (!faces_coming_) return;
    faces_coming_ = false;
    close_faces();
}

const std::vector<TTF_Font*>& text_cache::chain(int slot) {
    auto it = fonts_.find(slot);
    if (it != fonts_.end()) return it->second;
    // Marked ready even when TTF_Init fails, so that failure is reported once and not for each
    // slot.
    if (!ttf_ready_) {
        if (!TTF_WasInit() && TTF_Init() != 0) report_(std::string("no fonts: ") + TTF_GetError());
        ttf_ready_ = true;
    }
    std::vector<TTF_Font*> list;
    const font_slot& fs = font_get(slot);
    for (const auto& file : fs.files) {
        TTF_Font* f = TTF_WasInit() ? TTF_OpenFont(file.c_str(), fs.size) : nullptr;
        if (f) {
            TTF_SetFontHinting(f, TTF_HINTING_LIGHT);
            list.push_back(f);
        } else if (!std::filesystem::exists(file)) {
            faces_coming_ = true;
        } else {
            report_("cannot open font " + file);
        }
    }
    // An empty or partial chain is kept too, so its files are not tried again for each text, only
    // after close_faces().
    return fonts_[slot] = list;
}

// Each glyph's pen is the sum of the advances before it: advances of 10, 12 and 8 give pens 0, 10
// and 22 and a width of 30.
text_cache::layout text_cache::lay_out(int slot, const std::string& text) {
    layout l;
    const auto& fl = chain(slot);
    if (fl.empty()) return l;
    int pen = 0;
    for (const char32_t cp : utf8_to_codepoints(text)) {
        TTF_Font* f = face_for(fl, cp);
        int minx, maxx, miny, maxy, adv = 0;
        if (TTF_GlyphMetrics32(f, cp, &minx, &maxx, &miny, &maxy, &adv) != 0) adv = 0;
        l.glyphs.emplace_back(f, cp);
        l.pen.push_back(pen);
        pen += adv;
        l.ascent = std::max(l.ascent, TTF_FontAscent(f));
        l.descent = std::max(l.descent, -TTF_FontDescent(f));
    }
    // An empty text still gets the first face's line height.
    if (l.glyphs.empty()) {
        l.ascent = TTF_FontAscent(fl.front());
        l.descent = -TTF_FontDescent(fl.front());
    }
    l.w = pen;
    return l;
}

text_entry text_cache::rasterise(int slot, const std::string& text) {
    text_entry e;
    layout l = lay_out(slot, text);
    // With no face or no text the width is 0; one pixel keeps the surface and texture valid.
    e.w = std::max(1, l.w);
    e.h = std::max(1, l.ascent + l.descent);
    SDL_Surface* out = SDL_CreateRGBSurfaceWithFormat(0, e.w, e.h, 32, SDL_PIXELFORMAT_ARGB8888);
    if (!out) return e;
    // White with no cover, so blended glyph edges stay white and only their cover varies.
    SDL_FillRect(out, nullptr, SDL_MapRGBA(out->format, 255, 255, 255, 0));
    const SDL_Color white{255, 255, 255, 255};
    for (std::size_t i = 0; i < l.glyphs.size(); ++i) {
        auto [f, cp] = l.glyphs[i];
        // These put no ink down; their advance is already in the pens that follow.
        if (cp == ' ' || cp == 0x200C || cp == 0x200D) continue;
        SDL_Surface* g = TTF_RenderGlyph32_Blended(f, cp, white);
        if (!g) continue;
        SDL_SetSurfaceBlendMode(g, SDL_BLENDMODE_BLEND);
        // Glyphs of different faces share a baseline: with a line ascent of 24, a face of ascent
        // 20 starts 4 pixels down.
        SDL_Rect dst{l.pen[i], l.ascent - TTF_FontAscent(f), g->w, g->h};
        SDL_BlitSurface(g, nullptr, out, &dst);
        SDL_FreeSurface(g);
    }
    e.texture = SDL_CreateTextureFromSurface(r_, out);
    SDL_FreeSurface(out);
    if (e.texture) SDL_SetTextureBlendMode(e.texture, SDL_BLENDMODE_BLEND);
    ++rasterised_;
    return e;
}

// Frees a cached text; the one after it.
std::list<text_cache::cached_text>::iterator text_cache::forget(std::list<cached_text>::iterator it) {
    if (it->e.texture) SDL_DestroyTexture(it->e.texture);
    // The key is read from the list node, so the map entry goes before the node does.
    cache_[static_cast<std::size_t>(it->slot)].erase(it->text);
    return lru_.erase(it);
}

// Frees what cached() has not returned since scene_changed(); called straight after it, this would
// empty the cache.
void text_cache::drop_unused() {
    for (auto it = lru_.begin(); it != lru_.end();) it = it->used ? std::next(it) : forget(it);
}

void text_cache::scene_changed() {
    for (auto& c : lru_) c.used = false;
}

bool text_cache::put_off(int slot, const std::string& text) const {
    constexpr double text_room = 5;
    if (!allowance_.spent(text_room)) return false;
    return !cache_[slot_index(slot)].count(text);
}

// The reference points into a list node and holds until that text is forgotten, which a later call
// may do.
const text_entry& text_cache::cached(int slot, const std::string& text) {
    slot = static_cast<int>(slot_index(slot));
    auto& by_text = cache_[static_cast<std::size_t>(slot)];
    auto it = by_text.find(text);
    if (it != by_text.end()) {
        // Splicing moves the node without copying it, so the iterators kept in the map stay valid.
        lru_.splice(lru_.begin(), lru_, it->second);
        it->second->used = true;
        return it->second->e;
    }
    // Laying a text out (and opening its faces the first time) counts against the frame's allowance.
    text_entry made;
    allowance_.count([&] { made = rasterise(slot, text); });
    lru_.push_front({slot, text, made, true});
    by_text[text] = lru_.begin();
    while (lru_.size() > size_) forget(std::prev(lru_.end()));
    return lru_.front().e;
}

}  // namespace eng
