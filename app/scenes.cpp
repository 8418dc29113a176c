// The scenes of the game in the order a start runs through them. Scenes still to be built pass on at
// once, back to the menu.
#include "app/scenes.h"

#include "ui/global.h"
#include "core/rules_hooks.h"
#include "core/startup.h"
#include "core/transient.h"
#include "core/world.h"
#include "engine/game.h"
#include "engine/gfx.h"
#include "menu/menu.h"
#include "menu/social.h"
#include "online/cloud.h"
#include "online/leaderboard.h"
#include "online/profile.h"
#include "online/login.h"
#include "online/transfer.h"
#include "progression/achievements.h"
#include "progression/dev_keys.h"
#include "progression/levelup.h"
#include "run/run.h"
#include "shop/callbacks.h"

namespace {

// Start-up runs entirely within its creation.
struct load : eng::entity {
    void on_create() override { game_start(eng::world()); }
    void on_draw() override {}
};

// Moves on to the next scene in its first step.
struct scene_pass : eng::entity {
    void on_step() override { eng::world().next_scene(); }
    void on_draw() override {}
};

// Goes back to the menu in its first step.
struct scene_back : eng::entity {
    void on_step() override { eng::world().goto_scene("room_menu"); }
    void on_draw() override {}
};

// A scene of play records its name and gets global and controller first.
void begin_play_scene(eng::game& g, const char* name) {
    transient().last_room = name;
    create_play_entities(g);
}

void build_room_load(eng::game& g) { g.create<load>(0, 0); }

void build_room_login(eng::game& g) { g.create<login>(0, 0); }

void build_room_update_time(eng::game& g) { g.create<update_time>(0, 0); }

void build_room_menu(eng::game& g) {
    begin_play_scene(g, "room_menu");
    g.create<menu_controller>(0, 0);
    cloud_menu_started(g);
}

void build_room_game(eng::game& g) {
    begin_play_scene(g, "room_game");
    run_build_scene(g);
}

void build_room_levelup(eng::game& g) {
    begin_play_scene(g, "room_levelup");
    levelup_build_scene(g);
}

void build_room_achievements(eng::game& g) {
    begin_play_scene(g, "room_achievements");
    achievements_build_scene(g);
}

void build_room_leaderboard(eng::game& g) {
    begin_play_scene(g, "room_leaderboard");
    leaderboard_build_scene(g);
}

void build_room_profile(eng::game& g) {
    begin_play_scene(g, "room_profile");
    profile_build_scene(g);
}

void build_room_transfer(eng::game& g) {
    begin_play_scene(g, "room_transfer");
    transfer_build_scene(g);
}

void build_room_credits(eng::game& g) { credits_build_scene(g); }

}  // namespace

void on_quit() {
    online_presence();
    game_quit_save();
    cloud_leaving();
}

void register_scenes(eng::game& g) {
    // What the floors above the play entities answer for them.
    global_key_hook() = dev_keys_key;
    controller_callback_hook() = shop_callback;
    g.add_scene("room_load", build_room_load);
    g.add_scene("room_login", build_room_login);
    g.add_scene("room_update_time", build_room_update_time);
    g.add_scene("room_menu", build_room_menu);
    g.add_scene("room_game", build_room_game);
    g.add_scene("room_levelup", build_room_levelup);
    g.add_scene("room_achievements", build_room_achievements);
    g.add_scene("room_leaderboard", build_room_leaderboard);
    g.add_scene("room_profile", build_room_profile);
    g.add_scene("room_credits", build_room_credits);
    g.add_scene("room_transfer", build_room_transfer);
    g.set_on_quit(on_quit);
    g.hooks.shown_after = online_resume;
    set_world_minute_hook([] {
        online_presence();
        cloud_minute();
    });
    cloud_install(g);
    online_presence_install(g);
    rules_next_scene_hook() = [] { eng::world().next_scene(); };
}
