// The level-up bonus that every perk applies to its own value.
#include "core/perks.h"

#include "core/player.h"

double sc_do_apply_levelup(double v, double p) { return v + v * p * player().levelup_percent / 100; }
