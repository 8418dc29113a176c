// Progress reaches the save file as it is made, not only when a screen saves: a save every few seconds
// while the player state changes, at once when the level, the perk points or the gems move, and in the
// second frame of a scene of play (its first builds and draws the screen). The check is a digest of the
// state, taken at most once a second.
#pragma once
#include <cstdint>

// Seconds between two saves while the state keeps changing, and between two checks of the digest.
constexpr double autosave_every = 3.0;
constexpr double autosave_check_every = 1.0;

// One frame of a scene of play, from global's step: `scene_entity` is the id of that global, so a new one
// is a scene begun. Saves nothing until start-up has loaded the file (`loaded`, game_loaded()).
void autosave_frame(std::uint64_t scene_entity, bool loaded);

// Forgets the frame's memory (a new start of the game).
void autosave_reset();
