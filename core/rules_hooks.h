// Where the world clock and the mission draw write the save file and leave the scene; one switch each,
// so the save and the scene order plug in here and tests can watch them.
#pragma once
#include <functional>

// Writes the player state to the save file through the current save hook.
void rules_save();

// Moves on to the next scene in the scene order through the current hook.
void rules_next_scene();

// The hooks themselves: the save starts as sc_save, the scene change is set by the scenes; an empty hook
// does nothing.
std::function<void()>& rules_save_hook();
std::function<void()>& rules_next_scene_hook();
