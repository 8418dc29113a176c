// The settings table: each key of the settings file, how its value is read and checked.
#include "core/settings.h"

#include <charconv>
#include <cstdio>
#include <functional>

#include "engine/ini.h"

namespace {

// Builds the game's settings in layers: built-in values, then the settings file, then the player's
// own file, then single overrides, each over the one before. Files and overrides go through the
// same table of keys, whose entries check a value and store it in one step. A file is parsed into
// a copy that is handed over only when the whole text is good, so a bad file never applies in
// part. The result lands in one static object that settings() returns; it starts as the built-in
// values, so it can be read before settings_load has run.
const char* section = "settings";

// One key of the settings file; set checks the value and stores it, false when malformed.
struct setting_key {
    std::string key;
    // A setter that returns false must leave the struct unchanged: settings_override runs it
    // directly on its caller's settings, with no copy to fall back on.
    std::function<bool(game_settings&, const std::string&)> set;
};

bool set_text(std::string& field, const std::string& v) {
    field = v;
    return true;
}

bool set_nonempty(std::string& field, const std::string& v) {
    if (v.empty()) return false;
    field = v;
    return true;
}

// The whole text must be the number: a leading space or plus sign, trailing characters and values
// beyond int all fail. For "12a" from_chars still stores 12 before the end check fails, so callers
// parse into a local and copy it to the field only on success.
bool parse_int(std::string_view s, int& out) {
    auto r = std::from_chars(s.data(), s.data() + s.size(), out);
    return !s.empty() && r.ec == std::errc() && r.ptr == s.data() + s.size();
}

// Trims spaces (not tabs) around each item and drops empty items, so "a, b,,c " gives a, b and c,
// and an empty text gives an empty list. The loop runs while start <= size; a trailing comma costs
// one more pass, whose empty item is dropped.
std::vector<std::string> split_list(const std::string& v) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start <= v.size()) {
        std::size_t comma = v.find(',', start);
        if (comma == std::string::npos) comma = v.size();
        std::string item = v.substr(start, comma - start);
        while (!item.empty() && item.front() == ' ') item.erase(item.begin());
        while (!item.empty() && item.back() == ' ') item.pop_back();
        if (!item.empty()) out.push_back(item);
        start = comma + 1;
    }
    return out;
}

// Takes exactly five positions in strictly rising order. "3,9,14,20,27" passes; "3,9,9,20,27"
// fails at the third item because 9 <= 9. The field is assigned only after all five have passed.
bool set_positions(std::array<int, 5>& field, const std::string& v) {
    std::vector<std::string> items = split_list(v);
    if (items.size() != 5) return false;
    std::array<int, 5> p{};
    for (std::size_t i = 0; i < 5; ++i) {
        // Positions index the 32 hexadecimal digits of an MD5 digest.
        if (!parse_int(items[i], p[i]) || p[i] < 0 || p[i] > 31) return false;
        if (i > 0 && p[i] <= p[i - 1]) return false;
    }
    field = p;
    return true;
}

// Whole numbers from lo to hi, both included, though the field is a double: "1.0" is malformed
// because parsing stops at the point. n is read only after parse_int has succeeded, so it is never
// used unset.
bool set_choice(double& field, const std::string& v, int lo, int hi) {
    int n;
    if (!parse_int(v, n) || n < lo || n > hi) return false;
    field = n;
    return true;
}

bool set_flag(bool& field, const std::string& v) {
    if (v != "0" && v != "1") return false;
    field = v == "1";
    return true;
}

