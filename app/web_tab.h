// The game in one tab of the browser at a time, in the game's own pictures: the board of a tab opened
// while another holds the game, with its button to play here, and the board a tab leaves up when the
// game went to another.
#pragma once
#include <functional>

#include "engine/game.h"

// The scene of a tab that does not hold the game: the login's hall, the message board saying the game
// is open in another tab and a button that asks for it. Once this tab holds the game, `opened` is asked
// each frame until it returns true (the save folder read in), and the game starts from room_load.
extern const char* const web_tab_scene;
void web_tab_add_scene(eng::game& g, std::function<bool()> opened);

// The board over the last picture of a tab that gave the game to another: where the game went, and the
// button that brings it back (the page takes that tap: the frames have stopped).
void web_tab_gone_board(eng::game& g);
