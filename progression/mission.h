// The daily mission as the player sees it: what each kind says, its reward, and the home page's mission
// button with the panel on which a done mission is claimed.
#pragma once
#include <string>

#include "engine/game.h"

// What mission kind `kind` with goal `target` asks, unshaped.
std::string mission_text(double kind, double target);

// The current mission's progress: the level for kind 0, else mission_value.
double mission_progress();

// The vouchers (toman) and the experience a claim pays, both raised by the mission perk.
double mission_reward();
double mission_reward_xp();

// Seconds left as hours, minutes and seconds joined with " و ", the parts that are 0 left out; unshaped.
std::string mission_time_text(double seconds);

// Pays the current mission when it is done: vouchers, experience, a new mission, a save and the message.
// False, and nothing changes, while it is not done.
bool sc_do_mission_claim();

// Makes the home page's mission button; it stays only once the tutorial is over.
void menu_mission_create(eng::game& g);
