// The game's one random generator: seedable, deterministic for a given seed.
#pragma once
#include <cstdint>
#include <initializer_list>
#include <vector>

namespace eng {

// Seeds the generator.
void random_seed(std::uint64_t seed);

// A uniform real in [0, n).
double random_real(double n);

// A uniform whole number in [lo, hi], both included.
long long random_whole(long long lo, long long hi);

// A uniform choice among the values.
double random_choose(std::initializer_list<double> values);
double random_choose(const std::vector<double>& values);

// How many numbers have been drawn since start-up; lets tests see that a path left the generator alone.
std::uint64_t random_draws();

}  // namespace eng
