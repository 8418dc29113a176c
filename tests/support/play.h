// Test helpers that drive the game through its frame loop as a player's finger would.
// A test target that reads the built pictures defines KELVARO_ASSET_DIR.
#pragma once
#include "engine/game.h"
#include "engine/gfx.h"
#include "engine/input.h"

namespace play {

#ifdef KELVARO_ASSET_DIR
// Reads the built sprite list once; controls are hit on their pictures.
inline bool assets_read() {
    static const bool ok = eng::assets_load(KELVARO_ASSET_DIR);
    return ok;
}
#endif

// Runs n frames.
inline void frames(eng::game& g, int n) {
    for (int i = 0; i < n; ++i) g.run_frame();
}

// A press, a frame, a release and a frame at (x, y).
inline void tap(eng::game& g, double x, double y) {
    eng::input_event e;
    e.kind = eng::input_event::pointer_down;
    e.x = x;
    e.y = y;
    g.push_input(e);
    g.run_frame();
    e.kind = eng::input_event::pointer_up;
    g.push_input(e);
    g.run_frame();
}

}  // namespace play
