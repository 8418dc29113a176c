// The gold economy of the menu: the mine office (page 4) with its yard, store and four purchases, and the
// work page (page 3) where the fighter digs the work mine with a pickaxe and a spider may bring gold.
#pragma once
#include <string>

#include "engine/game.h"
#include "ui/popup.h"

// Builds the mine office at page offset +2W: controller, background and the four page buttons.
void finance_build_page(eng::game& g);
// Builds the work page at page offset +W: background, fighter, efficiency button, spider, buy-mine button.
void work_build_page(eng::game& g);

// Prices in coins of the office's purchases; L is the current level.
double finance_price_efficiency(double level);  // floor(2^(L/2) × 1000), also the work efficiency
double finance_price_capacity(double level);    // floor((1 + L/2)² × 1000)
constexpr double finance_price_worker = 1000;
constexpr double finance_price_mine = 2000;
// At most this many mines in all, waiting and worked.
constexpr int finance_mines_max = 10;

// The mine office's popup host: one popup state per purchase, checked every frame in the order
// efficiency, capacity, worker, mine, work efficiency.
struct finance_controller : eng::entity {
    popup_state_field efficiency, capacity, worker, mine, character_mine;
    double upgrade_cost = 0;    // the price of the open popup
    std::string upgrade_text;   // its shaped price line
    std::string text;           // its shaped headline
    // The five headlines, shaped when the controller is made.
    std::string efficiency_text, capacity_text, worker_text, mine_text, character_mine_text;
    double board_ease_speed = eng::frame_rate / 2.0, text_ease_speed = eng::frame_rate / 1.5;
    menu_popup popup;

    void on_create() override;
    // Opens, animates and closes the popups.
    void on_step() override;
    // The open popup: captured screen, veil, board, headline above the centre and price line below.
    void on_draw() override;
    // Every confirm restarts the menu under the open popup: its captured screen goes with it.
    void on_destroy() override;

    // The popup state that is shown, first in the checking order, or null.
    popup_state_field* open_state();
};

// A floating amount of the mine office (and of the spider): rises while it fades in, then fades out.
struct finance_effect : eng::entity {
    std::string text;  // shaped
    double phase = 0, timer = 0, rise = 0;

    void on_create() override;
    void on_step() override;
    void on_draw() override;
};

// The buy-mine question's answers, made by menu_controller: yes pays buy_mine_cost gems for a full work
// mine (or refuses) and restarts the menu; no closes the question.
struct work_buy_mine_yes : menu_yes_button {
    void on_click() override;
};
struct work_buy_mine_no : menu_no_button {
    void on_click() override;
};
