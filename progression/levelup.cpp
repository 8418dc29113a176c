// Perk levels raise a value by levelup_percent per level.
#include "progression/levelup.h"

#include "core/player.h"

double sc_do_apply_levelup(double v, double p) { return v + v * p * player().levelup_percent / 100; }
