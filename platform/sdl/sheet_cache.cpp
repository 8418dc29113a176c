// The renderer's sheets, kept, let go and decoded scene by scene.
#include "platform/sdl/sheet_cache.h"

#include <SDL2/SDL_image.h>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <algorithm>
#include <filesystem>

namespace eng {

sheet_cache::~sheet_cache() {
    for (auto& [f, e] : sheets_)
        if (e.texture) SDL_DestroyTexture(e.texture);
}

bool sheet_cache::ready(const std::string& file, sheet_entry& e) {
    if (e.loaded) return true;
    // Under a budget, a browser frame that has decoded a sheet already leaves this one for the next
    // frame and draws nothing in its place meanwhile: no frame decodes a whole screen's sheets at once.
    if (allowance_.spent()) {
        e.put_off = true;
        return false;
    }
    load(file, e);
    // One the browser is still decoding is not there to draw yet: the same as put off.
    if (e.outside) {
        e.put_off = true;
        return false;
    }
    return true;
}

// Decodes a sheet; its time counts against the frame's allowance, but not a file handed to the outside
// decoder, which takes no time of the frame's.
void sheet_cache::load(const std::string& file, sheet_entry& e) {
    const double before = allowance_.spent_ms;
    allowance_.count([&] { decode(file, e); });
    if (e.outside) allowance_.spent_ms = before;
}

void sheet_cache::decode(const std::string& file, sheet_entry& e) {
    const std::string path = asset_dir() + "/" + file;
    // A file still on its way (the browser fetches it after the menu) is looked for at the next draw.
    e.loaded = std::filesystem::exists(path);
    if (!e.loaded) return;
    const sheet_decoder::result got = decoder_.decode(path);
    e.outside = got.later;
    if (got.later) {
        e.loaded = false;
        return;
    }
    if (got.read) ++decoded_;
    e.texture = got.texture;
    e.opaque = got.opaque;
    if (!e.texture) report_("cannot load " + path + ": " + IMG_GetError());
}

// The scene being shown counts the sheet among those it drew, to load at its next start.
void sheet_cache::remember_drawn(const std::string& file) {
    std::vector<std::string>& drew = scene_sheets_[scene_];
    if (std::find(drew.begin(), drew.end(), file) == drew.end()) drew.push_back(file);
}

// Loads what the scene's start put off until its first frame was drawn: all of it, or under a budget
// what the allowance leaves room for (a sheet begun may overrun it), the rest in the next frames.
void sheet_cache::load_pending() {
    std::size_t done = 0;
    while (done < pending_.size() && !allowance_.spent()) {
        const std::string& file = pending_[done++];
        auto it = sheets_.find(file);
        sheet_entry& e = it != sheets_.end() ? it->second : entry(file);
        if (!e.loaded) load(file, e);
    }
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(done));
}

// The sheets the scene shown before this one put on its first screen, not loaded now: what comes
// next is most likely that scene again (the menu after a run, the run again after the menu).
// A scene announced comes before it.
std::vector<std::string> sheet_cache::likely_next() const {
    std::vector<std::string> out;
    const std::vector<std::string>* files = expected_name_.empty() ? nullptr : &expected_sheets_;
    if (!files && !previous_name_.empty()) {
        auto it = first_sheets_.find(previous_name_);
        if (it != first_sheets_.end()) files = &it->second;
    }
    if (!files) return out;
    for (const std::string& file : *files) {
        auto e = sheets_.find(file);
        if (e == sheets_.end() || !e->second.loaded) out.push_back(file);
    }
    return out;
}

// In a browser frame that has decoded nothing yet, one sheet of the likely next scene. A file that
// is not there (its part of the build is still on its way) is passed over and not counted as failed.
void sheet_cache::prepare_one() {
    for (const std::string& file : likely_next()) {
        if (!std::filesystem::exists(asset_dir() + "/" + file)) continue;
        sheet_entry& e = entry(file);
        load(file, e);
        // One decoded outside the page's thread leaves room to begin the next.
        if (!e.outside) return;
    }
}

void sheet_cache::begin_frame() {
    if (scene_frames_ > 0 && !pending_.empty()) load_pending();
    // Ahead of a scene change only while this one has settled and its own sheets are all in.
    else if (allowance_.limited() && allowance_.spent_ms == 0 && scene_frames_ >= 30) prepare_one();
}

void sheet_cache::end_frame() {
    if (scene_frames_ == 0) {
        // What the scene's first frame put on the screen: the sheets it asked for that are loaded or were
        // put off for room (those off the screen wait for the second frame).
        std::vector<std::string>& first = first_sheets_[scene_name_];
        first.clear();
        for (const auto& [file, e] : sheets_)
            if (e.drawn && (e.texture || e.put_off)) first.push_back(file);
        std::sort(first.begin(), first.end());
        // The first scene to show something has had its chance at what was decoded ahead for it.
        if (!first.empty())
            for (auto& [file, e] : sheets_) e.ahead = false;
    }
    ++scene_frames_;
}

