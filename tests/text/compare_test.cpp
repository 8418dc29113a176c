// The one tolerance of game comparisons: values closer than 0.00001 are equal.
#include <gtest/gtest.h>

#include <cmath>

#include "core/compare.h"

// Checks the tolerant comparisons and the floor against tables of worked values. In the first
// table exactly one of equal, less and greater holds for each pair, and the expected answers of
// the other three functions are derived from those. The second test applies the same tolerance to
// rounding down.
TEST(compare, values_closer_than_the_tolerance_are_equal) {
    const struct {
        double a, b;
        bool eq, lt, gt;
    } rows[] = {
        {1.0, 1.0, true, false, false},
        {1.0, 1.000009, true, false, false},
        {1.000009, 1.0, true, false, false},
        {1.0, 1.00002, false, true, false},
        {1.00002, 1.0, false, false, true},
        // Ten taps of 0.1 fill a bar of 1 even though the sum falls short in binary.
        {0.1 + 0.1 + 0.1 + 0.1 + 0.1 + 0.1 + 0.1 + 0.1 + 0.1 + 0.1, 1.0, true, false, false},
        {-5.0, 5.0, false, true, false},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(sc_eq(r.a, r.b), r.eq) << r.a << " " << r.b;
        EXPECT_EQ(sc_ne(r.a, r.b), !r.eq) << r.a << " " << r.b;
        EXPECT_EQ(sc_lt(r.a, r.b), r.lt) << r.a << " " << r.b;
        EXPECT_EQ(sc_gt(r.a, r.b), r.gt) << r.a << " " << r.b;
        EXPECT_EQ(sc_le(r.a, r.b), r.lt || r.eq) << r.a << " " << r.b;
        EXPECT_EQ(sc_ge(r.a, r.b), r.gt || r.eq) << r.a << " " << r.b;
    }
    // NaN must fail all five, so "less or equal" cannot be written as "not greater".
    const double nan = std::nan("");
    EXPECT_FALSE(sc_eq(nan, nan) || sc_lt(nan, 1) || sc_gt(nan, 1) || sc_le(nan, 1) || sc_ge(nan, 1));
}

TEST(compare, a_floor_takes_a_value_just_under_a_whole_number_as_that_number) {
    double tenth_sum = 0;
    for (int i = 0; i < 10; ++i) tenth_sum += 0.1;
    // 4.99998 lies 0.00002 under 5, more than the tolerance, and so gives 4, while
    // 4.999999999999998 gives 5.
    const struct {
        double v, floor;
    } rows[] = {
        {tenth_sum, 1},                         // 0.9999999999999999
        {(0.5 - 0.3000000000000001) * 25, 5},   // 4.999999999999998
        {4.99998, 4},                           // further below than the tolerance
        {4.5, 4},
        {7, 7},
        {-1.4e-12, 0},                          // what a level-up leaves of a thousand tenths
        {1e-12, 0},
        {-0.5, -1},
        {-2.000001, -2},
        {1234567.9, 1234567},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(sc_floor(r.v), r.floor) << r.v;
        // EXPECT_EQ takes -0.0 and 0 as equal, so the sign is checked separately; the -1.4e-12 row
        // is where it could slip through.
        EXPECT_FALSE(std::signbit(sc_floor(r.v)) && r.floor == 0) << r.v << " keeps a minus sign";
    }
    EXPECT_TRUE(std::isnan(sc_floor(std::nan(""))));
}
