// Real local time from the C library, or a fake one for headless runs.
#include "engine/clock.h"

#include <chrono>
#include <cstdio>
#include <ctime>

namespace eng {
namespace {

// Gives local time as seconds since 1970, from the system clock or from a settable figure. Once a
// fake time is set, clock_now returns it until the program ends, and clock_advance moves it;
// before that, advancing has no visible effect.
bool fake = false;
double fake_now = 0;

// Days from 1970-01-01 to the given civil date (proleptic Gregorian).
long long days_from_civil(long long y, unsigned m, unsigned d) {
    // Years are counted from March, which puts the leap day last. For 1970-01-01 y becomes 1969,
    // and era 4 plus day 135080 minus 719468 gives 0.
    y -= m <= 2;
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<long long>(doe) - 719468;
}

}  // namespace

double clock_now() {
    if (fake) return fake_now;
    using namespace std::chrono;
    const auto now = system_clock::now();
    const std::time_t t = system_clock::to_time_t(now);
    std::tm local{};
    localtime_r(&t, &local);
    const double frac = duration<double>(now.time_since_epoch()).count() - static_cast<double>(t);
    return static_cast<double>(t + local.tm_gmtoff) + frac;
}

void clock_set_fake(double local_seconds) {
    fake = true;
    fake_now = local_seconds;
}

bool clock_is_fake() { return fake; }

void clock_advance(double seconds) { fake_now += seconds; }

bool clock_parse(const std::string& text, double& local_seconds) {
    int y, mo, d, h, mi, s;
    char tail;
    // The extra %c catches trailing text: it would make the count 7, so exactly 6 means nothing
    // follows the seconds.
    if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%c", &y, &mo, &d, &h, &mi, &s, &tail) != 6) return false;
    if (mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || s > 60 || h < 0 || mi < 0 || s < 0) return false;
    local_seconds = static_cast<double>(days_from_civil(y, static_cast<unsigned>(mo), static_cast<unsigned>(d)) * 86400LL +
                                        h * 3600LL + mi * 60LL + s);
    return true;
}

}  // namespace eng
