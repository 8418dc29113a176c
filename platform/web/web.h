// The browser backend: the canvas frame loop at the fixed 60 logic frames a second, the dialogs as HTML
// over the canvas, links in a new tab, the save folder in IndexedDB and the page's own signals (the start
// tap, the page hidden, the back gesture).
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>


#include "engine/game.h"
#include "engine/video_ads.h"
#include "platform/sdl/sdl_audio.h"
#include "platform/sdl/sheet_decoder.h"

namespace eng {

struct web_config {
    std::vector<std::string> installed_apps;  // package identifiers the page treats as installed
    // Work done before the game's first frame, each step in a browser frame of its own once the canvas
    // draws (the first screen's sheets and texts), so that frame shows them without a long one. A step
    // that returns false (a sheet the browser is still decoding) is taken again at the next frame.
    std::vector<std::function<bool()>> first_steps;
};

// Mounts the lasting folder (IndexedDB) at `folder` and returns once its stored files are read in; from
// then on every file written, copied or deleted is copied to IndexedDB (see web_storage_flush).
void web_storage_open(const std::string& folder);
// Starts copying the folder's changes to IndexedDB; a copy under way is followed by one more. A tab
// closed before a copy has finished keeps the files of the copy before.
void web_storage_flush();

// GETs sent now, ahead of the game: the first GET of each URL within a minute takes its reply (at once if
// it has come) instead of asking the network again.
void web_http_early(const std::vector<std::string>& urls);

// The page's origin with a closing slash ("https://example.org/").
std::string web_page_origin();

// Returns once the player has tapped the page's start picture (the browser lets sound play from then on).
void web_wait_for_start();

// Returns at the browser's next frame: the start's long steps (the assets' tables, the sound device, the
// canvas's context) each take a frame of their own, so none holds the page for a long one on a slow phone.
void web_next_frame();

// The browser's decoder for the big sheets, off the page's thread, into WebGL's textures.
outside_decoder& web_picture_decoder();

// The browser's decoder for the sound effects (see platform/sdl/sdl_audio.h).
std::unique_ptr<sound_decoder> make_web_sound_decoder();

// The desktop's video stand-ins, each video also shown as a board over the canvas while it "plays".
std::unique_ptr<video_ads> make_web_ads();

// Opens the canvas and runs the game from the browser's frames; it never returns (the browser calls the
// frames from then on), so `g` must outlive the caller's stack.
void run_web(game& g, const web_config& cfg);

}  // namespace eng
