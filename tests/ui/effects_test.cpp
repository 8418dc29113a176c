// The please-wait dots and the impact puff.
#include <gtest/gtest.h>

#include "engine/game.h"
#include "engine/gfx.h"
#include "ui/effects.h"

namespace {

// Steps the dots through a one-scene game to check their index at given frame totals, then checks
// the impact offsets from a table and that a hit adds particles.
TEST(please_wait_test, the_dots_move_every_sixteen_frames_and_wrap) {
    eng::game g;
    please_wait* w = nullptr;
    g.add_scene("room_test", [&](eng::game& s) { w = s.create<please_wait>(400, 390); });
    g.run_frame();  // builds the scene and runs its first step
    const int shown_after[][2] = {{15, 0}, {16, 1}, {32, 2}, {48, 3}, {64, 0}, {80, 1}};
    // Starts at 1 because the building frame counts: 14 more runs reach 15, and the next turns
    // shown from 0 to 1.
    int done = 1;
    for (const auto& c : shown_after) {
        for (; done < c[0]; ++done) g.run_frame();
        EXPECT_EQ(w->shown, c[1]) << "after " << c[0] << " frames";
    }
    EXPECT_NE(w->texts[0], w->texts[3]);
}

TEST(effect_hit_test, impact_points) {
    struct point_case {
        int blow, frame;
        double dx, dy;
    };
    // Blows 0 and 1 give zeros at the wrong frame, while blow 2 gives one offset at both frames 0
    // and 37.
    const point_case cases[] = {{0, 11, 130, 166}, {0, 12, 0, 0}, {1, 22, 56, 90}, {1, 11, 0, 0},
                                {2, 0, 72, 153},   {2, 37, 72, 153}};
    for (const auto& c : cases) {
        const hit_offset o = sc_effect_hit_offset(c.blow, c.frame);
        EXPECT_EQ(o.dx, c.dx) << c.blow << "/" << c.frame;
        EXPECT_EQ(o.dy, c.dy) << c.blow << "/" << c.frame;
    }
    eng::game g;
    eng::entity* fighter = nullptr;
    g.add_scene("room_test", [&](eng::game& s) { fighter = s.create<eng::entity>(100, 400); });
    g.run_frame();
    // Compared with afterwards, so particles already present don't matter.
    const auto before = eng::particles_count();
    sc_effect_hit(*fighter, 0, 11);
    EXPECT_GT(eng::particles_count(), before);
}

}  // namespace
