// The board of two copies that both moved on: this device's and the server's side by side (level, coins,
// gems, best score, time played, when), and a button under each to keep it.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "core/player.h"
#include "engine/game.h"

// Opens the board in the menu over the frozen scene. `there_at` is when the server got its copy (Unix
// seconds); `bought` adds the line that the purchases of the copy left aside come along. `choose` gets
// true for the server's copy, false for this device's, once, as the board closes.
void cloud_board_show(eng::game& g, const player_state& here, const player_state& there, double there_at,
                      bool bought, std::function<void(bool take_server)> choose);

// The lines of one side of the board, top to bottom (unshaped): its title, level, coins, gems, best score,
// time played, and how long ago it was saved (`ago`, seconds).
std::vector<std::string> cloud_board_lines(const char* title, const player_state& p, double ago);
// How long ago, in the board's words: «همین الان», «N دقیقه پیش», «N ساعت پیش», «N روز پیش» (unshaped).
std::string cloud_ago_text(double seconds);
