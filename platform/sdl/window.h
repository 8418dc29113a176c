// The desktop window: the 800×480 screen letterboxed in a resizable window, 60 logic frames a second,
// the mouse as the finger, and the desktop device services (dialogs drawn over the frozen screen).
#pragma once
#include <string>
#include <vector>

#include "engine/game.h"

namespace eng {

struct window_config {
    std::string title = "kelvaro";
    std::vector<std::string> installed_apps;  // package identifiers the desktop treats as installed
    int width = 800, height = 480;            // the window's first size
    std::string shot_file;                    // when set: a PNG of the whole window after shot_frames, then quit
    int shot_frames = 30;
    bool missing_boxes = true;  // a missing picture shows as a magenta box (development), else as nothing
};

// Opens the window and runs the game until it quits or the window closes (the quit hook runs first);
// the exit code of the game.
int run_window(game& g, const window_config& cfg);

// Starts a program with its arguments, no shell in between; false when it could not be started.
bool spawn_detached(const std::vector<std::string>& argv);

}  // namespace eng
