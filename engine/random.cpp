// A splitmix64-seeded xoshiro256** generator; our own so that a seed gives the same game on every platform.
#include "engine/random.h"

namespace eng {
namespace {

// Turns one process-wide state into reals, whole numbers and choices, so a draw made in one place
// shifts the results of the draws after it everywhere else. Until random_seed runs, the state is
// the fixed 1, 2, 3, 4, and unseeded runs repeat as well.
struct generator {
    std::uint64_t s[4] = {1, 2, 3, 4};
    std::uint64_t draws = 0;

    static std::uint64_t rotl(std::uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }

    // Each word mixes a different counter value through a reversible function, so at most one can
    // be zero; an all-zero state would make next() return zero forever. The draws count carries on
    // across a reseed.
    void seed(std::uint64_t v) {
        for (auto& word : s) {
            v += 0x9e3779b97f4a7c15ULL;
            std::uint64_t z = v;
            z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
            z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
            word = z ^ (z >> 31);
        }
    }

    std::uint64_t next() {
        ++draws;
        // Both result and t need s[1] as it was before the xors below change it.
        const std::uint64_t result = rotl(s[1] * 5, 7) * 9;
        const std::uint64_t t = s[1] << 17;
        s[2] ^= s[0];
        s[3] ^= s[1];
        s[1] ^= s[2];
        s[0] ^= s[3];
        s[2] ^= t;
        s[3] = rotl(s[3], 45);
        return result;
    }

    // The top 53 bits fit a double exactly, so the largest result is 1 - 2^-53.
    double unit() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }
};

generator& gen() {
    static generator g;
    return g;
}

}  // namespace

void random_seed(std::uint64_t seed) { gen().seed(seed); }

double random_real(double n) { return gen().unit() * n; }

long long random_whole(long long lo, long long hi) {
    // A range of one value costs no draw.
    if (hi <= lo) return lo;
    // For 1 to 6 the span is 6 and UINT64_MAX % 6 is 3, so the top four raw values are redrawn,
    // and each redraw counts in draws.
    const std::uint64_t span = static_cast<std::uint64_t>(hi - lo) + 1;
    // Rejection keeps every value equally likely.
    const std::uint64_t limit = span ? UINT64_MAX - UINT64_MAX % span : 0;
    std::uint64_t x = gen().next();
    while (span && x >= limit) x = gen().next();
    return lo + static_cast<long long>(span ? x % span : x);
}

double random_choose(const std::vector<double>& values) {
    if (values.empty()) return 0;
    return values[static_cast<std::size_t>(random_whole(0, static_cast<long long>(values.size()) - 1))];
}

double random_choose(std::initializer_list<double> values) { return random_choose(std::vector<double>(values)); }

std::uint64_t random_draws() { return gen().draws; }

}  // namespace eng
