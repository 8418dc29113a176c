// When the game saves by itself: see autosave.h.
#include "core/autosave.h"

#include "core/player.h"
#include "core/save.h"
#include "engine/clock.h"

namespace {

struct autosave_memory {
    std::uint64_t scene_entity = 0;
    double checked_at = -1;
    // What a level-up, a perk or a purchase moves, as the last frame saw it.
    double xp_level = 0, xp_point = 0, gem = 0;
    bool seen = false;
    // A scene begun with something unsaved saves in its second frame (its first builds and draws the
    // whole screen), unless a save was written in between: the digest the file held as it began.
    bool scene_save_due = false;
    std::uint64_t written_at_scene = 0;
};

autosave_memory& memory() {
    static autosave_memory m;
    return m;
}

bool changed() { return save_state_digest() != save_written_digest(); }

// A save at once (a level-up, a perk, gems, a scene begun) is written before the frame goes on; a timed
// one is handed to the writer thread, off the frame's path.
void save_if_changed(bool at_once) {
    if (!changed()) return;
    if (at_once) sc_save();
    else sc_save_in_background();
}

}  // namespace

void autosave_reset() { memory() = autosave_memory(); }

void autosave_frame(std::uint64_t scene_entity, bool loaded) {
    if (!loaded) return;
    autosave_memory& m = memory();
    const player_state& p = player();
    const double now = eng::clock_now();
    const bool scene_begun = scene_entity != m.scene_entity;
    const bool milestone = m.seen && (p.xp_level != m.xp_level || p.xp_point != m.xp_point || p.gem != m.gem);
    m.scene_entity = scene_entity;
    m.xp_level = p.xp_level;
    m.xp_point = p.xp_point;
    m.gem = p.gem;
    m.seen = true;
    const bool scene_save = m.scene_save_due && !scene_begun && save_written_digest() == m.written_at_scene;
    if (!scene_begun) m.scene_save_due = false;
    if (milestone || scene_save) {
        m.checked_at = now;
        m.scene_save_due = false;
        save_if_changed(true);
        return;
    }
    if (scene_begun) {
        m.checked_at = now;
        m.scene_save_due = changed();
        m.written_at_scene = save_written_digest();
        return;
    }
    // A clock set back counts as time gone by, so the saves never stop.
    if (now >= m.checked_at && now - m.checked_at < autosave_check_every) return;
    m.checked_at = now;
    const double written = save_written_at();
    if (written >= 0 && now >= written && now - written < autosave_every) return;
    save_if_changed(false);
}
