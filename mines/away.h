// What an absence did to the world, told once on the welcome-back board: how long the player was away
// (and that at most eight hours count), what the mines dug, when the gold store filled and what that
// cost, what energy came back and whether the mission ran out.
#pragma once
#include <array>
#include <string>

#include "core/world.h"
#include "ui/board_queue.h"

// Below this many seconds away no board is shown.
constexpr double away_board_min = 300;
// The most seconds of an absence the catch-up counts.
constexpr double away_counted_max = 28800;

// The world as it stood before a catch-up.
struct away_before {
    double store = 0, worker = 0, energy = 0, mission_time = 0;
    std::array<double, 10> mine{};
};

// The player state's part that a catch-up moves, as it is now.
away_before away_note();

// The mines of a catch-up of s seconds replayed on their own (the energy and the mission do not touch
// them), by the world clock's steps.
struct away_mines {
    double dug = 0;       // gold that went into the store
    double full_at = -1;  // seconds into the absence when the store reached its capacity; -1 never, 0 before
    double lost = 0;      // gold the mines would have dug after that, had the store had room
};
away_mines away_replay_mines(const away_before& before, const world_values& v, double s);

// A duration in the board's words: "۲ ساعت و ۵ دقیقه" (unshaped), whole minutes, at least a minute.
std::string away_duration_text(double seconds);

// The welcome-back board of an absence of `reported` seconds of which `counted` were caught up, from the
// state before the catch-up and the player state now.
queued_board away_board(const away_before& before, double reported, double counted);

// After a catch-up: queues the welcome-back board when the absence was at least away_board_min.
void away_tell(const away_before& before, double reported, double counted);

// The board after a login that reached no server, once the energy caught up from the device's own clock:
// what that clock paid (the energy; the world goes on while the game is open) and what waits for the
// server. For a player the server knows (`known`, a complete user id) the server counts the time away, at
// most eight hours, at a start that reaches it, and the save copy goes up once the network is back; a
// player without an id has neither.
queued_board away_offline_board(const away_before& before, bool known);

// Queues that board.
void away_tell_offline(const away_before& before, bool known);
