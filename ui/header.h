// The header across the top of the menu: the balances, the energy refill and its popup, and the gem effect.
#pragma once
#include <string>

#include "core/named_state.h"
#include "engine/game.h"
#include "ui/button.h"
#include "ui/popup.h"

// The summary of the last lost run as the menu shows it once the boards are done: logical-order lines,
// the reason drawn in red; an empty title for none.
struct header_run_card {
    std::string title, score, best, gain, reason, hint;
};
// Leaves a run's summary for the menu: shown once the tutorial is over, after global has stood idle a
// moment (no message board, no tutorial board), for a few seconds; a board coming up hides it meanwhile.
void header_queue_run_card(const header_run_card& card);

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
    enum class pulse : int { shrinking = 0, growing = 1 };
    named_state<pulse> energy_text_state = pulse::shrinking;  // the energy figure's pulse
    popup_state_field energy_full;  // the refill popup
    menu_popup energy_full_popup;
    // The energy figure a press on the bar brings up for a few seconds: frames left, 0 while hidden; its
    // two shaped lines, the figure and the time until full, rebuilt when either moves.
    double energy_tip_timer = 0;
    std::string energy_tip_figure, energy_tip_time;
    std::string energy_tip_key;  // what the two lines were made from

    // The last run's card: frames global has stood idle, frames shown, and its shaped lines.
    double run_card_idle = 0, run_card_timer = 0;
    header_run_card run_card;

    // Takes a queued run card once global has stood idle a moment, and lets it go after a few seconds.
    void run_card_step();
    // Brings the energy figure up, or keeps it up a while longer.
    void show_energy_tip();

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

// The figure and the wait until full of an energy: "74/100" (floored), and the minutes until full at the
// given regeneration per second, rounded up, in hours and minutes from an hour on; "full" at the cap.
// Logical order, unshaped; the wait is empty when nothing refills.
std::string header_energy_figure(double energy, double energy_max);
std::string header_energy_wait(double energy, double energy_max, double per_second);

// The energy bar of the header as a control: its release brings the energy figure up.
struct ui_energy_bar : button {
    void on_create() override;
    void on_click() override;
    void on_draw() override {}  // the header draws the bar
};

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
    enum class state_name : int { rising = 0, fading = 1 };
    named_state<state_name> state = state_name::rising;
    double ease_timer = 0;
    double ease_speed = 0;

    void on_create() override;
    void on_step() override;
    void on_draw() override;
};
