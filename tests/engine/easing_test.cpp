// The easing curves: ends, known midpoints and the guard against a zero duration.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/easing.h"

namespace {

using curve = double (*)(double, double, double, double);

// One row of the table the tests loop over; the name goes into SCOPED_TRACE, so a failure tells
// which curve broke.
struct curve_case {
    const char* name;
    curve f;
    double at_half;     // value at t = d/2 for b = 0, c = 1
    bool symmetric;     // an in-out curve that passes b + c/2 at half time
};

// The halves follow from each formula at 0.5: in_quart is 0.5^4 = 0.0625 and its out twin is 1 -
// 0.0625 = 0.9375. A curve that leaves the range shows here too: in_back gives 0.25 * (2.70158 *
// 0.5 - 1.70158) = -0.0876975.
const curve_case curves[] = {
    {"linear", eng::ease_linear, 0.5, true},
    {"in_quad", eng::ease_in_quad, 0.25, false},
    {"out_quad", eng::ease_out_quad, 0.75, false},
    {"in_out_quad", eng::ease_in_out_quad, 0.5, true},
    {"in_cubic", eng::ease_in_cubic, 0.125, false},
    {"out_cubic", eng::ease_out_cubic, 0.875, false},
    {"in_out_cubic", eng::ease_in_out_cubic, 0.5, true},
    {"in_quart", eng::ease_in_quart, 0.0625, false},
    {"out_quart", eng::ease_out_quart, 0.9375, false},
    {"in_out_quart", eng::ease_in_out_quart, 0.5, true},
    {"in_quint", eng::ease_in_quint, 0.03125, false},
    {"out_quint", eng::ease_out_quint, 0.96875, false},
    {"in_out_quint", eng::ease_in_out_quint, 0.5, true},
    {"in_sine", eng::ease_in_sine, 1 - std::sqrt(0.5), false},
    {"out_sine", eng::ease_out_sine, std::sqrt(0.5), false},
    {"in_out_sine", eng::ease_in_out_sine, 0.5, true},
    {"in_expo", eng::ease_in_expo, 0.03125, false},
    {"out_expo", eng::ease_out_expo, 0.96875, false},
    {"in_out_expo", eng::ease_in_out_expo, 0.5, true},
    {"in_circ", eng::ease_in_circ, 1 - std::sqrt(0.75), false},
    {"out_circ", eng::ease_out_circ, std::sqrt(0.75), false},
    {"in_out_circ", eng::ease_in_out_circ, 0.5, true},
    {"in_back", eng::ease_in_back, -0.0876975, false},
    {"out_back", eng::ease_out_back, 1.0876975, false},
    {"in_out_back", eng::ease_in_out_back, 0.5, true},
    {"in_bounce", eng::ease_in_bounce, 0.234375, false},
    {"out_bounce", eng::ease_out_bounce, 0.765625, false},
    {"in_out_bounce", eng::ease_in_out_bounce, 0.5, true},
    {"in_elastic", eng::ease_in_elastic, -0.015625, false},
    {"out_elastic", eng::ease_out_elastic, 1.015625, false},
    {"in_out_elastic", eng::ease_in_out_elastic, 0.5, true},
};

TEST(easing, every_curve_starts_at_b_and_ends_at_b_plus_c) {
    for (const auto& k : curves) {
        SCOPED_TRACE(k.name);
        // The arguments are time, start, change and duration, so the end is 10 + 50 = 60. The
        // tight tolerance matters for the exponential curves: a bare 2^-10 left at the start would
        // be off by 50 / 1024, about 0.05.
        EXPECT_NEAR(k.f(0, 10, 50, 2), 10, 1e-9);
        EXPECT_NEAR(k.f(2, 10, 50, 2), 60, 1e-9);
        // A falling change mirrors a rising one.
        EXPECT_NEAR(k.f(0, 10, -50, 2), 10, 1e-9);
        EXPECT_NEAR(k.f(2, 10, -50, 2), -40, 1e-9);
    }
}

// Checks the shape on the unit curve first, then on a scaled one: in_quad must give 100 + 200 *
// 0.25 = 150 at 15 of 30. The second tolerance is wider because rounding in the table is
// multiplied by 200.
TEST(easing, half_time_values_match_the_standard_curves) {
    for (const auto& k : curves) {
        SCOPED_TRACE(k.name);
        EXPECT_NEAR(k.f(0.5, 0, 1, 1), k.at_half, 1e-6);
        // The curves scale with b, c and d alike.
        EXPECT_NEAR(k.f(15, 100, 200, 30), 100 + 200 * k.at_half, 1e-4);
        if (k.symmetric) {
            EXPECT_NEAR(k.f(3, 7, 9, 6), 7 + 4.5, 1e-9);
        }
    }
}

TEST(easing, out_back_overshoots_before_it_settles) {
    // The menu boards grow past full size and settle back.
    double peak = 0;
    // The size runs from 0.1 to 1.0. At half time it is already 0.1 + 0.9 * 1.0876975, about
    // 1.079, so a curve without the overshoot cannot reach the 1.05 asked for below.
    for (int t = 0; t <= 30; ++t) peak = std::max(peak, eng::ease_out_back(t, 0.1, 0.9, 30));
    EXPECT_GT(peak, 1.05);
    EXPECT_NEAR(eng::ease_out_back(30, 0.1, 0.9, 30), 1.0, 1e-9);
}

TEST(easing, a_zero_duration_gives_the_end_value_not_nan) {
    for (const auto& k : curves) {
        SCOPED_TRACE(k.name);
        // The comparison is exact, and NaN equals nothing, so a division by the zero duration
        // would fail here. A negative duration also has to give 3 + 4 = 7, whatever the time.
        EXPECT_EQ(k.f(0, 3, 4, 0), 7);
        EXPECT_EQ(k.f(5, 3, 4, -1), 7);
    }
}

}  // namespace
