// The settings panel's controls (music, sound, gift code, credits, the studio's pages), the exit button of
// the home page, the gift codes, the store review prompt and the credits scene.
#pragma once
#include <string>
#include <vector>

#include "engine/game.h"

struct menu_popup;

// Makes the panel's six controls in three rows, the right-hand one first: music and sound, gift code and
// credits, Telegram and Instagram.
void setting_add_controls(menu_popup& popup);

// Makes the exit button of the home page.
void menu_build_exit(eng::game& g);

// Asks for a gift code, pays it once per save or refuses it, sets the message and restarts the scene.
void sc_do_gift_code();

// Moves the social steps from 1 to 2 (saving) and opens the studio's Telegram channel.
void sc_do_open_telegram();
// Moves the social steps from 2 to 3 (saving) and opens the studio's Instagram page.
void sc_do_open_instagram();

// Makes the store review prompt of the menu; the menu calls it only while the prompt is due.
void app_review_create(eng::game& g);

// Builds room_credits: the three makers, the studio lines and the asset credits; a press leaves it.
void credits_build_scene(eng::game& g);

// The asset credits of credits.txt ("title | text" a line, "#" comments), each as "title: text".
std::vector<std::string> credits_asset_lines(const std::string& file_text);
