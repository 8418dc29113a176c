// The settings panel's six controls and the home page's exit button: music and sound switches, the gift
// code, the credits, the studio's Telegram and Instagram pages, and the way out of the game.
#include <algorithm>

#include "core/compare.h"
#include "core/player.h"
#include "core/save.h"
#include "core/settings.h"
#include "engine/audio.h"
#include "engine/device.h"
#include "engine/easing.h"
#include "menu/menu.h"
#include "menu/social.h"
#include "text/helpers.h"
#include "text/persian.h"

namespace {

constexpr double W = eng::screen_w;
constexpr double H = eng::screen_h;
constexpr double F = eng::frame_rate;

// The panel's grid: two columns either side of the centre, three rows down the board, and the transfer
// screen's button alone in a fourth.
constexpr double column_right = W / 2 + 125, column_left = W / 2 - 125;
constexpr double row_toggles = H / 2 - 90, row_screens = H / 2 - 15, row_links = H / 2 + 60;
constexpr double row_transfer = H / 2 + 135;

// Panel controls draw above the menu controller, which draws the board.
constexpr double control_depth = -1010;

// The toggles' labels stand this far above the button.
constexpr double label_rise = 55;

// Where the exit button stands on the home page: on the floor at the bottom left.
constexpr double exit_x = 95, exit_y = 342;

// A control of the settings panel: it grows from nothing, size and alpha on ease-in-out-back.
struct setting_control : button {
    double grow_timer = 0;
    double grow_frames = F;
    std::string lable;  // the shaped label above a toggle, empty for none

    void on_create() override {
        button::on_create();
        depth = control_depth;
        xscale = yscale = 0;
        alpha = 0;
        expose("grow_timer", &grow_timer);
        expose("caption", &caption);
        expose("lable", &lable);
    }
    // The grow-in owns the scale until it ends; the press shrink takes over after that.
    void on_button_step() override {
        if (grow_timer >= grow_frames) return;
        grow_timer += 1;
        const double v = eng::ease_in_out_back(grow_timer, 0, 1, grow_frames);
        xscale = yscale = v;
        alpha = std::clamp(v, 0.0, 1.0);
    }
    void on_draw() override {
        button::on_draw();
        if (lable.empty()) return;
        sc_font(6, 1, 1);
        sc_print(x, y - label_rise, lable, 0x000000, false, 0, 1, 0, alpha);
    }
};

// A switch of the panel: lime "روشن" while on, red "خاموش" while off.
struct setting_toggle : setting_control {
    void show(double on) {
        sprite = sc_eq(on, 1) ? "spr_button_lime" : "spr_button_red";
        caption = sc_persian(sc_eq(on, 1) ? "روشن" : "خاموش");
    }
};

struct menu_setting_music : setting_toggle {
    void on_create() override {
        setting_toggle::on_create();
        grow_frames = F / 1.5;
        lable = sc_persian("موسیقی");
        show(player().music);
    }
    // The switch is written by the next save of any screen.
    void on_click() override {
        player_state& p = player();
        p.music = 1 - p.music;
        show(p.music);
        eng::audio_mixer& a = eng::audio();
        if (sc_eq(p.music, 1)) {
            if (!a.is_playing("music_menu")) a.play("music_menu", true);
        } else if (a.is_playing("music_menu")) {
            a.stop("music_menu");
        }
    }
};

// Nothing plays or stops at once: every cue reads the switch when it plays.
struct menu_setting_sound : setting_toggle {
    void on_create() override {
        setting_toggle::on_create();
        grow_frames = F / 1.5;
        lable = sc_persian("صدا");
        show(player().sound);
    }
    void on_click() override {
        player_state& p = player();
        p.sound = 1 - p.sound;
        show(p.sound);
    }
};

struct menu_setting_gift : setting_control {
    void on_create() override {
        setting_control::on_create();
        grow_frames = F / 1.2;
        sprite = "spr_button";
        caption = sc_persian("کد هدیه");
    }
    void on_click() override { sc_do_gift_code(); }
};

struct menu_setting_credits : setting_control {
    void on_create() override {
        setting_control::on_create();
        grow_frames = F / 1.2;
        sprite = "spr_button_blue";
        caption = sc_persian("سازندگان");
    }
    void on_click() override { eng::world().goto_scene("room_credits"); }
};

struct menu_setting_telegram : setting_control {
    void on_create() override {
        setting_control::on_create();
        sprite = "spr_button_telegram";
        caption = sc_persian("تلگرام");
    }
    void on_click() override { sc_do_open_telegram(); }
};

struct menu_setting_instagram : setting_control {
    void on_create() override {
        setting_control::on_create();
        sprite = "spr_button_instagram";
        caption = sc_persian("اینستاگرام");
    }
    void on_click() override { sc_do_open_instagram(); }
};

// The way to the transfer screen: a code to carry the game to another device, or one to bring it here.
struct menu_setting_transfer : setting_control {
    void on_create() override {
        setting_control::on_create();
        grow_frames = F / 1.2;
        sprite = "spr_button_green";
        caption = sc_persian("انتقال بازی");
    }
    void on_click() override { eng::world().goto_scene("room_transfer"); }
};

// The exit button of the home page: it opens the exit question, which saves.
struct menu_exit : menu_page_button {
    void on_create() override {
        button::on_create();
        depth = 400;
        sprite = "spr_button_red";
        caption = sc_persian("خروج");
    }
    void on_page_click() override {
        if (auto* m = eng::world().first<menu_controller>()) m->close = popup_state::requested;
    }
};

}  // namespace

void setting_add_controls(menu_popup& popup) {
    popup.add<menu_setting_music>(column_right, row_toggles);
    popup.add<menu_setting_sound>(column_left, row_toggles);
    popup.add<menu_setting_gift>(column_right, row_screens);
    popup.add<menu_setting_credits>(column_left, row_screens);
    popup.add<menu_setting_telegram>(column_right, row_links);
    popup.add<menu_setting_instagram>(column_left, row_links);
    popup.add<menu_setting_transfer>(W / 2, row_transfer);
}

void menu_build_exit(eng::game& g) { g.create<menu_exit>(exit_x, exit_y); }

void sc_do_open_telegram() {
    player_state& p = player();
    if (sc_eq(p.perfect_social, 1)) {
        p.perfect_social = 2;
        sc_save();
    }
    eng::device_services().open_link(settings().telegram_link);
}

void sc_do_open_instagram() {
    player_state& p = player();
    if (sc_eq(p.perfect_social, 2)) {
        p.perfect_social = 3;
        sc_save();
    }
    eng::device_services().open_link(settings().instagram_link);
}
