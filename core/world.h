// The world clock: energy, the mission countdown and the gold mines move on once a second of frames,
// the play time is counted, and an absence is caught up in one go.
#pragma once
#include <functional>

// The scene frame rate the clocks count in.
constexpr int world_frame_rate = 60;

// The effective values the world runs on, with the perks folded in; global keeps them under these names.
struct world_values {
    double energy_max = 0;          // E: the energy cap
    double energy_per_sec = 0;      // R: energy regenerated per second
    double finance_capacity = 0;    // C: the gold the store holds
    double finance_efficiency = 0;  // e: gold per worker per second, also taken out of each worked mine
};

// E, R, C and e from the player state as it is now.
world_values world_effective_values();

// One frame of global's step, first thing: the world tick on global_t, then the play-time clock on
// stats_time_step; both counters live in the transient state and keep counting across scenes.
void world_frame(double& global_t, double& stats_time_step, const world_values& v);

// Called after every whole minute of play, when stats_time_min moves on (the program sets it: the game
// tells the server the player is here).
void set_world_minute_hook(void (*hook)());

// The same on the transient state's global_t and stats_time_step: what global's step calls.
void world_frame(const world_values& v);

// One second of world time: energy, the mission countdown (telling an open mission panel when the
// mission is replaced) and the mines.
void world_second(const world_values& v);

// Replays s seconds away with energy, the mission countdown and the mines, without saving or leaving.
void world_catch_up(double s);

// Catches up s seconds away, saves and goes to the next scene.
void sc_do_login(double s);

// Catches up s seconds away with energy only, then saves; stays in the scene.
void sc_do_offline(double s);

// Closes the gap that worked-out mine i leaves, once finance_worker has already been lowered.
void sc_do_restructure_mines(int i);

// Spends energy: energy falls by twice the amount, with no lower limit.
void sc_do_energy(double a);

// The mission panel registers its rebuild here while it is open (and clears it on closing); the clock
// calls it when a live second replaces the expired mission.
std::function<void()>& world_mission_panel_hook();
