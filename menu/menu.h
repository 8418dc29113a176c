// The menu hub room_menu: five pages side by side that follow one spring-driven view offset, the footer
// with its tabs, the header with the balances and the energy refill, and the modal popups of the menu.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/game.h"
#include "engine/gfx.h"
#include "ui/button.h"

// The pages, left to right; page p lies at (p − 2)·800 and the game opens on the home page.
enum menu_page_index { page_shop = 0, page_practice = 1, page_home = 2, page_work = 3, page_mine = 4 };

// How far below the centre the question buttons stand (the transient message_buttons_y).
double menu_message_buttons_y();

// One modal popup: the captured screen behind it, the grow-in of its board, the fade-in of its text and
// the controls it made. Its host keeps the state in a field of its own: 0 closed, 1 requested, 2 shown,
// −1 closing.
struct menu_popup {
    double board_timer = 0;    // frames into the board's grow-in, up to F/2
    double text_timer = 0;     // frames into the text's fade-in, up to F/1.5
    double board_scale = 0.1;  // 0.1 + ease-out-back
    double text_alpha = 0;     // ease-in-circ
    eng::image_id image = 0;   // the captured screen, 0 for none
    std::vector<eng::entity_id> controls;

    // Makes a control of the popup at (x, y); it is destroyed when the popup closes.
    template <class T>
    T* add(double x, double y) {
        T* c = eng::world().create<T>(x, y);
        controls.push_back(c->id());
        return c;
    }

    // Captures the screen, freezes all but the owner, controller and global, calls make_controls, sets the
    // state to 2 and the timers to 0, saves when asked and plays the popup cue.
    void open(eng::entity& owner, double& state, bool save, const std::function<void(menu_popup&)>& make_controls);
    // One frame of the board's grow-in and the text's fade-in.
    void animate();
    // Releases the capture, destroys the controls, unfreezes everything and sets the state to 0.
    void close(double& state);
    // Releases the capture alone, when the scene ends under the popup.
    void release_capture();
    // The captured screen, the black veil, the board and the centred question in the message colours.
    void draw_question(const std::string& shaped_text) const;
};

// The common popup for one frame: opens at state 1, animates at 2, closes at −1.
void menu_popup_step(menu_popup& popup, double& state, eng::entity& owner, bool save,
                     const std::function<void(menu_popup&)>& make_controls);

// The yes or no button of a popup question: it grows in over F frames, size and alpha following
// ease-in-out-elastic from 0 to 1. Yes stands 100 px right of the centre, no 100 px left.
struct menu_question_button : button {
    double grow_timer = 0;

    // "آره" on green for yes, "نه" on red for no.
    virtual bool is_yes() const = 0;
    void on_create() override;
    void on_button_step() override;
};
struct menu_yes_button : menu_question_button {
    bool is_yes() const override { return true; }
};
struct menu_no_button : menu_question_button {
    bool is_yes() const override { return false; }
};

// Makes the yes and the no button of a question, 100 px right and left of the centre and
// message_buttons_y below it.
template <class yes_button, class no_button>
void menu_question_buttons(menu_popup& popup) {
    const double cx = eng::screen_w / 2.0, cy = eng::screen_h / 2.0;
    popup.add<yes_button>(cx + 100, cy + menu_message_buttons_y());
    popup.add<no_button>(cx - 100, cy + menu_message_buttons_y());
}

// The menu's one controller: builds every page when the menu starts, moves the view with the spring and
// the finger, keeps the menu music going and hosts the exit question, the settings panel and the buy-mine
// question.
struct menu_controller : eng::entity {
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
    double close = 0, setting = 0, buy_mine = 0;  // popup states: 0, 1, 2, −1
    double buy_mine_cost = 1000;  // gems
    std::string close_text, buy_mine_text, version_draw, user_id_draw;  // shaped at creation

    menu_popup close_popup, setting_popup, buy_mine_popup;
    double setting_fade_timer = 0, setting_fade_ratio = 0, setting_footnote_alpha = -1;
    std::uint64_t last_live_frame = 0;  // the last frame the controller stepped or dragged in; a gap means a freeze

