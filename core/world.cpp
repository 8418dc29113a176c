// The world clock and the catch-up after an absence; the live tick and the catch-up share one step.
#include "core/world.h"

#include <cmath>

#include "core/compare.h"
#include "core/mission_draw.h"
#include "core/perks.h"
#include "core/player.h"
#include "core/rules_hooks.h"
#include "core/transient.h"

namespace {

constexpr int mine_slots = 10;

void energy_step(const world_values& v, double seconds) {
    player_state& p = player();
    if (sc_lt(p.energy, v.energy_max)) p.energy += seconds * v.energy_per_sec;
}

// A done mission stops its clock; an expired one is replaced at once.
void mission_step(double seconds, bool live) {
    player_state& p = player();
    if (!sc_lt(p.mission_value, p.mission_target)) return;
    p.mission_time -= seconds;
    if (sc_lt(p.mission_time, 0)) {
        p.mission_new = 1;
        sc_do_mission_update();
        if (live) {
            if (auto& rebuild = world_mission_panel_hook()) rebuild();
        }
    }
}

// A full store stops the mines; at most one mine runs out per step, and the mines after it keep their gold.
void mines_step(const world_values& v, double seconds) {
    player_state& p = player();
    if (!sc_lt(p.finance_store, v.finance_capacity)) return;
    p.finance_store += p.finance_worker * v.finance_efficiency * seconds;
    for (int i = 0; i < mine_slots && i < p.finance_worker; ++i) {
        p.mine[i] -= seconds * v.finance_efficiency;
        if (sc_le(p.mine[i], 0)) {
            p.finance_worker -= 1;
            sc_do_restructure_mines(i);
            break;
        }
    }
}

void world_step(const world_values& v, double seconds, bool live) {
    energy_step(v, seconds);
    mission_step(seconds, live);
    mines_step(v, seconds);
}

}  // namespace

world_values world_effective_values() {
    const player_state& p = player();
    world_values v;
    v.energy_max = sc_do_apply_levelup(p.energy_max, p.levelup_energy);
    v.energy_per_sec = sc_do_apply_levelup(p.energy_per_sec, p.levelup_energy_per_sec);
    v.finance_capacity = sc_do_apply_levelup(p.finance_capacity, p.levelup_capacity) * 1000;
    v.finance_efficiency = sc_do_apply_levelup(p.finance_efficiency, p.levelup_worker_efficiency) / 2;
    return v;
}

namespace {
void (*minute_hook)() = nullptr;
}  // namespace

void set_world_minute_hook(void (*hook)()) { minute_hook = hook; }

void world_frame(double& global_t, double& stats_time_step, const world_values& v) {
    global_t += 1;
    if (global_t >= world_frame_rate) {
        global_t -= world_frame_rate;
        world_second(v);
    }
    player_state& p = player();
    stats_time_step += 1;
    if (stats_time_step >= world_frame_rate) {
        stats_time_step -= world_frame_rate;
        p.stats_time_sec += 1;
        if (p.stats_time_sec >= 60) {
            p.stats_time_sec -= 60;
            p.stats_time_min += 1;
            if (minute_hook) minute_hook();
        }
    }
}

void world_frame(const world_values& v) { world_frame(transient().global_t, transient().stats_time_step, v); }

void world_second(const world_values& v) { world_step(v, 1, true); }

void world_catch_up(double s) {
    // A figure that is negative or not a number gives no step.
    if (!std::isfinite(s) || s < 0) return;
    const world_values v = world_effective_values();
    const double m = std::floor(s / 60);
    if (m < 1) {
        for (double a = 0; a < s; a += 1) world_step(v, 1, false);
    } else {
        // The seconds past the last whole minute are dropped.
        for (double k = 0; k < m; k += 1) world_step(v, 60, false);
    }
}

void sc_do_login(double s) {
    world_catch_up(s);
    rules_save();
    rules_next_scene();
}

void sc_do_offline(double s) {
    if (std::isfinite(s) && s >= 0) {
        const world_values v = world_effective_values();
        const double m = std::floor(s / 60);
        const double seconds = m < 1 ? 1 : 60;
        const double passes = m < 1 ? std::ceil(s) : m;
        player_state& p = player();
        if (v.energy_per_sec <= 0) {
            // Energy that does not rise never reaches the cap: every pass adds the same.
            if (sc_lt(p.energy, v.energy_max)) p.energy += passes * seconds * v.energy_per_sec;
        } else {
            // Once energy has reached the cap no later pass changes anything, so the loop may stop there.
            for (double k = 0; k < passes && sc_lt(p.energy, v.energy_max); k += 1)
                p.energy += seconds * v.energy_per_sec;
        }
    }
    rules_save();
}

void sc_do_restructure_mines(int i) {
    player_state& p = player();
    if (i < 0) return;
    for (int j = i; j < p.finance_worker && j + 1 < mine_slots; ++j) p.mine[j] = p.mine[j + 1];
}

void sc_do_energy(double a) { player().energy -= 2 * a; }

std::function<void()>& world_mission_panel_hook() {
    static std::function<void()> hook;
    return hook;
}