// Built once, at the first call, and never changed afterwards, so the pointers find_setting
// returns into it stay valid.
const std::vector<setting_key>& setting_keys() {
    static const std::vector<setting_key> keys = [] {
        std::vector<setting_key> k;
        k.push_back({"server_directory", [](game_settings& s, const std::string& v) {
                         // The test for an empty value has to come first, since back() on an empty
                         // string is undefined.
                         return !v.empty() && v.back() == '/' && set_text(s.server_directory, v);
                     }});
        k.push_back({"android_package_name", [](game_settings& s, const std::string& v) { return set_nonempty(s.android_package_name, v); }});
        k.push_back({"store_public_key", [](game_settings& s, const std::string& v) { return set_nonempty(s.store_public_key, v); }});
        k.push_back({"mycode", [](game_settings& s, const std::string& v) { return set_nonempty(s.mycode, v); }});
        k.push_back({"coding_positions", [](game_settings& s, const std::string& v) { return set_positions(s.coding_positions, v); }});
        // The seals of the save file and of the server copy are made under this key. With another
        // key the seal of an existing save no longer matches, and sc_load then deletes that file.
        k.push_back({"save_key", [](game_settings& s, const std::string& v) { return set_nonempty(s.save_key, v); }});
        k.push_back({"tapsell_zone", [](game_settings& s, const std::string& v) { return set_text(s.tapsell_zone, v); }});
        k.push_back({"telegram_link", [](game_settings& s, const std::string& v) { return set_text(s.telegram_link, v); }});
        k.push_back({"instagram_link", [](game_settings& s, const std::string& v) { return set_text(s.instagram_link, v); }});
        // The key names count from 1 and the array from 0: sibling_app_1_name fills
        // sibling_apps[0]. The lambdas capture i by value because they outlive the loop.
        for (std::size_t i = 0; i < 3; ++i) {
            std::string base = "sibling_app_" + std::to_string(i + 1);
            k.push_back({base + "_package", [i](game_settings& s, const std::string& v) { return set_text(s.sibling_apps[i].package, v); }});
            k.push_back({base + "_name", [i](game_settings& s, const std::string& v) { return set_text(s.sibling_apps[i].name, v); }});
            k.push_back({base + "_link", [i](game_settings& s, const std::string& v) { return set_text(s.sibling_apps[i].link, v); }});
        }
        // Here the names count from 0, like the array: gift_code_0 fills gift_codes[0].
        for (std::size_t i = 0; i < 10; ++i)
            k.push_back({"gift_code_" + std::to_string(i), [i](game_settings& s, const std::string& v) { return set_text(s.gift_codes[i], v); }});
        k.push_back({"credits_designer", [](game_settings& s, const std::string& v) { return set_text(s.credits_designer, v); }});
        k.push_back({"credits_artist", [](game_settings& s, const std::string& v) { return set_text(s.credits_artist, v); }});
        k.push_back({"credits_server", [](game_settings& s, const std::string& v) { return set_text(s.credits_server, v); }});
        k.push_back({"credits_studio", [](game_settings& s, const std::string& v) { return set_text(s.credits_studio, v); }});
        k.push_back({"installed_apps", [](game_settings& s, const std::string& v) {
                         s.installed_apps = split_list(v);
                         return true;
                     }});
        // Empty is allowed: data_directory() then falls back to a folder derived from the
        // environment.
        k.push_back({"data_directory", [](game_settings& s, const std::string& v) { return set_text(s.data_directory, v); }});
        k.push_back({"publish_market", [](game_settings& s, const std::string& v) { return set_choice(s.publish_market, v, 1, 2); }});
        k.push_back({"test_mode", [](game_settings& s, const std::string& v) { return set_choice(s.test_mode, v, 0, 1); }});
        k.push_back({"debug_keys", [](game_settings& s, const std::string& v) { return set_flag(s.debug_keys, v); }});
        return k;
    }();
    return keys;
}

// Matches the exact name, case and spaces included. An unknown key gives nullptr, which both
// callers report as an error.
const setting_key* find_setting(const std::string& key) {
    for (const auto& k : setting_keys())
        if (k.key == key) return &k;
    return nullptr;
}

game_settings& current() {
    static game_settings s = settings_builtin();
    return s;
}

}  // namespace

// These values bypass the checks of the table, so an edit here has to keep its rules by hand, such
// as the closing slash of server_directory and the rising order of coding_positions.
game_settings settings_builtin() {
    game_settings s;
    s.server_directory = "http://127.0.0.1:8408/";
    s.android_package_name = "ir.kelvaro.game";
    s.store_public_key =
        "MIGfMA0GCSqGSIb3DQEBAQUAA4GNADCBiQKBgQDSxPNhk0VZXwXy7pJSAh/3YEwsNhmhivsW2wtuRPpnpHNU32nOkG5VV4Uv3aNvcpM+"
        "oc1LpcJxDgJbbml5Ur5QKmEx78lRvc5LJYbOm0YZJqQhKhf0CEC9kZfLLndGN/jqz1fxf3Yo6VDeyDzKuf0n9Pf++yjn9PeFPUxDFN7TcQIDAQAB";
    s.mycode = "uhMvaKgXfjUqtNPpnQyXCZX";
    s.coding_positions = {3, 9, 14, 20, 27};
    s.save_key = "k7q";
    s.tapsell_zone = "5b610123fd9aac36997ba408";
    s.telegram_link = "https://t.me/kelvaro_studio";
    s.instagram_link = "https://www.instagram.com/kelvaro_studio";
    s.sibling_apps = {{
        {"ir.kelvaro.runner", "دونده شجاع", "https://cafebazaar.ir/app/ir.kelvaro.runner"},
        {"ir.kelvaro.puzzle", "جدول رنگی", "https://cafebazaar.ir/app/ir.kelvaro.puzzle"},
        {"ir.kelvaro.racer", "مسابقه کویر", "https://cafebazaar.ir/app/ir.kelvaro.racer"},
    }};
    s.gift_codes = {"1398", "5050", "2020", "7531", "8642", "9911", "4477", "3366", "2288", "1144"};
    s.credits_designer = "آرش کاویانی";
    s.credits_artist = "نگار صالحی";
    s.credits_server = "بهراد نیک‌نام";
    s.credits_studio = "استودیو بازی‌سازی کلوارو";
    s.installed_apps = {};
    s.data_directory = "";
    s.publish_market = 2;
    s.test_mode = 0;
    s.debug_keys = false;
    return s;
}

