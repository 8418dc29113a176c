// The driver's commands for measuring drawing and memory: live textures, a frame's draw list, the time of
// drawing the current frame again, and the process's memory.
#pragma once
#include "platform/headless/driver.h"

namespace eng {

// Adds `textures`, `memory`, `goto SCENE`, `draws FILE` and `redraw N` to the driver.
void add_bench_commands(script_driver& d);

}  // namespace eng
