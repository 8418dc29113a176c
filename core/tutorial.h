// The tutorial's eleven steps by name, and the player's count of them as a step.
#pragma once

// The steps in the order they are shown, each named by what brings it up; the player's `tutorial` counts
// the steps shown, so it holds the next one to show, and `done` once all have been.
enum class tutorial_step : int {
    welcome = 0,        // at once
    welcome_more = 1,   // at once, after the first
    run_ready = 2,      // the run's fighter stands ready
    menu_open = 3,      // the menu is open
    menu_more = 4,      // at once, after the menu's first
    punch_full = 5,     // the punch training is full
    gold_dug = 6,       // more than 19 gold dug with the pickaxe
    shop_open = 7,      // the footer shows the shop
    coins_bought = 8,   // coins were bought
    worker_hired = 9,   // a worker was hired
    gold_taken = 10,    // gold was taken from the store
    done = 11,
};

// The next step to show, as the player's `tutorial` holds it.
tutorial_step player_tutorial();
// Sets the player's `tutorial` to step s.
void set_player_tutorial(tutorial_step s);
