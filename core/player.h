// The player state: everything the game remembers between runs, one field per key of the save file.
#pragma once
#include <array>
#include <cstddef>
#include <string>
#include <vector>

// The one table of the player state, in the order the save file is written: X_REAL(field, default),
// X_TEXT(field, default) and X_REALS(field, count, default) for the numbered keys field_0 … field_N-1.
// The date_exit default is the current date-time; player_defaults() fills it from the clock.
// The keys from rewardN_unacked on came later and stand at the end, so older files read as before:
// rewardN_unacked is a prize credited whose acknowledgement the server has not confirmed yet (its amount),
// iap_pending the product id of a store purchase that was started and not yet credited, and
// iap_pending_value what that pack grants (coins or gems, as its card showed it).
// After them, the copy on the game server: bought_gems counts the gems ever bought with money (the coins
// are stats_inject, the money iap_value); cloud_generation is the server's copy this state is based on
// (0: none), cloud_digest the state's progress digest at that base (save_progress_digest), and
// cloud_base_coins, cloud_base_gems and cloud_base_paid the three purchase counts at that base;
// cloud_sent is the progress digest of the last copy this device sent, whose answer may never have come.
// Then what the server has not seen of this device: presence_play is the play time (stats_time_min and
// stats_time_sec, in seconds) when the server last confirmed it saw the player (-1: not known yet), and
// presence_paid the seconds a window or page shown again paid from the device's own clock since then.
#define KELVARO_PLAYER_FIELDS(X_REAL, X_TEXT, X_REALS) \
    X_REAL(money, 1000) \
    X_REAL(gem, 100) \
    X_REAL(best_score, 0) \
    X_REAL(tutorial, 0) \
    X_REAL(achievement_active, 0) \
    X_REAL(date_exit, 0) \
    X_TEXT(user_id, "") \
    X_TEXT(presenter, "") \
    X_TEXT(php_name, "") \
    X_REAL(ads_value, 0) \
    X_REAL(iap_value, 0) \
    X_REAL(iap_reward, 0) \
    X_REAL(xp_level, 1) \
    X_REAL(xp, 0) \
    X_REAL(xp_next, 100) \
    X_REAL(xp_point, 0) \
    X_REAL(energy, 100) \
    X_REAL(energy_max, 100) \
    X_REAL(energy_per_sec, 0.05) \
    X_REAL(cage_level, 0) \
    X_REAL(cage_index, 0) \
    X_REAL(poster_level, -1) \
    X_REAL(poster_index, -1) \
    X_REAL(character_mine, 1) \
    X_REAL(progress_rate, 1) \
    X_REAL(progress_punch, 0) \
    X_REAL(progress_kick, 0) \
    X_REAL(progress_head, 0) \
    X_REAL(level_punch, 1) \
    X_REAL(level_kick, 1) \
    X_REAL(level_head, 1) \
    X_REAL(damage_punch, 1) \
    X_REAL(damage_kick, 1) \
    X_REAL(damage_head, 1) \
    X_REAL(dec_energy_punch, 1) \
    X_REAL(dec_energy_kick, 1) \
    X_REAL(dec_energy_head, 1) \
    X_REAL(inc_energy_punch, 1) \
    X_REAL(inc_energy_kick, 1) \
    X_REAL(inc_energy_head, 1) \
    X_REAL(finance_efficiency, 1) \
    X_REAL(finance_capacity, 1) \
    X_REAL(finance_worker, 0) \
    X_REAL(finance_mine, 0) \
    X_REAL(finance_store, 0) \
    X_REALS(mine, 10, 0) \
    X_REAL(mine_value, 10000) \
    X_REAL(work_mine_collected, 0) \
    X_REAL(work_mine_value, 50000) \
    X_REAL(music, 1) \
    X_REAL(sound, 1) \
    X_REAL(perfect_game, 0) \
    X_REAL(app_review, 0) \
    X_REAL(perfect_social, 0) \
    X_REAL(install_games, 0) \
    X_REAL(reward1_cashed, 0) \
    X_REAL(reward2_cashed, 0) \
    X_REAL(reward3_cashed, 0) \
    X_REAL(special_offer_active, 1) \
    X_REAL(special_offer_index, 0) \
    X_REAL(special_offer_time, 3600) \
    X_REAL(mission_index, 0) \
    X_REAL(mission_value, 0) \
    X_REAL(mission_target, 3) \
    X_REAL(mission_time, 86400) \
    X_REAL(mission_new, 0) \
    X_REAL(stats_time_sec, 0) \
    X_REAL(stats_time_min, 0) \
    X_REAL(stats_inject, 0) \
    X_REAL(stats_completed_missions, 0) \
    X_REAL(stats_destroyed_snags, 0) \
    X_REAL(stats_finance, 0) \
    X_REAL(stats_punch, 0) \
    X_REAL(stats_kick, 0) \
    X_REAL(stats_head, 0) \
    X_REAL(stats_work, 0) \
    X_REAL(levelup_percent, 10) \
    X_REAL(levelup_xp, 0) \
    X_REAL(levelup_mission, 0) \
    X_REAL(levelup_iap, 0) \
    X_REAL(levelup_energy, 0) \
    X_REAL(levelup_energy_per_sec, 0) \
    X_REAL(levelup_capacity, 0) \
    X_REAL(levelup_mine_gold, 0) \
    X_REAL(levelup_worker_efficiency, 0) \
    X_REAL(levelup_work_efficiency, 0) \
    X_REAL(levelup_practice, 0) \
    X_REAL(levelup_damage, 0) \
    X_REAL(gift_code_ratio, 1) \
    X_REALS(gift_code, 51, 0) \
    X_TEXT(profile_name, "") \
    X_REAL(profile_sex, 0) \
    X_REAL(profile_birth_year, 1370) \
    X_REAL(profile_birth_month, 1) \
    X_REAL(profile_birth_day, 1) \
    X_TEXT(profile_city, "") \
    X_TEXT(profile_phone, "") \
    X_TEXT(profile_email, "") \
    X_REALS(ach, 20, 0) \
    X_REAL(reward1_unacked, 0) \
    X_REAL(reward2_unacked, 0) \
    X_REAL(reward3_unacked, 0) \
    X_TEXT(iap_pending, "") \
    X_REAL(iap_pending_value, 0) \
    X_TEXT(device_id, "") \
    X_TEXT(device_secret, "") \
    X_REAL(bought_gems, 0) \
    X_REAL(cloud_generation, 0) \
    X_TEXT(cloud_digest, "") \
    X_REAL(cloud_base_coins, 0) \
    X_REAL(cloud_base_gems, 0) \
    X_REAL(cloud_base_paid, 0) \
    X_TEXT(cloud_sent, "") \
    X_REAL(presence_play, -1) \
    X_REAL(presence_paid, 0)

