// The damped spring that slides the menu's pages.
#pragma once
#include <array>

// One implicit Euler step of a damped spring of damping ratio zeta and angular frequency omega over the
// time step h (seconds): {new position, new velocity}.
std::array<double, 2> sc_spring(double x, double v, double target, double zeta, double omega, double h);
