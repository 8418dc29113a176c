// Start-up: what the entity `load` does when it is made in room_load, the first scene of every start and
// restart of the game.
#pragma once
#include <cstdint>
#include <string>

namespace eng {
class game;
}

// The store's product list: game_name + "_0" … "_4", "_gem_0" … "_gem_4", "_offer_0" … "_offer_3",
// joined by "," with no spaces.
std::string billing_product_list(const std::string& game_name);

// Seeds the generator with this number at every start instead of the clock (the driver's --seed).
void set_start_seed(std::uint64_t seed);

// Start-up, in this order: runtime options (the generator seeded), every transient field at its start
// value, store billing initialised in the Myket build (publish_market 2), the save file loaded and checked,
// then the next scene (room_menu in test_mode). A refused save shows "Hack" and restarts the game.
void game_start(eng::game& g);

// True once this run of the game has loaded an accepted save file; until then nothing may be saved over it.
bool game_loaded();

// Saves the player state when the game ends (window closed), unless start-up never loaded it.
void game_quit_save();
