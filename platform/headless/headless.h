// Runs the game with no window and no audio device: frames go into an 800×480 software surface (or
// nowhere with --no-render), the clock is fake and moves 1/60 s a frame, a script plays.
#pragma once
#include <functional>

#include "engine/game.h"
#include "engine/options.h"
#include "platform/headless/driver.h"

namespace eng {

// Runs the script of the options (standard input when none) to its end; the exit code.
// `extend` may add commands to the driver before the script starts.
int run_headless(game& g, const launch_options& opt, driver_hooks hooks,
                 const std::function<void(script_driver&)>& extend = {});

}  // namespace eng
