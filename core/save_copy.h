// The save as a copy for the game server: the player state as a sealed save text with the device's id and
// secret left out, read back only when its seal verifies; and the progress digest that tells whether the
// state moved on from the copy it was based on.
#pragma once
#include <string>

#include "core/player.h"

// The state as a save file's text, sealed as `data` is, with device_id and device_secret empty: a copy
// never carries a device's secret.
std::string save_copy_text(const player_state& p);

// Reads a copy: true, and `out` the state it holds, when the text is a save whose seal is present and
// verifies under the game's save key. False leaves `out` untouched.
bool save_copy_read(const std::string& text, player_state& out);

// A digest of what the player has made, as 16 hexadecimal digits: every field but the exit time, the
// device's id and secret and the server copy's own bookkeeping (cloud_*). Two states with the same
// digest hold the same progress.
std::string save_progress_digest(const player_state& p);

// The progress digest of the state as the load of this run read it from `data` (before the login's
// catch-up moved it on); empty before the load. The load calls save_copy_note_loaded.
const std::string& save_loaded_progress_digest();
void save_copy_note_loaded(const player_state& p);
