// Perk levels raise a value by levelup_percent per level; experience fills levels that give perk points.
#include "progression/levelup.h"

#include <cmath>
#include <stdexcept>

#include "core/compare.h"
#include "core/player.h"
#include "core/transient.h"
#include "engine/game.h"
#include "ui/header.h"
#include "ui/sound_cues.h"

namespace {

// The header's experience text follows at once; rules tests add experience with no game running.
void refresh_header() {
    try {
        if (auto* h = eng::world().first<ui_header>()) h->rebuild_xp_number();
    } catch (const std::logic_error&) {
    }
}

}  // namespace

void sc_do_add_xp(double a) {
    player_state& p = player();
    // An amount that is not a number would fill levels without end or poison xp for good.
    if (!std::isfinite(a)) return;
    p.xp += sc_do_apply_levelup(a, p.levelup_xp);
    bool gained = false;
    // xp_next only grows from a positive start; a level that needs nothing would never end the loop.
    while (sc_gt(p.xp_next, 0) && sc_ge(p.xp, p.xp_next)) {
        p.xp -= p.xp_next;
        p.xp_next *= 1.2;
        p.xp_level += 1;
        p.xp_point += 1;
        gained = true;
    }
    if (gained) {
        transient().message = "سطح شما ارتقا پیدا کرد";
        sc_sound_levelup();
    }
    refresh_header();
}
