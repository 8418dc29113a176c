// The transient-state field table, built once from the field list in transient.h, and its reset.
#include "core/transient.h"

#include <unordered_map>

#include "core/settings.h"

namespace {

// Expands the field list of transient.h into a table of names and accessors, so a field added to
// that list gets its key without a change here. The table holds no values: an accessor takes a
// transient_state and returns a pointer into it. The single state starts from transient_start,
// which lays the settings over the list's defaults, and transient_reset puts it back there.
std::vector<transient_key> build_keys() {
    std::vector<transient_key> keys;
#define KELVARO_KEY_REAL(name, start) \
    keys.push_back(transient_key{#name, false, [](transient_state& t, std::size_t) { return &t.name; }, nullptr, 0});
#define KELVARO_KEY_TEXT(name, start) \
    keys.push_back(transient_key{#name, true, nullptr, [](transient_state& t, std::size_t) { return &t.name; }, 0});
// Makes one key for each entry: Name with count 10 gives "Name_0" to "Name_9". The lambda captures
// nothing so that it can convert to a plain function pointer, so i is stored in the key and handed
// back as j.
#define KELVARO_KEY_TEXTS(name, count, start)                                                      \
    for (std::size_t i = 0; i < (count); ++i)                                                      \
        keys.push_back(transient_key{std::string(#name "_") + std::to_string(i), true, nullptr,    \
                                     [](transient_state& t, std::size_t j) { return &t.name[j]; }, i});
    KELVARO_TRANSIENT_FIELDS(KELVARO_KEY_REAL, KELVARO_KEY_TEXT, KELVARO_KEY_TEXTS)
#undef KELVARO_KEY_REAL
#undef KELVARO_KEY_TEXT
#undef KELVARO_KEY_TEXTS
    return keys;
}

}  // namespace

const std::vector<transient_key>& transient_keys() {
    static const std::vector<transient_key> keys = build_keys();
    return keys;
}

const transient_key* transient_find_key(const std::string& key) {
    // Points into the vector of transient_keys, which stays valid because that vector isn't
    // changed once built.
    static const std::unordered_map<std::string, const transient_key*> by_name = [] {
        std::unordered_map<std::string, const transient_key*> m;
        for (const auto& k : transient_keys()) m.emplace(k.key, &k);
        return m;
    }();
    auto it = by_name.find(key);
    return it == by_name.end() ? nullptr : it->second;
}

// Only these five fields come from the settings; another one that should follow them needs its own
// line here.
transient_state transient_start() {
    transient_state t;
    const game_settings& s = settings();
    t.publish_market = s.publish_market;
    t.test_mode = s.test_mode;
    t.android_package_name = s.android_package_name;
    t.server_directory = s.server_directory;
    t.mycode = s.mycode;
    return t;
}

// The first call reads settings(), so settings loaded after it show up only after a reset.
transient_state& transient() {
    static transient_state t = transient_start();
    return t;
}

// Assigns into the same object, so references and field pointers taken earlier stay valid and see
// the start values.
void transient_reset() { transient() = transient_start(); }
