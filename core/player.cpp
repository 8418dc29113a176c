// The player-state key table, built once from the field list in player.h.
#include "core/player.h"

#include <unordered_map>

#include "engine/clock.h"

namespace {

// Each table row expands to push_back calls in table order, which becomes the save file's order;
// is_text tells which of the two accessors is set, the other being null.
std::vector<player_key> build_keys() {
    std::vector<player_key> keys;
#define KELVARO_KEY_REAL(name, def)                                                                \
    keys.push_back(player_key{#name, false, static_cast<double>(def), "",                          \
                              [](player_state& p, std::size_t) { return &p.name; }, nullptr, 0});
#define KELVARO_KEY_TEXT(name, def) \
    keys.push_back(player_key{#name, true, 0, def, nullptr, [](player_state& p) { return &p.name; }, 0});
// These lambdas capture nothing, so they convert to plain function pointers; the entry number
// travels in index instead. Key mine_3 stores index 3, and real(p, 3) yields &p.mine[3].
#define KELVARO_KEY_REALS(name, count, def)                                                             \
    for (std::size_t i = 0; i < (count); ++i)                                                           \
        keys.push_back(player_key{std::string(#name "_") + std::to_string(i), false, static_cast<double>(def), "", \
                                  [](player_state& p, std::size_t j) { return &p.name[j]; }, nullptr, i});
    KELVARO_PLAYER_FIELDS(KELVARO_KEY_REAL, KELVARO_KEY_TEXT, KELVARO_KEY_REALS)
#undef KELVARO_KEY_REAL
#undef KELVARO_KEY_TEXT
#undef KELVARO_KEY_REALS
    return keys;
}

}  // namespace

const std::vector<player_key>& player_keys() {
    static const std::vector<player_key> keys = build_keys();
    return keys;
}

const player_key* player_find_key(const std::string& key) {
    // The stored pointers stay valid because the vector they point into is static and const.
    static const std::unordered_map<std::string, const player_key*> by_name = [] {
        std::unordered_map<std::string, const player_key*> m;
        for (const auto& k : player_keys()) m.emplace(k.key, &k);
        return m;
    }();
    auto it = by_name.find(key);
    return it == by_name.end() ? nullptr : it->second;
}

player_state player_defaults() {
    player_state p;
    // Overwrites the 0 that the table gave date_exit.
    p.date_exit = eng::clock_now_days();
    return p;
}

// Built on the first call; a load assigns over this same object, so references held elsewhere stay
// valid and see the loaded values.
player_state& player() {
    static player_state p = player_defaults();
    return p;
}
