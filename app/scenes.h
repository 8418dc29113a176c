// The game's scenes, in the order a start runs through them, and the hooks the runtime calls.
#pragma once

namespace eng {
class game;
}

// Adds every scene of the game to the runtime in scene order and sets the game's quit hook.
void register_scenes(eng::game& g);

// Runs when the player leaves (the window closes, the page is hidden), before the game ends: the server
// is told the player is here, and the player state is saved.
void on_quit();
