// The standard easing curves: time t from 0 to duration d moves a value from start b by change c.
// A duration of 0 or less counts as already finished (b + c).
#pragma once

namespace eng {

double ease_linear(double t, double b, double c, double d);

double ease_in_quad(double t, double b, double c, double d);
double ease_out_quad(double t, double b, double c, double d);
double ease_in_out_quad(double t, double b, double c, double d);

double ease_in_cubic(double t, double b, double c, double d);
double ease_out_cubic(double t, double b, double c, double d);
double ease_in_out_cubic(double t, double b, double c, double d);

double ease_in_quart(double t, double b, double c, double d);
double ease_out_quart(double t, double b, double c, double d);
double ease_in_out_quart(double t, double b, double c, double d);

double ease_in_quint(double t, double b, double c, double d);
double ease_out_quint(double t, double b, double c, double d);
double ease_in_out_quint(double t, double b, double c, double d);

double ease_in_sine(double t, double b, double c, double d);
double ease_out_sine(double t, double b, double c, double d);
double ease_in_out_sine(double t, double b, double c, double d);

double ease_in_expo(double t, double b, double c, double d);
double ease_out_expo(double t, double b, double c, double d);
double ease_in_out_expo(double t, double b, double c, double d);

double ease_in_circ(double t, double b, double c, double d);
double ease_out_circ(double t, double b, double c, double d);
double ease_in_out_circ(double t, double b, double c, double d);

// Back overshoots by the usual 1.70158.
double ease_in_back(double t, double b, double c, double d);
double ease_out_back(double t, double b, double c, double d);
double ease_in_out_back(double t, double b, double c, double d);

double ease_in_bounce(double t, double b, double c, double d);
double ease_out_bounce(double t, double b, double c, double d);
double ease_in_out_bounce(double t, double b, double c, double d);

// Elastic with the usual period d·0.3 (d·0.45 for in-out) and amplitude c.
double ease_in_elastic(double t, double b, double c, double d);
double ease_out_elastic(double t, double b, double c, double d);
double ease_in_out_elastic(double t, double b, double c, double d);

}  // namespace eng
