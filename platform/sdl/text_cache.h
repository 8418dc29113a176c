// Texts laid out glyph by glyph from a slot's chain of faces (the first face that has a character draws
// it, so nothing is shaped or reordered: the game hands over presentation forms in drawing order), and
// the rasterised texts kept white, tinted when drawn, most recently used first.
#pragma once
#include <SDL2/SDL.h>
#include <SDL2/SDL_ttf.h>

#include <array>
#include <cstddef>
#include <list>
#include <map>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/gfx.h"
#include "platform/sdl/load_allowance.h"

namespace eng {

struct text_entry {
    SDL_Texture* texture = nullptr;
    int w = 0, h = 0;
};

class text_cache {
public:
    // Keeps up to `size` rasterised texts (at least one).
    text_cache(SDL_Renderer* r, std::size_t size, load_allowance& allowance, reporter& report);
    ~text_cache();
    text_cache(const text_cache&) = delete;
    text_cache& operator=(const text_cache&) = delete;

    struct layout {
        int w = 0, ascent = 0, descent = 0;
        std::vector<std::pair<TTF_Font*, Uint32>> glyphs;
        std::vector<int> pen;
    };
    layout lay_out(int slot, const std::string& text);

    // Under a budget, a new text waits for the next frame once this one has spent several allowances
    // (on a sheet it could not put off, or on other texts): a screen full of new captions comes over a
    // few frames instead of in one long one, and a text is never more than a frame or two late.
    bool put_off(int slot, const std::string& text) const;
    // The text rasterised, from the cache or made now (its time counted against the allowance).
    const text_entry& cached(int slot, const std::string& text);

    // Another scene begins (not the same one restarted): it keeps of the texts those its first frame draws.
    void scene_changed();
    // Lets go of the texts not drawn since another scene began (none after a restart of the same).
    void drop_unused();
    // A scene is built: chains that lacked a face still on its way open again.
    void reopen_waiting_faces();

    std::size_t rasterised() const { return rasterised_; }
    std::size_t size() const { return lru_.size(); }
    template <class F>
    void each_texture(F&& f) const {
        for (const auto& c : lru_) f(c.e.texture);
    }

private:
    struct cached_text {
        int slot;
        std::string text;
        text_entry e;
        bool used = true;  // drawn since another scene began
    };
    const std::vector<TTF_Font*>& chain(int slot);
    text_entry rasterise(int slot, const std::string& text);
    std::list<cached_text>::iterator forget(std::list<cached_text>::iterator it);
    void close_faces();

    SDL_Renderer* r_;
    std::size_t size_;
    load_allowance& allowance_;
    reporter& report_;
    std::map<int, std::vector<TTF_Font*>> fonts_;  // by slot, in fallback order
    bool ttf_ready_ = false;
    bool faces_coming_ = false;  // a chain lacks a face still on its way: the chains open again next scene
    std::list<cached_text> lru_;
    // By slot, then by text: a look-up builds no key.
    std::array<std::unordered_map<std::string, std::list<cached_text>::iterator>, font_slots + 1> cache_;
    std::size_t rasterised_ = 0;
};

}  // namespace eng
