// The game's one comparison of numbers: two values closer than compare_tolerance count as equal; the floor
// that shows and prices sums with the same tolerance; and the one conversion of a number to a whole index
// or count.
#pragma once
#include <climits>
#include <cmath>

// Values that differ by less than this are equal; the training bars rely on it.
inline constexpr double compare_tolerance = 0.00001;

// a equals b within the tolerance.
inline bool sc_eq(double a, double b) { return std::fabs(a - b) < compare_tolerance; }

// a differs from b by at least the tolerance.
inline bool sc_ne(double a, double b) { return !sc_eq(a, b); }

// a is less than b and not equal to it.
inline bool sc_lt(double a, double b) { return a < b && !sc_eq(a, b); }

// a is greater than b and not equal to it.
inline bool sc_gt(double a, double b) { return a > b && !sc_eq(a, b); }

// a is less than b or equal to it.
inline bool sc_le(double a, double b) { return a < b || sc_eq(a, b); }

// a is greater than b or equal to it.
inline bool sc_ge(double a, double b) { return a > b || sc_eq(a, b); }

// The floor of a sum of small steps, for showing or pricing: a value within the tolerance below a whole
// number counts as that number, and a floor of zero carries no sign.
inline double sc_floor(double v) {
    double f = std::floor(v);
    if (sc_eq(v, f + 1)) f += 1;
    return f == 0 ? 0.0 : f;
}

// The whole part of v as an int, clamped to the range of int and 0 for NaN: any number a save file holds
// converts without undefined behaviour.
inline int sc_int(double v) {
    if (std::isnan(v)) return 0;
    if (v >= static_cast<double>(INT_MAX)) return INT_MAX;
    if (v <= static_cast<double>(INT_MIN)) return INT_MIN;
    return static_cast<int>(v);
}
