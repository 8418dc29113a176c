// Draws the next mission: never the kind just played, a goal by the kind's table, and the clock reseeded first.
#include "core/mission_draw.h"

#include <cmath>
#include <cstdint>

#include "core/compare.h"
#include "core/perks.h"
#include "core/player.h"
#include "core/rules_hooks.h"
#include "engine/clock.h"
#include "engine/random.h"

namespace {

// The goal of a freshly drawn mission of the kind; its random parts are drawn after the kind.
double draw_target(int kind) {
    const player_state& p = player();
    switch (kind) {
        case mission_reach_level:
            return p.xp_level + static_cast<double>(eng::random_whole(2, 4));
        case mission_buy_coins:
            return eng::random_choose({5000, 10000, 20000, 50000});
        case mission_buy_offer:
            return 1;
        case mission_buy_mines:
            return eng::random_choose({3, 5, 7});
        case mission_take_gold: {
            // The workers' whole output per second, not halved as the world clock does, and at least 1.
            const double e = 1 + std::floor(p.finance_worker *
                                            sc_do_apply_levelup(p.finance_efficiency, p.levelup_worker_efficiency));
            return e * eng::random_choose({1000, 1500, 2000});
        }
        case mission_pickaxe:
            return eng::random_choose({500, 600, 700, 800, 900, 1000});
        case mission_watch_videos:
            return eng::random_choose({5, 6, 7, 8, 9, 10});
        case mission_destroy_obstacles:
            return eng::random_choose({20, 30, 40, 50});
        default:  // punch, kick and head-butt
            return eng::random_choose({200, 300, 400, 500});
    }
}

}  // namespace

void sc_do_mission_update() {
    // The clock in milliseconds seeds the generator.
    eng::random_seed(static_cast<std::uint64_t>(static_cast<std::int64_t>(std::floor(eng::clock_now() * 1000))));
    player_state& p = player();
    const double last = p.mission_index;
    int kind = static_cast<int>(eng::random_whole(0, 10));
    while (kind == last) kind = static_cast<int>(eng::random_whole(0, 10));
    p.mission_index = kind;
    p.mission_target = draw_target(kind);
    p.mission_value = 0;
    p.mission_time = mission_duration;
    rules_save();
}

void sc_do_mission_add(mission_kind kind, double amount) {
    player_state& p = player();
    if (sc_eq(p.mission_index, kind)) p.mission_value += amount;
}