struct player_state {
#define KELVARO_DECLARE_REAL(name, def) double name = def;
#define KELVARO_DECLARE_TEXT(name, def) std::string name = def;
#define KELVARO_DECLARE_REALS(name, count, def) std::array<double, count> name = [] { std::array<double, count> a{}; a.fill(def); return a; }();
    KELVARO_PLAYER_FIELDS(KELVARO_DECLARE_REAL, KELVARO_DECLARE_TEXT, KELVARO_DECLARE_REALS)
#undef KELVARO_DECLARE_REAL
#undef KELVARO_DECLARE_TEXT
#undef KELVARO_DECLARE_REALS

    // Read from the file at start-up, right after the gift-code slots, and never written.
    std::string shop_name;
};

// One key of the save file: its name, its type, its default, and where it lives in player_state.
struct player_key {
    std::string key;
    bool is_text = false;
    double real_default = 0;
    std::string text_default;
    double* (*real)(player_state&, std::size_t) = nullptr;  // for reals
    std::string* (*text)(player_state&) = nullptr;         // for texts
    std::size_t index = 0;                                  // entry of a numbered field
};

// The 182 keys in save-file order, walked by the save and the load alike.
const std::vector<player_key>& player_keys();

// Finds a key by name (a numbered key as "mine_3"); nullptr when there is none.
const player_key* player_find_key(const std::string& key);

// A fresh player: every field at its default, date_exit at the current date-time.
player_state player_defaults();

// The one player state of this run of the game.
player_state& player();
