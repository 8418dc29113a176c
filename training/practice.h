// The practice page of the menu: the three blow buttons and their bars, the fighter who trains on the
// swinging target, the upgrade and refill popups, the target popup and the poster on the wall.
#pragma once
#include <array>
#include <string>

#include "core/named_state.h"
#include "engine/game.h"
#include "ui/button.h"
#include "ui/page.h"
#include "ui/popup.h"

// Builds every entity of the practice page at its offset, in the menu's order.
void practice_build_page(eng::game& g);

// One impact on the training target: a sound of the target on show, when sound is on.
void sc_sound_practice_hit();

// The Persian name of blow b (0 punch, 1 kick, 2 head-butt) as the texts use it.
std::string practice_blow_name(int b);
// Progress one tap adds: progress_rate with the training perk, divided by 100.
double practice_tap_progress();
// True when blow b's bar holds its level / 2 units, within the game's tolerance.
bool practice_bar_full(int b);
// Coins for the next level of an attribute at level a: floor((a/2 + 1)² · 500).
double practice_upgrade_price(double a);
// Gems that fill blow b's bar at once: floor((level/2 − progress) · 25), at least 1.
double practice_full_price(double level, double progress);
// Gems for the target after the highest one owned.
double practice_cage_price(double cage_level);

// The host of the page's popups: upgrade, then refill, then target; one of them moves per frame.
struct practice_controller : eng::entity {
    popup_state_field upgrade;  // upgrade popup
    double upgrade_index = 0;
    double upgrade_type = -1;
    std::array<double, 3> upgrade_cost{};
    std::array<std::string, 3> upgrade_text;            // shaped price lines
    std::array<std::array<std::string, 3>, 3> text;     // shaped headlines [blow][attribute]
    std::string select_text;

    popup_state_field full;  // refill popup
    double full_index = 0;
    double full_cost = 0;
    std::string full_text;  // shaped question

    popup_state_field cage;  // target popup
    double cage_index = 0;  // the target being looked at in the popup
    double cage_cost = 0;
    std::string cage_text;  // shaped price line

    menu_popup upgrade_popup, full_popup, cage_popup;

    // Builds the headlines and the target price from the player state as it is now.
    void on_create() override;
    // The first popup not closed, in the order upgrade, refill, target.
    void on_step() override;
    // The popup on show.
    void on_draw() override;
    // Lets go of the captured screens of popups still open when the scene ends.
    void on_destroy() override;

    // Shows frame 0 (buy) on the target popup's button at the next target, else frame 1 (select).
    void cage_browsed();
};

// The practice fighter's states.
enum class practice_character_state : int { standing = 0, striking = 1, tired = 2 };

// The fighter of the practice page: stands, flourishes now and then, strikes the target, tires.
struct practice_character : menu_page_entity {
    named_state<practice_character_state> state = practice_character_state::standing;
    double idle_t = 0;
    double idle_time = 5.0 * eng::frame_rate;
    double blow = 0;   // the blow being struck
    double speed = 0.5;  // the animation speed while the page is near

    void on_create() override;
    void on_step() override;
    // Strikes blow b: its animation from the start, unless it is playing already.
    void strike(int b);
};

// The training target's states.
enum class practice_cage_state : int { at_rest = -1, pushed = 0, swinging_back = 1 };

// The training target, hanging from its pivot; an impact pushes it and it swings back to rest.
struct practice_cage : menu_page_entity {
    named_state<practice_cage_state> state = practice_cage_state::at_rest;
    double force = 0;   // degrees per frame
    double back = 0;    // degrees per frame

    void on_create() override;
    void on_step() override;
    // An impact of force f.
    void push(double f);
    // One frame of the swing.
    void swing();
};

// The refill button above a blow button: shows after five taps since it was made or last used.
struct practice_full : button {
    double index = 0;
    double use = 0;

    void on_create() override;
    void on_button_step() override;
    void on_click() override;
    bool hit(double px, double py) const override;
};

// The button of one blow: a tap trains it, or asks for its upgrade once the bar is full.
struct practice_hit_button : touch_control<menu_page_entity> {
    double index = 0;
    std::string level_draw;  // shaped level, empty at level 1
    eng::entity_id full = 0;
    double p = 0;            // progress a tap adds, fixed at creation
    double bar_w = 0, bar_h = 0;

    void on_create() override;
    void on_press() override;
    void on_draw() override;
};

// The page button that opens the target popup; it shows the target on show.
struct practice_cage_upgrade : menu_page_button {
    void on_create() override;
    void on_page_click() override;
    void on_draw() override;
};

// The poster on the wall; a press shows the next one collected.
struct practice_poster : touch_control<menu_page_entity> {
    void on_create() override;
    void on_press() override;
    void on_draw() override;
};
