// The home page: its background with the turning light, the idle fighter, the run button, and the hub
// buttons that each screen behind them brings.
#include "core/compare.h"
#include "core/named_state.h"
#include "core/player.h"
#include "core/transient.h"
#include "core/tutorial.h"
#include "engine/audio.h"
#include "engine/gfx.h"
#include "menu/menu.h"
#include "menu/social.h"
#include "online/leaderboard.h"
#include "online/profile.h"
#include "progression/achievements.h"
#include "progression/levelup.h"
#include "progression/mission.h"
#include "ui/overlays.h"

namespace {

constexpr double W = eng::screen_w;
constexpr double F = eng::frame_rate;

// Where the fighter stands on the home page (his feet) and the run button beside him.
constexpr double fighter_x = 300, fighter_y = 372;
constexpr double light_x = 340, light_y = 215;
constexpr double game_x = 590, game_y = 300;
constexpr double setting_x = 740, setting_y = 120;

// The home background and the light behind the fighter, which turns by −0.5° a frame.
struct menu_bg : menu_page_entity {
    double light_angle = 0;

    void on_create() override {
        depth = 1000;
        expose("light_angle", &light_angle);
    }
    void on_step() override {
        sc_do_translate_menu(*this);
        light_angle -= 0.5;
    }
    void on_draw() override {
        if (!menu_page_drawn(*this)) return;
        eng::draw_sprite("spr_menu_bg", 0, x, y);
        eng::draw_sprite("spr_menu_light", 0, x + light_x, y + light_y, 1, 1, light_angle);
    }
};

// The fighter of the home page: he stands, now and then plays his idle flourish with a roar, and stands
// tired, panting, while the energy is at 1 or below.
struct menu_character : menu_page_entity {
    enum class state_name : int { standing = 0, flourish = 1, tired = 2 };
    named_state<state_name> state = state_name::standing;
    double idle_count = 0;

    void on_create() override {
        depth = 500;
        sprite = "spr_fighter_stand";
        xscale = yscale = 1.25;
        frame_speed = 0.5;
        expose("state", &state.number);
        expose("idle_count", &idle_count);
    }

    void on_step() override {
        sc_do_translate_menu(*this);
        // Two pages to the right and beyond he stands still.
        if (x <= -W) {
            frame_speed = 0;
            return;
        }
        frame_speed = 0.5;
        const player_state& p = player();
        if (state == state_name::standing) {
            if (++idle_count >= 5 * F) {
                idle_count = 0;
                state = state_name::flourish;
                sprite = "spr_fighter_idle";
                frame = 0;
                if (p.sound == 1 && menu_on_screen(*this)) eng::audio().play("sound_roar", false);
            }
            if (sc_le(p.energy, 1)) {
                state = state_name::tired;
                sprite = "spr_fighter_tired";
                frame = 0;
            }
        } else if (state == state_name::tired && sc_gt(p.energy, 1)) {
            state = state_name::standing;
            sprite = "spr_fighter_stand";
            frame = 0;
        }
        if (p.sound == 1 && menu_on_screen(*this)) {
            const bool breathing = eng::audio().is_playing("sound_breath");
            if (state == state_name::tired && !breathing) eng::audio().play("sound_breath", false);
            else if (state != state_name::tired && breathing) eng::audio().stop("sound_breath");
        }
    }

    void on_animation_end() override {
        if (state == state_name::flourish) {
            state = state_name::standing;
            sprite = "spr_fighter_stand";
            frame = 0;
        }
    }
};

// The run button: starts an arcade run with every blow's energy at the player's energy.
struct menu_game : menu_page_button {
    void on_create() override {
        button::on_create();
        depth = 400;
        sprite = "spr_menu_game";
    }
    void on_page_click() override {
        transient_state& t = transient();
        const double energy = player().energy;
        t.phase = 0;
        t.destroyed_snags = 0;
        t.energy_punch = energy;
        t.energy_kick = energy;
        t.energy_head = energy;
        eng::world().goto_scene("room_game");
    }
    void on_draw() override {
        if (!menu_page_drawn(*this)) return;
        button::on_draw();
        if (player_tutorial() == tutorial_step::run_ready) sc_draw_tutorial_arrow(*this, x, y - 45, 0.75, 270, 1);
    }
};

}  // namespace

void menu_setting::on_create() {
    button::on_create();
    if (player().achievement_active == 0) {
        destroy();
        return;
    }
    depth = 400;
    sprite = "spr_menu_setting";
}

void menu_setting::on_page_click() {
    if (auto* m = eng::world().first<menu_controller>()) m->setting = popup_state::requested;
}

void menu_build_home_page(eng::game& g) {
    g.create<menu_bg>(0, 0);
    g.create<menu_character>(fighter_x, fighter_y);
    g.create<menu_game>(game_x, game_y);
    // menu_levelup, menu_leaderboard, menu_mission, menu_profile and menu_achievements stand here, in this
    // order, as their screens arrive; each removes itself when its condition fails.
    menu_levelup_create(g);
    menu_create_leaderboard(g);
    menu_mission_create(g);
    const bool achievements_were_on = player().achievement_active != 0;
    profile_build_menu_button(g);
    menu_create_achievements(g);
    // The achievements button switches them on as it is made; the profile button, made just before it and
    // gone again, then comes back in this same build rather than the next one.
    if (!achievements_were_on && player().achievement_active != 0) profile_build_menu_button(g);
    g.create<menu_setting>(setting_x, setting_y);
    menu_build_exit(g);
}