const game_settings& settings() { return current(); }

// Keys the text doesn't mention take their built-in values, whatever out held before;
// settings_parse_over keeps the values of out instead.
bool settings_parse(const std::string& text, game_settings& out, std::string& error) {
    game_settings s = settings_builtin();
    if (!settings_parse_over(text, s, error)) return false;
    out = s;
    return true;
}

// Works in two passes. The first looks only at the shape of the lines, so its errors can give a
// line number; the second looks up the keys and checks the values, and its errors name the key.
bool settings_parse_over(const std::string& text, game_settings& out, std::string& error) {
    game_settings s = out;
    // Every line must be blank, a comment, the one section header or a known key.
    std::size_t line_no = 0, start = 0;
    // Empty until a header is seen, so a key above the first [settings] line is refused.
    std::string in_section;
    while (start < text.size()) {
        std::size_t nl = text.find('\n', start);
        if (nl == std::string::npos) nl = text.size();
        std::string line = text.substr(start, nl - start);
        start = nl + 1;
        ++line_no;
        // Lets files with CRLF line ends through; otherwise a blank line would hold a stray '\r'
        // and be refused.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::size_t first = line.find_first_not_of(" \t");
        if (first == std::string::npos || line[first] == ';' || line[first] == '#') continue;
        if (line[first] == '[') {
            std::size_t close = line.find(']', first);
            if (close == std::string::npos) {
                error = "line " + std::to_string(line_no) + ": malformed section header";
                return false;
            }
            in_section = line.substr(first + 1, close - first - 1);
            if (in_section != section) {
                error = "line " + std::to_string(line_no) + ": unknown section [" + in_section + "]";
                return false;
            }
            continue;
        }
        if (in_section != section || line.find('=') == std::string::npos) {
            error = "line " + std::to_string(line_no) + ": not a key=value line of section [settings]";
            return false;
        }
    }
    eng::ini_file ini = eng::ini_file::from_text(text);
    for (const std::string& key : ini.keys(section)) {
        const setting_key* k = find_setting(key);
        if (!k) {
            error = "unknown setting " + key;
            return false;
        }
        if (!k->set(s, ini.read_string(section, key))) {
            error = "malformed value of " + key;
            return false;
        }
    }
    // Reached only when each key was accepted; a bad last key also discards the good ones before
    // it.
    out = s;
    return true;
}

// Splits at the first '=', so the value may contain more of them: "telegram_link=x?a=b" sets
// "x?a=b". Nothing is trimmed, so "test_mode =1" fails as an unknown key with a trailing space.
bool settings_override(game_settings& s, const std::string& assignment, std::string& error) {
    std::size_t eq = assignment.find('=');
    if (eq == std::string::npos) {
        error = "--set needs KEY=VALUE";
        return false;
    }
    std::string key = assignment.substr(0, eq);
    const setting_key* k = find_setting(key);
    if (!k) {
        error = "unknown setting " + key;
        return false;
    }
    if (!k->set(s, assignment.substr(eq + 1))) {
        error = "malformed value of " + key;
        return false;
    }
    return true;
}

void settings_load(const std::string& file, const std::vector<std::string>& overrides,
                   const std::string& user_file) {
    game_settings s = settings_builtin();
    std::string text, error;
    if (!eng::file_read(file, text)) {
        std::fprintf(stderr, "kelvaro: no settings file %s, using the built-in settings\n", file.c_str());
    } else if (!settings_parse(text, s, error)) {
        // The message names the line or key, never a value: some values are secrets.
        std::fprintf(stderr, "kelvaro: settings file %s: %s; using the built-in settings\n", file.c_str(),
                     error.c_str());
        s = settings_builtin();
    }
    // The player's own file is optional; a malformed one changes nothing.
    if (!user_file.empty() && eng::file_read(user_file, text) && !settings_parse_over(text, s, error))
        std::fprintf(stderr, "kelvaro: settings file %s: %s; ignored\n", user_file.c_str(), error.c_str());
    // Applied in order, so the last override of a key wins; a bad one is reported and skipped
    // while the others still count.
    for (const auto& o : overrides)
        if (!settings_override(s, o, error)) std::fprintf(stderr, "kelvaro: --set ignored: %s\n", error.c_str());
    // Replaces the contents in place: references from settings() stay valid and show the new
    // values, but pointers into the old strings do not survive.
    current() = s;
}
