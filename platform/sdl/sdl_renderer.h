// The renderer over SDL2: sprites from the built sheets, texts through SDL2_ttf with a per-character font
// fallback and a cache, captures, particles. The same code draws into the window and into headless surfaces.
#pragma once
#include <SDL2/SDL.h>

#include <cstddef>
#include <functional>
#include <string>

#include "engine/gfx.h"

namespace eng {

struct outside_decoder;

class sdl_renderer : public renderer {
public:
    // Draws through `r`. With `to_texture` the frame goes into an 800×480 target texture that the window
    // presents letterboxed; without it straight into the renderer's own 800×480 output (a software surface, or the
    // browser's fixed-size canvas).
    // The text cache keeps up to `text_cache_size` rasterised texts. `output_format` is the pixel format of
    // the surface drawn into without a target texture (sheets are converted to match it).
    sdl_renderer(SDL_Renderer* r, bool to_texture, std::size_t text_cache_size = 512,
                 Uint32 output_format = SDL_PIXELFORMAT_UNKNOWN);
    ~sdl_renderer() override;

    // A frame begins; the screen is cleared to black as the frame first asks for something to be drawn,
    // so that a frame that asks for nothing at all (a scene passed straight through) leaves the last
    // picture on the screen.
    void begin_frame() override;
    void end_frame() override;
    void sprite(const sprite_info* info, const std::string& name, int sx, int sy, int sw, int sh, double x,
                double y, double ox, double oy, double xscale, double yscale, double angle, int colour,
                double alpha) override;
    void rectangle(double x1, double y1, double x2, double y2, int colour, double alpha) override;
    void text(int slot, double x, double y, const std::string& text, int halign, int valign, double xscale,
              double yscale, double angle, int colour, double alpha) override;
    double text_width(int slot, const std::string& text) override;
    double text_height(int slot, const std::string& text) override;
    void text_ahead(int slot, const std::string& text) override;
    image_id capture() override;
    void image(image_id image, double x, double y, double xscale, double yscale, double alpha) override;
    void release(image_id image) override;
    void blob(int kind, double x, double y, double radius, int colour, double alpha) override;

    // The 800×480 frame as last drawn (window mode), to present.
    SDL_Texture* screen_texture() const;
    // A copy of the screen as last drawn, 32-bit ARGB; the caller frees it.
    SDL_Surface* read_screen();
    // Writes the screen as last drawn to a PNG file; false on failure.
    bool save_png(const std::string& path) override;

    // How many texts were rasterised (cache misses) and how many are cached now.
    std::size_t texts_rasterised() const;
    std::size_t texts_cached() const;
    // How many captured images are held.
    std::size_t images_held() const;
    // Every texture held now: sheets, cached texts, captures, particles and the screen target.
    texture_stats textures() const override;
    // A scene keeps the sheets its entities show and those it drew when last shown alike (the same scene
    // whose entities show the same sheets); every other sheet is let go. Its first frame decodes only what
    // it puts on the screen, and the rest of its sheets load before its second frame (or over the next
    // frames, under a load budget). Another scene (not the same one restarted) keeps, of the cached texts,
    // those its first frame draws.
    void scene_built(const std::string& scene, const std::vector<const sprite_info*>& sheets) override;
    // Frees the sheets now; the scene still counts them as drawn, so its next start loads them again.
    void let_go(const std::vector<const sprite_info*>& sheets) override;
    // Under a load budget, the announced scene counts as the likely next until it is built: the frames of
    // settled scenes decode its sheets one at a time, and scene changes keep those decoded.
    void expect(const std::string& scene, const std::vector<const sprite_info*>& sheets) override;
    void preload(const std::vector<const sprite_info*>& sheets) override;
    bool decode_ahead(const std::vector<const sprite_info*>& sheets) override;
    // How many sheets were decoded since the renderer was made.
    std::size_t sheets_decoded() const;

    SDL_Renderer* sdl() const;
    // Sheets loaded from now on are converted to the renderer's own format (the default), or kept in
    // their file's format (to compare the two).
    void set_native_sheets(bool on);
    // Sheets are decoded straight into their textures where the renderer allows it (the default), or
    // through SDL2_image and converted (to compare the two).
    void set_direct_decoding(bool on);
    // Each sheet is offered first to `d` (kept by the caller), which may decode it elsewhere; null for none.
    void set_outside_decoder(outside_decoder* d);
    // Captures copy the screen drawn straight into the renderer's output through `copy` where it can: it
    // returns a new texture holding the output as it stands, its rows bottom first (as OpenGL keeps a
    // framebuffer), or null, when the capture reads the pixels back as before. The browser's WebGL copies
    // on its GPU so, where a read back waits for all of the frame's drawing and then carries it twice.
    using screen_copier = std::function<SDL_Texture*(SDL_Renderer*)>;
    void set_screen_copier(screen_copier copy);
    // How many milliseconds of decoding a browser frame allows for sheets it does not put on the screen:
    // those a scene put off past its first frame wait for frames with room, a sheet put on the screen
    // loads as it is drawn while the frame has room (else it is drawn from the next frame on), and a
    // frame that has decoded nothing decodes one sheet of the likely next scene (one announced, or the
    // one shown before this one, as its first frame showed it). 0, the default, loads a
    // scene's sheets all before its second frame and nothing ahead.
    void set_load_budget(double ms);
    // A browser frame begins: the decoding allowance starts again (a game draw may run several times in
    // one browser frame while the logic catches up).
    void new_allowance();
    // A picture whose sheet is missing or did not load shows as a magenta box (the default, for
    // development and tests: the fault is seen at once), or draws nothing (what players get). Either way
    // it is said once on the error stream.
    void set_missing_boxes(bool on);

private:
    struct impl;
    impl* d_;
};

}  // namespace eng
