// The sheets a renderer holds, scene by scene. A scene keeps the sheets its entities show and those it
// drew when last shown alike; every other sheet is let go when it is built. Its first frame decodes only
// what it puts on the screen, the rest loads before its second frame, or over the next frames under a
// load budget, which also decodes ahead the sheets of the scene likely to come next.
#pragma once
#include <SDL2/SDL.h>

#include <cstddef>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/gfx.h"
#include "platform/sdl/load_allowance.h"
#include "platform/sdl/sheet_decoder.h"

namespace eng {

struct sheet_entry {
    SDL_Texture* texture = nullptr;  // null for a file that failed
    bool opaque = false;             // every pixel fully covers: an unturned, unfaded copy needs no blending
    bool blending = true;            // the blend mode last set on it
    bool drawn = false;              // asked for since the current scene began (on the screen or not)
    bool loaded = false;             // decoded (or failed to)
    bool put_off = false;            // on the screen, left for a later frame with room to decode it
    bool outside = false;            // being decoded beside the page (not loaded yet), looked for again
    // Decoded ahead for a scene to come: kept through the scenes built until one shows something (the
    // load scene, passed straight through, lets go of nothing it never showed).
    bool ahead = false;
};

class sheet_cache {
public:
    sheet_cache(const sheet_decoder& decoder, load_allowance& allowance, reporter& report)
        : decoder_(decoder), allowance_(allowance), report_(report) {}
    ~sheet_cache();
    sheet_cache(const sheet_cache&) = delete;
    sheet_cache& operator=(const sheet_cache&) = delete;

    // The sheet's entry, not loaded yet when it is new.
    sheet_entry& entry(const std::string& file) { return sheets_[file]; }
    // A sheet about to be drawn on the screen: decoded now, or under a spent allowance or while the
    // browser still decodes it left for a later frame (false: nothing is drawn in its place meanwhile).
    bool ready(const std::string& file, sheet_entry& e);

    // A frame begins: what the scene put off loads, or a settled scene decodes one sheet ahead.
    void begin_frame();
    // A frame ends: the scene's first one remembers what it put on the screen.
    void end_frame();
    // Frames drawn since the scene was built.
    int scene_frames() const { return scene_frames_; }

    // A scene is built showing these sheets; true when it is another scene, not the same one restarted.
    bool scene_built(const std::string& scene, const std::vector<const sprite_info*>& sheets);
    void let_go(const std::vector<const sprite_info*>& sheets);
    void expect(const std::string& scene, const std::vector<const sprite_info*>& sheets);
    void preload(const std::vector<const sprite_info*>& sheets);
    // One of these not decoded yet, in a browser frame that has decoded nothing else (all at once without
    // a budget); true once all are.
    bool decode_ahead(const std::vector<const sprite_info*>& sheets);

    std::size_t decoded() const { return decoded_; }
    // Each texture held.
    template <class F>
    void each_texture(F&& f) const {
        for (const auto& [file, e] : sheets_) f(e.texture);
    }

private:
    void load(const std::string& file, sheet_entry& e);
    void decode(const std::string& file, sheet_entry& e);
    void remember_drawn(const std::string& file);
    void load_pending();
    std::vector<std::string> likely_next() const;
    void prepare_one();

    const sheet_decoder& decoder_;
    load_allowance& allowance_;
    reporter& report_;
    std::unordered_map<std::string, sheet_entry> sheets_;  // by file
    std::string scene_;  // the scene being shown, with the sheets its entities show
    std::unordered_map<std::string, std::vector<std::string>> scene_sheets_;  // the files each scene last drew
    std::size_t decoded_ = 0;
    std::vector<std::string> pending_;  // sheets the scene wants, loaded once its first frame is drawn
    int scene_frames_ = 0;              // frames drawn since the scene was built
    // The scene shown and the other one shown before it that put a sheet on the screen (a scene passed
    // straight through, as the load scene is, does not count).
    std::string scene_name_, previous_name_;
    // What each scene's first frame put on the screen when it was last shown, by the scene's name.
    std::unordered_map<std::string, std::vector<std::string>> first_sheets_;
    // A scene announced and not built yet, and the sheets of its first screen.
    std::string expected_name_;
    std::vector<std::string> expected_sheets_;
};

}  // namespace eng
