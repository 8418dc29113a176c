// A test player's device: an id and a secret of the form the game makes, each player its own, made from
// its user id so that a test reads the same every run.
#pragma once
#include <string>

#include "core/player.h"

inline player_state& with_device(player_state& p, char mark = 'd') {
    std::string base = p.user_id;
    base.resize(16, '0');
    p.device_id = base + std::string(16, mark);
    p.device_secret = base + std::string(15, 'e') + mark;
    return p;
}
