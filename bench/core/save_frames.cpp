// The frame time while the game saves by itself: the whole game headless (drawn into the software surface,
// or not drawn with --no-render), on the menu, its coins moved every frame so that a timed save comes due
// every few seconds. Prints one line per kind of frame (with a save handed to the writer, without), the
// median and the slowest, and the saves' own figures: bytes, the game thread's part, the writer's part.
// usage: save_frames [--no-render] [--frames N] [--sync]   (--sync: every timed save written on the game
// thread, as before the writer thread, for comparison)
#include <SDL2/SDL.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/scenes.h"
#include "core/player.h"
#include "core/save.h"
#include "core/settings.h"
#include "core/state_access.h"
#include "engine/gfx.h"
#include "engine/audio.h"
#include "engine/game.h"
#include "engine/http.h"
#include "engine/options.h"
#include "engine/paths.h"
#include "platform/headless/headless.h"

namespace {

struct frame_figures {
    std::vector<double> with_save, without;
    std::vector<save_figures> saves;
};

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double slowest(const std::vector<double>& v) { return v.empty() ? 0 : *std::max_element(v.begin(), v.end()); }

void print(const char* what, const std::vector<double>& ms) {
    std::printf("%-28s %6zu frames  median %7.3f ms  slowest %7.3f ms\n", what, ms.size(), median(ms), slowest(ms));
}

}  // namespace

int main(int argc, char** argv) {
    bool render = true, sync = false;
    int frames = 1800;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--no-render") render = false;
        else if (a == "--sync") sync = true;
        else if (a == "--frames" && i + 1 < argc) frames = std::atoi(argv[++i]);
        else {
            std::fprintf(stderr, "usage: save_frames [--no-render] [--frames N] [--sync]\n");
            return 2;
        }
    }
    SDL_setenv("SDL_VIDEODRIVER", "dummy", 1);
    SDL_setenv("SDL_AUDIODRIVER", "dummy", 1);
    const std::string work = (std::filesystem::temp_directory_path() / "kelvaro_save_frames").string();
    std::filesystem::remove_all(work);
    std::filesystem::create_directories(work + "/data");
    setenv("XDG_CONFIG_HOME", (work + "/config").c_str(), 1);

    eng::launch_options o;
    o.headless = true;
    o.render = render;
    o.data_dir = work + "/data";
    o.assets_dir = eng::game_assets_dir();
    o.script = work + "/script";
    o.has_seed = true;
    o.seed = 5;
    std::ofstream(o.script) << "net off\nframes 300\nsave_frames " << frames << "\nquit\n";
    settings_load(eng::game_settings_file(), {"test_mode=1", "server_directory=http://127.0.0.1:9/"});
    set_data_directory(o.data_dir);
    eng::assets_load(o.assets_dir);
    eng::http_install(std::make_unique<eng::http_client>(eng::http_options{}));
    eng::audio_install(eng::make_virtual_mixer(eng::sound_catalogue::load(o.assets_dir)));

    eng::game g;
    register_scenes(g);
    eng::driver_hooks hooks;
    hooks.state_get = state_get;
    hooks.state_set = state_set;
    hooks.state_json = state_json;
    hooks.data_dir = o.data_dir;
    hooks.net = [](bool on) { eng::http().force_network(on); };

    frame_figures fig;
    const int code = eng::run_headless(g, o, hooks, [&](eng::script_driver& d) {
        d.add_command("save_frames", [&, sync](eng::script_driver& d, const std::vector<std::string>& w,
                                               const std::string&, std::string&) {
            const int n = std::atoi(w.empty() ? "0" : w[0].c_str());
            using clock = std::chrono::steady_clock;
            for (int i = 0; i < n; ++i) {
                player().money += 1;
                const std::uint64_t saves_before = save_last_figures().saves;
                const double frame_before = save_last_figures().frame_seconds;
                const auto t0 = clock::now();
                d.frames(1);
                if (sync) save_writer_wait();
                const double ms = std::chrono::duration<double, std::milli>(clock::now() - t0).count();
                // A save handed over in this frame shows as a new game-thread figure (its write may end
                // in a later frame and count there).
                const save_figures now = save_last_figures();
                const bool saved = now.saves != saves_before || now.frame_seconds != frame_before;
                (saved ? fig.with_save : fig.without).push_back(ms);
                if (saved) {
                    save_writer_wait();
                    fig.saves.push_back(save_last_figures());
                }
            }
            return true;
        });
    });
    std::printf("save_frames: the menu, headless, %s, %s\n", render ? "drawn" : "not drawn",
                sync ? "timed saves waited for on the game thread" : "timed saves on the writer thread");
    print("frames with a save", fig.with_save);
    print("frames without", fig.without);
    std::vector<double> frame_us, write_us;
    std::size_t bytes = 0;
    for (const auto& s : fig.saves) {
        frame_us.push_back(s.frame_seconds * 1e6);
        write_us.push_back(s.write_seconds * 1e6);
        bytes = s.bytes;
    }
    std::printf("saves: %zu of %zu bytes; game thread median %.1f µs (slowest %.1f), writer median %.1f µs "
                "(slowest %.1f)\n",
                fig.saves.size(), bytes, median(frame_us), slowest(frame_us), median(write_us), slowest(write_us));
    return code;
}
