// The level-up bonus: every perk raises its own value by levelup_percent per perk level.
#pragma once

// The value v raised by perk level p: v + v·p·levelup_percent/100 (level 10 doubles it at 10 %).
double sc_do_apply_levelup(double v, double p);
