// The settings' «انتقال بازی» screen: a transfer code for another device, the place to enter a code from
// one, and the recovery code to write down.
#pragma once
#include "engine/game.h"

void transfer_build_scene(eng::game& g);
