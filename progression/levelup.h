// Experience, the level-up bonus that every perk applies to its own value, and the level-up screen with
// its eleven perks.
#pragma once
#include <string>

#include "core/perks.h"
#include "engine/game.h"

// Adds experience a (raised by the experience perk), gains every level it fills with one point each,
// and tells the player once; does not save.
void sc_do_add_xp(double a);

// Number of perks and the highest level of each.
constexpr int levelup_perk_count = 11;
constexpr double levelup_perk_max = 10;

// The level of perk i (0 to 10, in screen order) in the player state, to read or raise.
double& levelup_perk_level(int i);

// The two description lines of perk i as the info button shows them, unshaped.
std::string levelup_perk_line1(int i);
std::string levelup_perk_line2(int i);

// Builds room_levelup: the footer, the point count, the eleven perks with their buttons and the scroller.
void levelup_build_scene(eng::game& g);

// The news badge of the home page's hub buttons: a six-frame pulse drawn 40 px below its button.
struct news_badge {
    bool on = false;
    double frame = 0;  // += 0.5 a frame, back to 0 after 5

    void step();
    void draw(double button_x, double button_y) const;
};

// Makes the home page's button to the level-up screen; it stays only once the tutorial is over.
void menu_levelup_create(eng::game& g);
