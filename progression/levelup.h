// Experience and the level-up bonus that every perk applies to its own value.
#pragma once

// The value v raised by perk level p: v + v·p·levelup_percent/100 (level 10 doubles it at 10 %).
double sc_do_apply_levelup(double v, double p);

// Adds experience a (raised by the experience perk), gains every level it fills with one point each,
// and tells the player once; does not save.
void sc_do_add_xp(double a);
