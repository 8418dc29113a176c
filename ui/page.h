// The menu's five pages side by side and the one view they follow: what the entities and buttons of a
// page are made of, whichever screen builds them.
#pragma once
#include <cstdint>

#include "core/named_state.h"
#include "engine/game.h"
#include "ui/button.h"

// The pages, left to right; page p lies at (p − 2)·800 and the game opens on the home page.
enum menu_page_index { page_shop = 0, page_practice = 1, page_home = 2, page_work = 3, page_mine = 4 };

// The view the menu's pages follow: the spring-driven offset, the finger's drag, and the states of the
// menu's popups that a page may ask for. The menu's controller is the one view; it hosts the popups.
struct menu_view : eng::entity {
    double first_menu_pos = -2.0 * eng::screen_w;  // rest offset of page 0
    double menu_width = eng::screen_w;
    double pos = 0;     // the view offset in pixels; 0 shows the home page
    double spd = 0;     // its velocity, pixels per second
    double target = 0;  // rest offset of the current page
    double zeta = 0.5;
    double omega = 21.991148575128552;  // 7π per second
    double click_down = 0;    // 1 while a finger drags, falls by 0.5 a frame, 0 after a release
    double click_press = 0;   // 1 while a drag is under way and not resolved
    double click_start = 0;   // the finger's x when the drag began
    double pos_drag_start = 0;
    double x_swipe = 0;       // the finger's displacement, right positive; kept between drags
    double swipe_change = 80;
    popup_state_field close, setting, buy_mine;  // the exit question, the settings panel, the buy-mine question
    double buy_mine_cost = 1000;  // gems
    std::uint64_t last_live_frame = 0;  // the last frame the controller stepped or dragged in; a gap means a freeze

    // The rest offset of page p.
    double rest_of(double p) const { return first_menu_pos + p * menu_width; }
    // True while one of the three popups is not closed.
    bool popup_open() const {
        return close != popup_state::closed || setting != popup_state::closed || buy_mine != popup_state::closed;
    }
    // The drag of one held frame at the finger's x (only above the footer band).
    void drag(double finger_x);
    // Ends a drag: a displacement beyond 80 px changes the page by one, and the view springs to it; the
    // footer's tab follows with footer_follow_page.
    void resolve_swipe();
    // Gives up a drag under way without changing the page; the view springs back to the page's rest.
    void cancel_drag();
    // True when the controller missed a frame since it last ran: something froze it.
    bool was_frozen() const;
};

// Places the calling page entity for this frame: it follows the finger while a drag is active, else the
// view offset while in_menu is 1, else it stays where it is.
void sc_do_translate_menu(eng::entity& e);
// True while the control of page `page` lies strictly within 10 px of its rest position on the screen.
bool menu_at_rest(const eng::entity& e, int page);
// True while a page entity lies strictly between −800 and 1600, on screen or next to it.
bool menu_page_drawn(const eng::entity& e);
// True while a page entity stands on the screen: 0 < x < 800.
bool menu_on_screen(const eng::entity& e);

// A picture or control of a page that only follows the view; derive and add what it does.
struct menu_page_entity : eng::entity {
    void on_step() override { sc_do_translate_menu(*this); }
    void on_draw() override {
        if (menu_page_drawn(*this)) eng::entity::on_draw();
    }
};

// A button of a page: it follows the view and acts (on_page_click) only at rest.
struct menu_page_button : button {
    int page = page_home;
    void on_button_step() override { sc_do_translate_menu(*this); }
    void on_draw() override {
        if (menu_page_drawn(*this)) button::on_draw();
    }
    void on_click() override {
        if (menu_at_rest(*this, page)) on_page_click();
    }
    virtual void on_page_click() {}
};
