// The scenes of the game. Until each scene has its own entities, it passes on to the next one at once;
// the menu shows a plain screen.
#include "core/scenes.h"

#include "engine/game.h"
#include "engine/gfx.h"
#include "online/login.h"

namespace {

// Moves on to the next scene in its first step.
struct scene_pass : eng::entity {
    void on_step() override { eng::world().next_scene(); }
};

// Fills the screen with the menu's colour.
struct menu_placeholder : eng::entity {
    void on_draw() override { eng::draw_rectangle(0, 0, eng::screen_w, eng::screen_h, 0x6b3a1f); }
};

}  // namespace

void on_quit() {}

void register_scenes(eng::game& g) {
    static const char* const order[] = {"room_load",        "room_login",       "room_update_time",
                                        "room_menu",        "room_game",        "room_levelup",
                                        "room_achievements", "room_leaderboard", "room_profile",
                                        "room_credits"};
    for (const char* name : order) {
        if (std::string(name) == "room_menu")
            g.add_scene(name, [](eng::game& w) { w.create<menu_placeholder>(0, 0); });
        else if (std::string(name) == "room_login")
            g.add_scene(name, [](eng::game& w) { w.create<login>(0, 0); });
        else if (std::string(name) == "room_update_time")
            g.add_scene(name, [](eng::game& w) { w.create<update_time>(0, 0); });
        else
            g.add_scene(name, [](eng::game& w) { w.create<scene_pass>(0, 0); });
    }
    g.set_on_quit(on_quit);
}
