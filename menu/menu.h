// The menu hub room_menu: five pages side by side that follow one spring-driven view offset, the footer
// with its tabs, the header with the balances and the energy refill, and the modal popups of the menu.
#pragma once
#include <string>

#include "engine/game.h"
#include "engine/gfx.h"
#include "ui/button.h"
#include "ui/footer.h"
#include "ui/header.h"
#include "ui/page.h"
#include "ui/popup.h"

// The menu's one controller: builds every page when the menu starts, moves the view with the spring and
// the finger, keeps the menu music going and hosts the exit question, the settings panel and the buy-mine
// question.
struct menu_controller : menu_view {
    std::string close_text, buy_mine_text, version_draw, user_id_draw;  // shaped at creation

    menu_popup close_popup, setting_popup, buy_mine_popup;
    double setting_fade_timer = 0, setting_fade_ratio = 0, setting_footnote_alpha = -1;
    bool stepped = false;         // the controller has taken its first step
    bool review_prompt = false;   // the build put up the review prompt over the menu

    // Builds the footer, the header and the five pages in order, then springs towards `page`.
    void on_create() override;
    // Music, in_menu, the spring or the drag's run-down, then the popups. A board that comes up over the
    // menu, or the review prompt of a rebuild, finds the view standing at `page` rather than sliding.
    void on_step() override;
    // The popup on show.
    void on_draw() override;
    // A restart can end the scene under an open popup: its captured screen goes with it.
    void on_destroy() override;
};

// Builds the home page at offset 0: background, fighter, run button, the hub buttons, settings and exit.
void menu_build_home_page(eng::game& g);

// The exit question's buttons: yes ends the application (the state was saved on opening), no closes.
struct menu_exit_yes : menu_yes_button {
    void on_click() override;
};
struct menu_exit_no : menu_no_button {
    void on_click() override;
};

// The settings button of the home page, there only while achievement_active ≠ 0; opens the panel.
struct menu_setting : menu_page_button {
    void on_create() override;
    void on_page_click() override;
};
// The close control at the settings board's top right.
struct menu_setting_close : button {
    double grow_timer = 0;
    void on_create() override;
    void on_button_step() override;
    void on_click() override;
};
