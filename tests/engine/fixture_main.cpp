// A small game for the runtime's own scenarios: a tap target, a step counter, a freezer and an event
// watcher in two scenes, played by the same headless driver as the game.
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/game.h"
#include "engine/gfx.h"
#include "engine/options.h"
#include "platform/headless/headless.h"

namespace {

// A 100×100 box at its position that counts what the finger does to it.
struct tap_target : eng::entity {
    int presses = 0, holds = 0, releases = 0, global_releases = 0;
    tap_target() {
        expose("presses", &presses);
        expose("holds", &holds);
        expose("releases", &releases);
        expose("global_releases", &global_releases);
    }
    void on_create() override {
        hit_w = 100;
        hit_h = 100;
    }
    void on_press() override { ++presses; }
    void on_hold() override { ++holds; }
    void on_release() override { ++releases; }
    void on_global_release() override { ++global_releases; }
    void on_draw() override { eng::draw_rectangle(x - 50, y - 50, x + 50, y + 50, 0x30a0f0); }
};

// Counts its steps.
struct counter : eng::entity {
    int steps = 0;
    counter() { expose("steps", &steps); }
    void on_step() override { ++steps; }
};

// T freezes everything but itself, P unfreezes, up restarts the scene, down goes to the next scene.
struct freezer : eng::entity {
    void on_key(eng::key k) override {
        auto& g = eng::world();
        if (k == eng::key::t) g.freeze_except({this});
        if (k == eng::key::p) g.unfreeze_all();
        if (k == eng::key::up) g.restart_scene();
        if (k == eng::key::down) g.next_scene();
    }
};

// Keeps the type of the last store or ad callback and its "reward".
struct watcher : eng::entity {
    std::string last_type, reward;
    int calls = 0;
    watcher() {
        expose("last_type", &last_type);
        expose("reward", &reward);
        expose("calls", &calls);
    }
    bool takes_callbacks() const override { return true; }
    void on_callback(const eng::callback_map& m) override {
        ++calls;
        last_type = m.count("type") ? m.at("type") : "";
        reward = m.count("reward") ? m.at("reward") : "";
    }
};

// Texts in three alignments and a turned one: presentation forms, Persian digits, Latin, punctuation.
struct label : eng::entity {
    void on_draw() override {
        // "سلام" in presentation forms, in drawing order, then Persian digits.
        const std::string hello = "\uFEE1\uFEFC\uFEB3 \u06F1\u06F2\u06F3";
        eng::draw_text(6, 20, 20, hello + " kelvaro: 42!", 0, 0, 1, 1, 0, 0xffffff, 1);
        eng::draw_text(8, 400, 400, hello, 1, 1, 1, 1, 0, 0x00ffff, 1);
        eng::draw_text(4, 780, 460, "right, bottom", 2, 2, 1, 1, 0, 0xffffff, 0.6);
        eng::draw_text(5, 120, 300, "turned 30", 1, 1, 1.5, 1.5, 30, 0x40ff40, 1);
        eng::draw_sprite("spr_not_there", 0, 700, 100);
    }
};

}  // namespace

int main(int argc, char** argv) {
    eng::launch_options& o = eng::options();
    o.headless = true;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto next = [&]() { return i + 1 < argc ? std::string(argv[++i]) : std::string(); };
        if (a == "--no-render") o.render = false;
        else if (a == "--data") o.data_dir = next();
        else if (a == "--script") o.script = next();
        else if (a == "--clock") o.clock = next();
        else if (a == "--seed") {
            o.has_seed = true;
            o.seed = std::strtoull(next().c_str(), nullptr, 10);
        }
    }
    eng::game g;
    g.add_scene("fixture_a", [](eng::game& w) {
        w.create<tap_target>(400, 240);
        w.create<counter>(0, 0);
        w.create<freezer>(0, 0);
        w.create<watcher>(0, 0);
        w.create<label>(0, 0);
    });
    g.add_scene("fixture_b", [](eng::game& w) {
        w.create<counter>(0, 0);
        w.create<freezer>(0, 0);
        w.create<tap_target>(200, 240);
        w.create<tap_target>(600, 240);
    });
    return eng::run_headless(g, o, eng::driver_hooks{});
}
