// The standard easing curves, written after the well-known Penner equations.
// Every curve answers a zero or negative duration with its end value instead of dividing by it.
#include "engine/easing.h"

#include <cmath>
#include <numbers>

namespace eng {

namespace {
// Computes animation values: t is the time elapsed, b the start value, c the total change and d
// the duration, so a curve runs from b at t = 0 to b + c at t = d. Except for the bounce family,
// whose variants build on ease_out_bounce, the functions stand alone, and none keeps state. Time
// is not clamped, so callers must keep t within 0 to d.
constexpr double pi = std::numbers::pi;
constexpr double back_s = 1.70158;
}  // namespace

double ease_linear(double t, double b, double c, double d) {
    if (d <= 0) return b + c;
    return c * t / d + b;
}

double ease_in_quad(double t, double b, double c, double d) {
    if (d <= 0) return b + c;
    t /= d;
    return c * t * t + b;
}
double ease_out_quad(double t, double b, double c, double d) {
    if (d <= 0) return b + c;
    t /= d;
    return -c * t * (t - 2) + b;
}
double ease_in_out_quad(double t, double b, double c, double d) {
    if (d <= 0) return b + c;
    // Scales time to 0..2, so each half of the curve spans one unit and covers half the change.
    // With b = 0, c = 100 and d = 10, t = 2.5 gives 50 * 0.25 = 12.5 and t = 7.5 gives 87.5.
    t /= d / 2;
    if (t < 1) return c / 2 * t * t + b;
    t -= 1;
    return -c / 2 * (t * (t - 2) - 1) + b;
}

double ease_in_cubic(double t, double b, double c, double d) {
    if (d <= 0) return b + c;
    t /= d;
    return c * t * t * t + b;
}
double ease_out_cubic(double t, double b, double c, double d) {
    if (d <= 0) return b + c;
    // Shifted time runs from -1 to 0, so the cube rises from -1 to 0 and adding 1 gives 0 to 1.
    t = t / d - 1;
    return c * (t * t * t + 1) + b;
}
double ease_in_out_cubic(double t, double b, double c, double d) {
    if (d <= 0) return b + c;
    t /= d / 2;
    if (t < 1) return c / 2 * t * t * t + b;
    t -= 2;
    return c / 2 * (t * t * t + 2) + b;
}

double ease_in_quart(double t, double b, double c, double d) {
    if (d <= 0) return b + c;
    t /= d;
    return c * t * t * t * t + b;
}
double ease_out_quart(double t, double b, double c, double d) {
    if (d <= 0) return b + c;
    // An even power loses the sign of the shifted time and falls from 1 to 0, hence the negated
    // form where the cubic adds 1.
    t = t / d - 1;
    return -c * (t * t * t * t - 1) + b;
}
double ease_in_out_quart(double t, double b, double c, double d) {
    if (d <= 0) return b + c;
    t /= d / 2;
    if (t < 1) return c / 2 * t * t * t * t + b;
    t -= 2;
    return -c / 2 * (t * t * t * t - 2) + b;
}

double ease_in_quint(double t, double b, double c, double d) {
    if (d <= 0) return b + c;
    t /= d;
    return c * t * t * t * t * t + b;
}
double ease_out_quint(double t, double b, double c, double d) {
    if (d <= 0) return b + c;
    t = t / d - 1;
    return c * (t * t * t * t * t + 1) + b;
}
double ease_in_out_quint(double t, double b, double c, double d) {
    if (d <= 0) return b + c;
    t /= d / 2;
    if (t < 1) return c / 2 * t * t * t * t * t + b;
    t -= 2;
    return c / 2 * (t * t * t * t * t + 2) + b;
}

double ease_in_sine(double t, double b, double c, double d) {
    if (d <= 0) return b + c;
    return -c * std::cos(t / d * (pi / 2)) + c + b;
}
double ease_out_sine(double t, double b, double c, double d) {
    if (d <= 0) return b + c;
    return c * std::sin(t / d * (pi / 2)) + b;
}
double ease_in_out_sine(double t, double b, double c, double d) {
    if (d <= 0) return b + c;
    return -c / 2 * (std::cos(pi * t / d) - 1) + b;
}

double ease_in_expo(double t, double b, double c, double d) {
    if (d <= 0) return b + c;
    // The power is 2^-10 at t = 0, not 0, so without this case the curve would start c / 1024 away
    // from b.
    return t == 0 ? b : c * std::pow(2, 10 * (t / d - 1)) + b;
}
double ease_out_expo(double t, double b, double c, double d) {
    if (d <= 0) return b + c;
    // The mirror case: at t = d the formula would stop c / 1024 short of the end.
    return t == d ? b + c : c * (-std::pow(2, -10 * t / d) + 1) + b;
}
double ease_in_out_expo(double t, double b, double c, double d) {
    if (d <= 0) return b + c;
    if (t == 0) return b;
    if (t == d) return b + c;
    t /= d / 2;
    if (t < 1) return c / 2 * std::pow(2, 10 * (t - 1)) + b;
    t -= 1;
    return c / 2 * (-std::pow(2, -10 * t) + 2) + b;
}

double ease_in_circ(double t, double b, double c, double d) {
    if (d <= 0) return b + c;
    t /= d;
    // Needs t / d within -1..1; beyond that the root of a negative number gives NaN.
    return -c * (std::sqrt(1 - t * t) - 1) + b;
}
double ease_out_circ(double t, double b, double c, double d) {
    if (d <= 0) return b + c;
    t = t / d - 1;
    return c * std::sqrt(1 - t * t) + b;
}
double ease_in_out_circ(double t, double b, double c, double d) {
    if (d <= 0) return b + c;
    t /= d / 2;
    if (t < 1) return -c / 2 * (std::sqrt(1 - t * t) - 1) + b;
    t -= 2;
    return c / 2 * (std::sqrt(1 - t * t) + 1) + b;
}

double ease_in_back(double t, double b, double c, double d) {
    if (d <= 0) return b + c;
    const double s = back_s;
    t /= d;
    // The bracket is negative early on, so the value first moves back past b by about a tenth of
    // c.
    return c * t * t * ((s + 1) * t - s) + b;
}
double ease_out_back(double t, double b, double c, double d) {
    if (d <= 0) return b + c;
    const double s = back_s;
    t = t / d - 1;
    return c * (t * t * ((s + 1) * t + s) + 1) + b;
}
double ease_in_out_back(double t, double b, double c, double d) {
    if (d <= 0) return b + c;
    // Each half covers just c / 2, so the larger factor keeps the overshoot near a tenth of the
    // full change.
    const double s = back_s * 1.525;
    t /= d / 2;
    if (t < 1) return c / 2 * (t * t * ((s + 1) * t - s)) + b;
    t -= 2;
    return c / 2 * (t * t * ((s + 1) * t + s) + 2) + b;
}

double ease_out_bounce(double t, double b, double c, double d) {
    if (d <= 0) return b + c;
    t /= d;
    // 7.5625 is 2.75 squared, so the first arc reaches exactly c at 1 / 2.75. The later arcs are
    // the same parabola centred on their own low points, at 0.75, 0.9375 and 0.984375 of c, and
    // meet at c.
    if (t < 1 / 2.75) return c * (7.5625 * t * t) + b;
    if (t < 2 / 2.75) {
        t -= 1.5 / 2.75;
        return c * (7.5625 * t * t + 0.75) + b;
    }
    if (t < 2.5 / 2.75) {
        t -= 2.25 / 2.75;
        return c * (7.5625 * t * t + 0.9375) + b;
    }
    t -= 2.625 / 2.75;
    return c * (7.5625 * t * t + 0.984375) + b;
}
double ease_in_bounce(double t, double b, double c, double d) {
    if (d <= 0) return b + c;
    // Plays the outgoing bounce backwards in time and subtracts it from c; b is added afterwards,
    // so the inner call starts from 0.
    return c - ease_out_bounce(d - t, 0, c, d) + b;
}
double ease_in_out_bounce(double t, double b, double c, double d) {
    if (d <= 0) return b + c;
    // Both halves run a full bounce over the whole of d at double speed and are then scaled to
    // half height.
    if (t < d / 2) return ease_in_bounce(t * 2, 0, c, d) * 0.5 + b;
    return ease_out_bounce(t * 2 - d, 0, c, d) * 0.5 + c * 0.5 + b;
}

// Elastic: period p, phase shift a quarter period.
double ease_in_elastic(double t, double b, double c, double d) {
    if (d <= 0) return b + c;
    if (t == 0) return b;
    t /= d;
    if (t == 1) return b + c;
    const double p = d * 0.3, s = p / 4;
    t -= 1;
    return -(c * std::pow(2, 10 * t) * std::sin((t * d - s) * (2 * pi) / p)) + b;
}
double ease_out_elastic(double t, double b, double c, double d) {
    if (d <= 0) return b + c;
    if (t == 0) return b;
    t /= d;
    // The decaying wave has not quite died out at the end (about c / 2048 remains), so the end
    // value is returned directly.
    if (t == 1) return b + c;
    // The quarter-period shift makes the sine -1 at t = 0, which cancels the added c and starts
    // the curve at b.
    const double p = d * 0.3, s = p / 4;
    return c * std::pow(2, -10 * t) * std::sin((t * d - s) * (2 * pi) / p) + c + b;
}
double ease_in_out_elastic(double t, double b, double c, double d) {
    if (d <= 0) return b + c;
    if (t == 0) return b;
    t /= d / 2;
    if (t == 2) return b + c;
    const double p = d * (0.3 * 1.5), s = p / 4;
    // Time now runs from -1 to 1: the swing grows up to the middle and decays after it, and both
    // branches give b + c / 2 at 0.
    t -= 1;
    if (t < 0) return -0.5 * (c * std::pow(2, 10 * t) * std::sin((t * d - s) * (2 * pi) / p)) + b;
    return c * std::pow(2, -10 * t) * std::sin((t * d - s) * (2 * pi) / p) * 0.5 + c + b;
}

}  // namespace eng
