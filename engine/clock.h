// The local date-time, behind a clock that the headless driver can set and move.
#pragma once
#include <string>

namespace eng {

// Seconds of local wall time since 1970-01-01 00:00 local (the time zone folded in), with fractions.
double clock_now();

// The same instant in days, the time of day as the fraction; what the save file stores.
inline double clock_now_days() { return clock_now() / 86400.0; }

// Switches to a fake clock that starts at the given local seconds and moves only when told.
void clock_set_fake(double local_seconds);
bool clock_is_fake();

// Moves the fake clock forward (or back, for a negative figure).
void clock_advance(double seconds);

// Parses YYYY-MM-DDTHH:MM:SS into local seconds since 1970; false on a malformed text.
bool clock_parse(const std::string& text, double& local_seconds);

}  // namespace eng
