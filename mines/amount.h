// What the two pages of the gold economy share inside: the look of a floating amount.
#pragma once
#include <string>

#include "engine/game.h"

// Draws a floating amount's picture with its shaped text beside it, `rise` pixels above where it was
// made, in gold outlined in brown at the entity's opacity.
void sc_draw_floating_amount(const eng::entity& e, const std::string& text, double rise);
