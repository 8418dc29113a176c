// The exit question's yes and no, and the close control of the settings panel.
#include <algorithm>

#include "engine/device.h"
#include "engine/easing.h"
#include "menu/menu.h"

namespace {

constexpr double F = eng::frame_rate;

}  // namespace

// The game is left as a closed window leaves it: the quit hook (the save, and the presence report that
// ends the player's time here), then the application ends.
void menu_exit_yes::on_click() {
    eng::world().run_quit_hook();
    eng::device_services().end_application();
}

void menu_exit_no::on_click() {
    if (auto* m = eng::world().first<menu_controller>()) m->close = popup_state::closing;
}

void menu_setting_close::on_create() {
    button::on_create();
    depth = -1010;
    sprite = "spr_button_close";
    xscale = yscale = 0;
    alpha = 0;
    expose("grow_timer", &grow_timer);
}

// It grows in over F frames on ease-in-back.
void menu_setting_close::on_button_step() {
    if (grow_timer >= F) return;
    grow_timer += 1;
    const double v = eng::ease_in_back(grow_timer, 0, 1, F);
    xscale = yscale = v;
    alpha = std::clamp(v, 0.0, 1.0);
}

void menu_setting_close::on_click() {
    if (auto* m = eng::world().first<menu_controller>()) m->setting = popup_state::closing;
}
