// The menu's insides shared between its files: the builders of the five pages and the places where the
// screens of later pages, the settings controls and the review prompt join the menu.
#pragma once
#include "engine/game.h"

struct menu_popup;

// Each builds one page's entities at its offset, (p − 2)·800, in the order the page lists them.
void menu_build_shop_page(eng::game& g);
void menu_build_practice_page(eng::game& g);
void menu_build_home_page(eng::game& g);
void menu_build_work_page(eng::game& g);
void menu_build_mine_page(eng::game& g);

// The review prompt of the menu, when it is due.
void menu_create_app_review(eng::game& g);

// The settings panel's controls besides its close control.
void menu_add_setting_controls(menu_popup& popup);
