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
    // Work for the game's quiet frames (those whose own work was short, as while the login waits), one
    // step at most a frame, the steps in turn: a step that returns false (not done, or not yet possible)
    // is taken again once the others have had their turn.
    std::vector<std::function<bool()>> quiet_steps;
    // Puts up the board of a tab that gave the game to another, over the scene as it stands (drawn in
    // the frames that follow, with no step of the game, until the frames stop).
    std::function<void(game&)> gone_board;
    // A missing picture shows as a magenta box (development), else as nothing (see sdl_renderer).
    bool missing_boxes = false;
};

// The page's one-tab lock: the game is held by another tab, this tab has asked for it (the other saves
// and lets go), or this tab holds it.
enum class web_tab { elsewhere = 0, asking = 1, held = 2 };
web_tab web_tab_state();
// Asks for the game in this tab: the tab that holds it saves, stops and lets go.
void web_tab_take();
// This tab gave the game to another: its sound stops, the board saying where the game went is put up
// (web_config::gone_board), and the frames stop once it has been drawn.
void web_loop_gone();

// Mounts the lasting folder (IndexedDB) at `folder` and returns once its stored files are read in; from
// then on every file written, copied or deleted is copied to IndexedDB (see web_storage_flush). Only a
// tab that holds the game opens it: this waits for the lock.
void web_storage_open(const std::string& folder);
// The same without waiting, for a tab that took the game while running: starts the mount at the first
// call once the tab holds the game, and returns true once the folder is read in.
bool web_storage_open_step(const std::string& folder);
// Whether this tab's save folder is open and still its own (not given to another tab).
bool web_storage_is_open();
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

// Begins the browser's decoding of these sheets (by name) now, before the renderer is made, so that the
// first frames find them decoded; the renderer takes them as it draws them.
void web_pictures_ahead(const std::vector<std::string>& sheets);

// A copy of the canvas as it stands into a new texture, made by WebGL without reading the pixels back
// (the rows bottom first); null where WebGL cannot (see sdl_renderer::set_screen_copier).
SDL_Texture* web_copy_screen(SDL_Renderer* r);

// The browser's decoder for the sound effects (see platform/sdl/sdl_audio.h).
std::unique_ptr<sound_decoder> make_web_sound_decoder();

// The desktop's video stand-ins, each video also shown as a board over the canvas while it "plays".
std::unique_ptr<video_ads> make_web_ads();

// Opens the canvas and runs the game from the browser's frames; it never returns (the browser calls the
// frames from then on), so `g` must outlive the caller's stack.
void run_web(game& g, const web_config& cfg);

}  // namespace eng
