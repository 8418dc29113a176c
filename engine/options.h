// What the game was started with: folders, the settings file and its overrides, the run mode.
#pragma once
#include <string>
#include <utility>
#include <vector>

namespace eng {

struct launch_options {
    bool headless = false;
    bool render = true;            // headless: rasterise frames (off with --no-render)
    std::string data_dir;          // where the save file and its backup live
    std::string settings_file;     // the settings INI
    std::vector<std::pair<std::string, std::string>> sets;  // --set KEY=VALUE, in order
    std::string assets_dir;        // the built assets
    std::string script;            // headless: the script file, empty for standard input
    bool has_seed = false;
    unsigned long long seed = 0;
    std::string clock;             // headless: the fake clock's start, YYYY-MM-DDTHH:MM:SS
    long long kill_after_frames = -1;  // headless: SIGKILL right after this many frames (-1 never)
};

// The options of this run; the executable fills them before the first frame.
launch_options& options();

}  // namespace eng
