// The developer keys (T, P) of every scene of play, answered for global when the debug_keys setting is on.
#pragma once
#include "engine/input.h"
#include "ui/global.h"

void dev_keys_key(global& g, eng::key k);
