// One step of the damped spring, implicit so that a long frame never makes it blow up.
#include "ui/spring.h"

std::array<double, 2> sc_spring(double x, double v, double target, double zeta, double omega, double h) {
    const double f = 1 + 2 * h * zeta * omega;
    const double oo = omega * omega;
    const double hoo = h * oo;
    const double hhoo = h * hoo;
    const double k = 1 / (f + hhoo);
    return {(f * x + h * v + hhoo * target) * k, (v + hoo * (target - x)) * k};
}
