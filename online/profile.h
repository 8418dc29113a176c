// The profile screen room_profile: the player's name, gender, birth date, city, phone and e-mail, each
// changed with a press and saved at once, and the home page's button that leads there.
#pragma once
#include <string>

#include "engine/game.h"

// Builds room_profile: the footer, the screen's controller and its seven boxes.
void profile_build_scene(eng::game& g);

// Makes the profile button of the home page; it removes itself while achievement_active is 0.
void profile_build_menu_button(eng::game& g);

// One step of a birth-date part within [low, high], wrapping at both ends: up adds one, down takes one.
double profile_date_step(double value, bool up, double low, double high);