    // Builds the footer, the header and the five pages in order, then springs towards `page`.
    void on_create() override;
    // Music, in_menu, the spring or the drag's run-down, then the popups.
    void on_step() override;
    // The popup on show.
    void on_draw() override;
    // A restart can end the scene under an open popup: its captured screen goes with it.
    void on_destroy() override;

    // The rest offset of page p.
    double rest_of(double p) const { return first_menu_pos + p * menu_width; }
    // True while one of the three popups is not closed.
    bool popup_open() const { return close != 0 || setting != 0 || buy_mine != 0; }
    // The drag of one held frame at the finger's x (only above the footer band).
    void drag(double finger_x);
    // Ends a drag: a displacement beyond 80 px changes the page by one, and the view springs to it.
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

// The footer at the bottom of the menu and of the achievements, profile and level-up scenes: five tabs
// that change the page on press; in the menu it also carries the drag of the pages and the back key.
struct ui_footer : eng::entity {
    double tab = 2;  // the highlighted tab (the image's frame)
    std::string captions[5];
    double band_press = 0;  // 1 while the finger down went down in the footer band: it never drags

    void on_create() override;
    void on_draw() override;
    void on_press() override;
    void on_global_press() override;
    void on_global_hold() override;
    void on_global_release() override;
    void on_key(eng::key k) override;

    // Highlights tab k.
    void highlight(int k);
};

// The icon centre of tab `tab` while tab `highlighted` is lit, and the tab under x.
double footer_icon_x(int highlighted, int tab);
int footer_tab_at(int highlighted, double x);

// The strip across the top of the menu: level, experience, energy, gems and coins, and the refill popup.
struct ui_header : eng::entity {
    std::string xp_level_draw, money_draw, gem_draw, xp_number_draw;  // shaped
    std::string energy_text, energy_full_text;
    double last_xp_level = 0, last_money = 0, last_gem = 0;
    double money_font = 8;
    double gem_font = 8;
    // What the gem and coin amounts are drawn at: 1, or less when even the smallest face is too wide.
    double gem_scale = 1, money_scale = 1;
    double energy_max = 0;  // the effective capacity, fixed at creation
    double energy_text_color = 0xffffff;
    double energy_text_outline = 1;
    double energy_text_scale = 1;
    double energy_text_state = 0;  // 0 shrinking, 1 growing
    double energy_full = 0;        // refill popup state
    menu_popup energy_full_popup;

    void on_create() override;
    void on_step() override;
    void on_draw() override;
    // The refusal restarts the scene under the open popup: its captured screen goes with it.
    void on_destroy() override;

    // Rebuilds the experience text from xp and xp_next.
    void rebuild_xp_number();
    // Rebuilds the gem and coin texts and the scales that keep them inside their boxes.
    void rebuild_gem();
    void rebuild_money();
};

// The coin font slot for a balance: 8 below 999,999,999, then 6, 4, 2 and 0 by tenfold steps.
int header_money_font(double money);
// The gem font slot for a balance of plain digits: 8 below 10^8, then 6, 4, 2 and 0 by hundredfold steps.
int header_gem_font(double gem);
// The scale at which a shaped amount in a font slot fits the room a header box leaves beside its icon.
double header_box_fit(int slot, const std::string& shaped);

// The refill button of the header: shown only while energy ≤ 1; its release asks for the refill popup.
struct ui_energy_full : button {
    void on_create() override;
    void on_button_step() override;
    void on_click() override;
    bool hit(double px, double py) const override;
};

// The refill question's yes: 50 gems fill the energy to the header's capacity, or a refusal.
struct ui_energy_full_yes : menu_yes_button {
    void on_click() override;
};
struct ui_energy_full_no : menu_no_button {
    void on_click() override;
};

// A gem icon that rises 80 px while fading in and then fades out, wherever a gem has just been found.
struct ui_gem_effect : eng::entity {
    double state = 0;  // 0 rising, 1 fading
    double ease_timer = 0;
    double ease_speed = 0;

    void on_create() override;
    void on_step() override;
    void on_draw() override;
};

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

