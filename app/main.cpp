// kelvaro: parses the options, builds the backends and the runtime, registers the game's scenes and runs
// them in a window or headless under a script.
#include <sys/stat.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iostream>
#include <string>

#include <nlohmann/json.hpp>

#include "app/gallery.h"
#include "app/scenes.h"
#include "core/save.h"
#include "core/settings.h"
#include "core/state_access.h"
#include "engine/audio.h"
#include "engine/device.h"
#include "engine/game.h"
#include "engine/gfx.h"
#include "engine/http.h"
#include "engine/options.h"
#include "engine/paths.h"
#include "engine/store_billing.h"
#include "engine/video_ads.h"
#include "platform/desktop/desktop_services.h"
#include "platform/headless/headless.h"
#include "platform/sdl/sdl_audio.h"
#include "platform/sdl/window.h"
#include "text/persian.h"
#include "ui/footer.h"
#include "ui/touch.h"

namespace {

const char* const usage =
    "usage: kelvaro [--headless] [--data DIR] [--settings FILE] [--set KEY=VALUE]... [--seed N]\n"
    "               [--clock YYYY-MM-DDTHH:MM:SS] [--script FILE] [--no-render] [--assets DIR]\n"
    "               [--window WxH] [--window-shot FILE.png] [--kill-after-frames N]\n"
    "       kelvaro --gallery DIR [--assets DIR]   contact sheets of every picture and the sound list\n";

std::string gallery_dir;  // --gallery: where the contact sheets go

bool is_dir(const std::string& p) {
    struct stat st;
    return !p.empty() && stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

void install_http() {
    eng::http_options h;
    h.server_url = settings().server_directory;
    eng::http_install(std::make_unique<eng::http_client>(h));
}

eng::window_config window;

// Fills the options from the command line; false (after a message) when it is malformed.
bool parse(int argc, char** argv, eng::launch_options& o) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&](std::string& out) {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "kelvaro: %s needs a value\n", a.c_str());
                return false;
            }
            out = argv[++i];
            return true;
        };
        std::string v;
        if (a == "--headless") o.headless = true;
        else if (a == "--no-render") o.render = false;
        else if (a == "--data") {
            if (!value(o.data_dir)) return false;
        } else if (a == "--settings") {
            if (!value(o.settings_file)) return false;
        } else if (a == "--assets") {
            if (!value(o.assets_dir)) return false;
        } else if (a == "--gallery") {
            if (!value(gallery_dir)) return false;
        } else if (a == "--script") {
            if (!value(o.script)) return false;
        } else if (a == "--clock") {
            if (!value(o.clock)) return false;
        } else if (a == "--seed") {
            if (!value(v)) return false;
            char* end = nullptr;
            o.seed = std::strtoull(v.c_str(), &end, 10);
            if (v.empty() || *end) {
                std::fprintf(stderr, "kelvaro: --seed takes a whole number\n");
                return false;
            }
            o.has_seed = true;
        } else if (a == "--kill-after-frames") {
            // Headless: the process kills itself right after frame N, as a phone ends a game.
            if (!value(v)) return false;
            char* end = nullptr;
            o.kill_after_frames = std::strtoll(v.c_str(), &end, 10);
            if (v.empty() || *end || o.kill_after_frames < 0) {
                std::fprintf(stderr, "kelvaro: --kill-after-frames takes a whole number\n");
                return false;
            }
        } else if (a == "--set") {
            if (!value(v)) return false;
            const auto eq = v.find('=');
            if (eq == std::string::npos || eq == 0) {
                std::fprintf(stderr, "kelvaro: --set takes KEY=VALUE\n");
                return false;
            }
            o.sets.emplace_back(v.substr(0, eq), v.substr(eq + 1));
        } else if (a == "--window") {
            // The window's first size, WxH.
            if (!value(v)) return false;
            if (std::sscanf(v.c_str(), "%dx%d", &window.width, &window.height) != 2 || window.width < 1 ||
                window.height < 1) {
                std::fprintf(stderr, "kelvaro: --window takes WxH\n");
                return false;
            }
        } else if (a == "--window-shot") {
            // A picture of the whole window, bars included, after half a second; then the game ends.
            if (!value(window.shot_file)) return false;
        } else if (a == "--help" || a == "-h") {
            std::fputs(usage, stdout);
            std::exit(0);
        } else {
            std::fprintf(stderr, "kelvaro: unknown option %s\n%s", a.c_str(), usage);
            return false;
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
#ifdef __GLIBC__
    // The big sheets (the fighters' and chasers' animations) come and go with scenes: above 4 MiB a
    // picture gets memory of its own that goes back to the system when freed, where glibc would otherwise
    // raise the threshold after the first free and keep later sheets in a heap that never shrinks. The
    // scratch pictures SDL makes for every turned copy stay below it and in the heap, which is not trimmed
    // under them every frame (scene changes trim it).
    mallopt(M_MMAP_THRESHOLD, 4 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 64 * 1024 * 1024);
#endif
    eng::launch_options& o = eng::options();
    if (!parse(argc, argv, o)) return 2;
    // Dialog texts are shaped like every other drawn text.
    eng::device_services().set_shaper(sc_persian);
    // An explicit --settings file is the whole configuration; otherwise the player's file lies over
    // the installed one.
    std::string user_settings;
    if (o.settings_file.empty()) {
        o.settings_file = eng::game_settings_file();
        user_settings = eng::user_settings_file();
    }
    if (o.assets_dir.empty()) o.assets_dir = eng::game_assets_dir();
    if (!gallery_dir.empty()) return run_gallery(o.assets_dir, gallery_dir);
    std::vector<std::string> overrides;
    for (const auto& [k, v] : o.sets) overrides.push_back(k + "=" + v);
    settings_load(o.settings_file, overrides, user_settings);
    if (!o.data_dir.empty()) set_data_directory(o.data_dir);
    o.data_dir = data_directory();
    if (!is_dir(o.data_dir)) {
        std::fprintf(stderr, "kelvaro: cannot make the data folder %s\n", o.data_dir.c_str());
        return 2;
    }
    eng::assets_load(o.assets_dir);
    install_http();

    eng::game g;
    register_scenes(g);

    if (o.headless) {
        // No sound device and no store: a frame-time mixer, and services that record and answer nothing.
        eng::audio_install(eng::make_virtual_mixer(eng::sound_catalogue::load(o.assets_dir)));
        eng::driver_hooks hooks;
        hooks.state_get = state_get;
        hooks.state_set = state_set;
        hooks.state_json = state_json;
        hooks.data_dir = o.data_dir;
        hooks.sounds = [] {
            nlohmann::json out = nlohmann::json::array();
            for (const auto& p : eng::audio().take_plays()) out.push_back(p);
            return out;
        };
        hooks.http = [] { return nlohmann::json(eng::http().take_requests()); };
        hooks.net = [](bool on) { eng::http().force_network(on); };
        hooks.shape = shape_codepoints;
        // A control is what a finger presses (ui/touch.h), boxed as the engine hits it. The footer is one
        // control over the whole band, its tabs places in it: a tap there names a place.
        hooks.is_control = [](const eng::entity& e) {
            return dynamic_cast<const touch_target*>(&e) && !dynamic_cast<const ui_footer*>(&e);
        };
        hooks.own_box = [](const eng::entity& e, double box[4]) {
            const touch_box b = touch_own_box(e);
            box[0] = b.left;
            box[1] = b.top;
            box[2] = b.right;
            box[3] = b.bottom;
            return b.any;
        };
        // The store of the desktop build, its purchases kept beside the save; the script pays or refuses.
        return eng::run_headless(g, o, hooks, eng::add_store_command);
    }
    eng::audio_install(eng::make_sdl_mixer(eng::sound_catalogue::load(o.assets_dir)));
    eng::billing_install(eng::make_desktop_billing(
        [](const std::string& product, std::function<void(bool)> answer) {
            answer(eng::device_services().confirm("خرید " + product + "؟"));
        },
        o.data_dir + "/purchases"));
    eng::ads_install(eng::make_desktop_ads());
    window.installed_apps = settings().installed_apps;
    // The developer's game shows a missing picture as a magenta box; the player's draws nothing there.
    window.missing_boxes = settings().debug_keys;
    return eng::run_window(g, window);
}
