// How long the catch-ups take: the energy-only one for a month away, the full login one for eight hours.
#include <benchmark/benchmark.h>

#include "core/player.h"
#include "core/world.h"

namespace {

constexpr double month = 30 * 86400.0;

// Energy far below the cap, so all 43200 minute passes do work.
void offline_thirty_days(benchmark::State& state) {
    for (auto _ : state) {
        player() = player_defaults();
        player().energy = -200000;
        sc_do_offline(month);
        benchmark::DoNotOptimize(player().energy);
    }
}
BENCHMARK(offline_thirty_days)->Unit(benchmark::kMicrosecond);

// Energy already full: the passes stop at once.
void offline_thirty_days_full(benchmark::State& state) {
    for (auto _ : state) {
        player() = player_defaults();
        sc_do_offline(month);
        benchmark::DoNotOptimize(player().energy);
    }
}
BENCHMARK(offline_thirty_days_full)->Unit(benchmark::kMicrosecond);

// Eight hours with ten worked mines and a mission running.
void login_eight_hours(benchmark::State& state) {
    for (auto _ : state) {
        player() = player_defaults();
        player_state& p = player();
        p.energy = 0;
        p.finance_worker = 10;
        p.mine.fill(1e6);
        p.finance_capacity = 1e6;
        world_catch_up(28800);
        benchmark::DoNotOptimize(p.finance_store);
    }
}
BENCHMARK(login_eight_hours)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