bool sheet_cache::scene_built(const std::string& scene, const std::vector<const sprite_info*>& sheets) {
    // The menu restarted on another page, or the run in its next arena, is told apart by its entities'
    // sheets: each such form of a scene remembers what it drew.
    std::vector<std::string> shown;
    for (const sprite_info* s : sheets)
        if (s) shown.push_back(s->file);
    std::sort(shown.begin(), shown.end());
    shown.erase(std::unique(shown.begin(), shown.end()), shown.end());
    std::string key = scene;
    for (const std::string& f : shown) key += '\n' + f;
    const bool other_scene = scene_.substr(0, scene_.find('\n')) != scene;
    if (!scene_.empty())
        for (const auto& [file, e] : sheets_)
            if (e.drawn) remember_drawn(file);
    scene_ = key;
    std::vector<std::string> wanted = scene_sheets_[key];
    wanted.insert(wanted.end(), shown.begin(), shown.end());
    const bool another = scene != scene_name_;
    if (another) {
        auto shown_before = first_sheets_.find(scene_name_);
        if (shown_before != first_sheets_.end() && !shown_before->second.empty()) previous_name_ = scene_name_;
        scene_name_ = scene;
    }
    // Under a budget, what was prepared stays: for this scene as it comes (not as it restarts: the run's
    // next arena shows other sheets), for the one likely to follow it, and for the one announced until
    // it is built.
    if (allowance_.limited()) {
        const std::vector<std::string> none;
        for (const std::string& name : {another ? scene : std::string(), previous_name_}) {
            auto first = first_sheets_.find(name);
            for (const std::string& file : first == first_sheets_.end() ? none : first->second) {
                auto it = sheets_.find(file);
                if (it != sheets_.end() && it->second.loaded) wanted.push_back(file);
            }
        }
        for (const std::string& file : expected_sheets_) {
            auto it = sheets_.find(file);
            if (it != sheets_.end() && it->second.loaded) wanted.push_back(file);
        }
    }
    if (scene == expected_name_) {
        expected_name_.clear();
        expected_sheets_.clear();
    }
    for (auto it = sheets_.begin(); it != sheets_.end();) {
        if (!it->second.ahead && std::find(wanted.begin(), wanted.end(), it->first) == wanted.end()) {
            if (it->second.texture) SDL_DestroyTexture(it->second.texture);
            it = sheets_.erase(it);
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
    pending_ = wanted;
    scene_frames_ = 0;
    return other_scene;
}

void sheet_cache::let_go(const std::vector<const sprite_info*>& sheets) {
    bool freed = false;
    for (const sprite_info* s : sheets) {
        if (!s) continue;
        pending_.erase(std::remove(pending_.begin(), pending_.end(), s->file), pending_.end());
        auto it = sheets_.find(s->file);
        if (it == sheets_.end()) continue;
        if (it->second.drawn) remember_drawn(s->file);
        if (it->second.texture) {
            SDL_DestroyTexture(it->second.texture);
            freed = true;
        }
        sheets_.erase(it);
    }
#ifdef __GLIBC__
    if (freed) malloc_trim(0);
#else
    (void)freed;
#endif
}

void sheet_cache::preload(const std::vector<const sprite_info*>& sheets) {
    for (const sprite_info* s : sheets) {
        if (!s) continue;
        sheet_entry& e = entry(s->file);
        e.ahead = true;
        if (!e.loaded) load(s->file, e);
    }
}

bool sheet_cache::decode_ahead(const std::vector<const sprite_info*>& sheets) {
    bool all = true;
    for (const sprite_info* s : sheets) {
        if (!s) continue;
        sheet_entry& e = entry(s->file);
        e.ahead = true;
        if (e.loaded) continue;
        if (allowance_.limited() && allowance_.spent_ms > 0) return false;
        load(s->file, e);
        // One being decoded outside is waited for, while the next begins.
        if (e.outside) {
            all = false;
            continue;
        }
        if (!e.loaded) continue;  // a file not there is nothing to wait for
        if (allowance_.limited()) return false;
    }
    return all;
}

void sheet_cache::expect(const std::string& scene, const std::vector<const sprite_info*>& sheets) {
    expected_name_ = scene;
    expected_sheets_.clear();
    for (const sprite_info* s : sheets)
        if (s) expected_sheets_.push_back(s->file);
}

}  // namespace eng
