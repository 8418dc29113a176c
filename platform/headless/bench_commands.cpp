// Measuring commands of the headless driver. Their figures are printed for benchmarks to read; no test
// depends on a time.
#include "platform/headless/bench_commands.h"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <ostream>
#include <sstream>
#include <vector>

#include "engine/draw_list.h"
#include "engine/gfx.h"

namespace eng {
namespace {

// A line of /proc/self/status in KiB ("VmHWM", "VmRSS"); 0 when there is none.
long status_kib(const std::string& key) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(key + ":", 0) == 0) {
            std::istringstream v(line.substr(key.size() + 1));
            long kib = 0;
            v >> kib;
            return kib;
        }
    return 0;
}

// Draws the current frame again n times, each timed in microseconds; kept out of line so a profiler can
// count just these calls (valgrind --toggle-collect='*redraw_times*').
__attribute__((noinline)) std::vector<double> redraw_times(game& g, int n) {
    std::vector<double> us;
    us.reserve(n);
    for (int i = 0; i < n; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        g.draw();
        us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
    }
    return us;
}

}  // namespace

void add_bench_commands(script_driver& d) {
    using words_t = const std::vector<std::string>&;
    d.add_command("textures", [](script_driver& dr, words_t w, const std::string&, std::string& error) {
        if (!w.empty()) {
            error = "expected: textures";
            return false;
        }
        const texture_stats t = live_textures();
        dr.out() << nlohmann::json{{"count", t.count}, {"bytes", t.bytes}, {"images", t.images}}.dump() << "\n";
        return true;
    });
    d.add_command("memory", [](script_driver& dr, words_t w, const std::string&, std::string& error) {
        if (!w.empty()) {
            error = "expected: memory";
            return false;
        }
        dr.out() << nlohmann::json{{"peak_kib", status_kib("VmHWM")}, {"rss_kib", status_kib("VmRSS")}}.dump()
                 << "\n";
        return true;
    });
    // Goes straight to a scene, as if a control had asked for it, and runs the frame that builds it.
    d.add_command("goto", [](script_driver& dr, words_t w, const std::string&, std::string& error) {
        if (w.size() != 1) {
            error = "expected: goto SCENE";
            return false;
        }
        const auto& order = dr.the_game().scene_order();
        if (std::find(order.begin(), order.end(), w[0]) == order.end()) {
            error = "no scene " + w[0];
            return false;
        }
        dr.the_game().goto_scene(w[0]);
        dr.frames(1);
        return true;
    });
    // Runs one frame through a recorder and writes its draws.
    d.add_command("draws", [](script_driver& dr, words_t w, const std::string&, std::string& error) {
        if (w.size() != 1) {
            error = "expected: draws FILE";
            return false;
        }
        renderer* inner = current_renderer();
        if (!inner) {
            error = "nothing draws";
            return false;
        }
        draw_recorder rec(*inner);
        set_renderer(&rec);
        dr.frames(1);
        set_renderer(inner);
        std::ofstream out(w[0]);
        out << rec.frame().dump(1) << "\n";
        if (!out) {
            error = "cannot write " + w[0];
            return false;
        }
        return true;
    });
    // Draws the current frame again n times; prints the median and the fastest, in microseconds.
    d.add_command("redraw", [](script_driver& dr, words_t w, const std::string&, std::string& error) {
        int n = 0;
        if (w.size() != 1 || (n = std::atoi(w[0].c_str())) <= 0) {
            error = "expected: redraw N";
            return false;
        }
        std::vector<double> us = redraw_times(dr.the_game(), n);
        std::sort(us.begin(), us.end());
        dr.out() << nlohmann::json{{"median_us", us[us.size() / 2]}, {"min_us", us.front()}, {"frames", n}}.dump()
                 << "\n";
        return true;
    });
}

}  // namespace eng
