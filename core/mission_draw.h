// The mission draw: a new mission of another kind with its goal, 24 hours of world time, and a save.
#pragma once

// The eleven mission kinds, in the order of mission_index.
enum mission_kind {
    mission_reach_level = 0,
    mission_buy_coins = 1,
    mission_buy_offer = 2,
    mission_buy_mines = 3,
    mission_take_gold = 4,
    mission_pickaxe = 5,
    mission_watch_videos = 6,
    mission_destroy_obstacles = 7,
    mission_punch = 8,
    mission_kick = 9,
    mission_head_butt = 10,
};

// The mission kind of blow b (0 punch, 1 kick, 2 head-butt).
constexpr mission_kind mission_of_blow(int b) { return static_cast<mission_kind>(mission_punch + b); }

// Counts `amount` towards the current mission when it is of kind `kind`; every activity counts through it.
void sc_do_mission_add(mission_kind kind, double amount = 1);

// Seconds of world time a new mission runs.
constexpr double mission_duration = 86400;

// Replaces the current mission by one of another kind with a freshly drawn goal, then saves.
void sc_do_mission_update();
