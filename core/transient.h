// The transient state: configuration and run-time values that live only while the game runs, reset by
// every start and restart of the game.
#pragma once
#include <array>
#include <cstddef>
#include <string>
#include <vector>

#include "engine/game.h"

// The one table of the transient state: X_REAL(field, start), X_TEXT(field, start) and
// X_TEXTS(field, count, start) for the numbered entries field_0 … field_N-1. The configuration fields come
// first; android_package_name, server_directory and mycode start from the settings (transient_reset).
// The last group (phase … php_set_score) is written first by the run and the leaderboard; it starts at 0
// and is always shown. Request handles (php_register, php_highscore, …) are numbers, 0 for none.
// tutorial_pending is the tutorial step that has started and whose board has not been closed yet, −1 for
// none: it carries the step over a restart of the scene. message_cued is the message whose cue has played:
// a board that shows it again after a restart of the scene stays silent.
#define KELVARO_TRANSIENT_FIELDS(X_REAL, X_TEXT, X_TEXTS) \
    X_REAL(publish_market, 2) \
    X_REAL(test_mode, 0) \
    X_TEXT(android_package_name, "") \
    X_TEXT(game_name, "kelvaro") \
    X_TEXT(server_directory, "") \
    X_TEXT(money_unit, "سکه") \
    X_REAL(screen_portrait, 0) \
    X_REAL(screen_width, eng::screen_w) \
    X_REAL(screen_height, eng::screen_h) \
    X_REAL(button_size_reduce, 1.25) \
    X_REAL(message_buttons_y, 160) \
    X_REAL(message_color, 0) \
    X_REAL(message_outline, 0) \
    X_REAL(message_outline_color, 0) \
    X_TEXT(mycode, "") \
    X_REAL(user_id_length, 16) \
    X_TEXT(message, "") \
    X_TEXT(message2, "") \
    X_TEXT(message_cued, "") \
    X_REAL(tutorial_pending, -1) \
    X_REAL(global_t, 0) \
    X_REAL(stats_time_step, 0) \
    X_REAL(achievement_scroll_pos, 0) \
    X_REAL(levelup_scroll_pos, 0) \
    X_REAL(page, 2) \
    X_TEXT(last_room, "") \
    X_REAL(in_menu, 1) \
    X_REAL(iap_free, 1) \
    X_REAL(social_request, 0) \
    X_REAL(video_asked_tapsell, 0) \
    X_REAL(video_asked_chartboost, 0) \
    X_REAL(spider, 1) \
    X_REAL(shop_gem, 0) \
    X_TEXT(php_name_get, "") \
    X_REAL(php_register, 0) \
    X_REAL(php_list_size, 0) \
    X_TEXTS(Name, 10, "") \
    X_TEXTS(php_score, 10, "") \
    X_TEXT(my_name, "") \
    X_TEXT(my_rank, "") \
    X_TEXT(my_score, "") \
    X_REAL(phase, 0) \
    X_REAL(destroyed_snags, 0) \
    X_REAL(energy_punch, 0) \
    X_REAL(energy_kick, 0) \
    X_REAL(energy_head, 0) \
    X_REAL(php_highscore, 0) \
    X_REAL(php_get_rank, 0) \
    X_REAL(php_get_score, 0) \
    X_REAL(php_set_score, 0)

struct transient_state {
#define KELVARO_DECLARE_REAL(name, start) double name = start;
#define KELVARO_DECLARE_TEXT(name, start) std::string name = start;
#define KELVARO_DECLARE_TEXTS(name, count, start) std::array<std::string, count> name = [] { std::array<std::string, count> a; a.fill(start); return a; }();
    KELVARO_TRANSIENT_FIELDS(KELVARO_DECLARE_REAL, KELVARO_DECLARE_TEXT, KELVARO_DECLARE_TEXTS)
#undef KELVARO_DECLARE_REAL
#undef KELVARO_DECLARE_TEXT
#undef KELVARO_DECLARE_TEXTS
};

// One named transient field: a number or a text; numbered entries are named like "Name_3".
struct transient_key {
    std::string key;
    bool is_text = false;
    double* (*real)(transient_state&, std::size_t) = nullptr;  // for numbers
    std::string* (*text)(transient_state&, std::size_t) = nullptr;  // for texts
    std::size_t index = 0;  // entry of a numbered field
};

// Every transient field in table order.
const std::vector<transient_key>& transient_keys();

// Finds a field by name ("page", "Name_3"); nullptr when there is none.
const transient_key* transient_find_key(const std::string& key);

// The start values: the table's, with the settings applied over the configuration fields.
transient_state transient_start();

// The one transient state of this run of the game.
transient_state& transient();

// Puts every transient field back at its start value; every start and restart of the game calls it.
void transient_reset();
