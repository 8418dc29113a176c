// The player's tutorial count read and written as a step.
#include "core/tutorial.h"

#include <cmath>

#include "core/player.h"

tutorial_step player_tutorial() { return static_cast<tutorial_step>(static_cast<int>(std::floor(player().tutorial))); }

void set_player_tutorial(tutorial_step s) { player().tutorial = static_cast<double>(s); }
