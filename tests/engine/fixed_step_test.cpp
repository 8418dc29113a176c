// The fixed-step clock of the desktop and browser loops: the first wake runs a frame at once, a late
// wake catches up at most four frames, a stall counts a quarter second at most, a held loop resyncs,
// and a wake stops as soon as its loop says so.
#include "engine/fixed_step.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace {

using eng::fixed_step;

// A loop on a made-up clock that stands still within a wake.
struct loop {
    fixed_step clock;
    double t = 0;
    bool allowed = true;
    std::vector<double> reals;  // the real seconds each frame was given

    explicit loop(double start) : t(start) { clock.start(t); }
    int wake_at(double now) {
        t = now;
        return clock.wake(now, [this] { return t; }, [this] { return allowed; },
                          [this](double real) { reals.push_back(real); });
    }
};

TEST(fixed_step, the_first_wake_runs_one_frame_at_once_and_then_waits_a_step) {
    loop l(10);
    EXPECT_EQ(l.wake_at(10), 1);
    EXPECT_EQ(l.reals, std::vector<double>{0.001});  // no time has passed: the least a frame is given
    EXPECT_NEAR(l.clock.until_next(), fixed_step::step, 1e-12);
    EXPECT_EQ(l.wake_at(10 + fixed_step::step / 2), 0);
    EXPECT_EQ(l.wake_at(10 + 1.5 * fixed_step::step), 1);
    EXPECT_NEAR(l.reals.back(), 1.5 * fixed_step::step, 1e-12);
}

TEST(fixed_step, a_late_wake_catches_up_four_frames_and_owes_the_rest) {
    loop l(0);
    l.wake_at(0);
    EXPECT_EQ(l.wake_at(0.1), 4);  // six frames are due
    ASSERT_EQ(l.reals.size(), 5u);
    EXPECT_NEAR(l.reals[1], 0.1, 1e-12);  // the first of the wake: the real time since the last frame
    for (int i = 2; i < 5; ++i) EXPECT_NEAR(l.reals[i], fixed_step::step, 1e-12);
    EXPECT_LT(l.clock.until_next(), 0);  // the two left over are due at the next wake
    EXPECT_EQ(l.wake_at(0.1), 2);
}

TEST(fixed_step, a_long_stall_counts_a_quarter_second_and_no_more) {
    loop l(0);
    l.wake_at(0);
    int frames = 0;
    for (int i = 0; i < 10; ++i) frames += l.wake_at(10);
    EXPECT_EQ(frames, 15);  // a quarter second of frames, not the ten seconds' six hundred
    EXPECT_NEAR(l.reals[1], fixed_step::most, 1e-12);
}

TEST(fixed_step, a_resync_forgets_the_time_the_loop_was_held) {
    loop held(0), kept(0);
    held.wake_at(0);
    kept.wake_at(0);
    held.clock.resync(5);
    EXPECT_EQ(held.wake_at(5), 0);
    EXPECT_EQ(kept.wake_at(5), 4);
    EXPECT_EQ(held.wake_at(5 + 1.5 * fixed_step::step), 1);
    EXPECT_NEAR(held.reals.back(), 1.5 * fixed_step::step, 1e-12);  // measured from the resync
}

TEST(fixed_step, a_wake_stops_when_its_loop_says_so_and_owes_the_frames) {
    loop l(0);
    l.wake_at(0);
    int asked = 0;
    const int ran = l.clock.wake(0.05, [] { return 0.05; }, [&] { return ++asked <= 1; },
                                 [&](double real) { l.reals.push_back(real); });
    EXPECT_EQ(ran, 1);
    EXPECT_EQ(asked, 2);  // asked before each frame: the second was refused
    EXPECT_EQ(l.wake_at(0.05), 2);
}

// The absences a loop hands on to the game: a hiding of a minute or more, measured from the first hiding;
// a loop that did not wake for a minute; never the hidden time twice, nor a wake after a short hiding.
TEST(absence_watch, tells_hidings_and_stalls_of_a_minute_or_more) {
    eng::absence_watch w;
    EXPECT_FALSE(w.woke(100));             // the first wake has nothing before it
    EXPECT_FALSE(w.shown(101));            // shown without a hiding
    w.hidden(110);
    w.hidden(150);                         // minimised after hidden: the first hiding counts
    EXPECT_FALSE(w.woke(160));             // no stall while hidden
    EXPECT_EQ(w.shown(710), std::optional<double>(600));
    EXPECT_FALSE(w.shown(720));            // once
    EXPECT_FALSE(w.woke(710.5));           // the hiding is not a stall as well
    w.hidden(800);
    EXPECT_FALSE(w.shown(859.9));          // under a minute: lost, as a short stall is
    EXPECT_FALSE(w.woke(870));
    EXPECT_FALSE(w.woke(929.9));
    EXPECT_EQ(w.woke(1000), std::optional<double>(1000 - 929.9));  // the machine slept
    EXPECT_FALSE(w.woke(1000.02));
}

}  // namespace
