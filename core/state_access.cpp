// Named access to the player state through its key table; the transient state joins through its own table.
#include "core/state_access.h"

#include <charconv>
#include <cstdio>

#include "core/player.h"
#include "core/transient.h"

namespace {

// With no format given, to_chars writes the shortest text that parses back to the same double, so
// 160 gives "160" and 1.25 gives "1.25". That text always fits in 64 characters, so the error code
// needs no check.
std::string number_text(double v) {
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

// The whole text has to be the number: "12" passes, while "", "+12", " 12" and "12x" fail, because
// from_chars skips no blanks and the end pointer must reach the end of the text.
bool parse_number(const std::string& text, double& out) {
    auto r = std::from_chars(text.data(), text.data() + text.size(), out);
    return r.ec == std::errc() && r.ptr == text.data() + text.size();
}

// The score-signature prefix and the device's secret are secrets: never printed, whatever asks for them.
const char* secret_mask = "<secret>";

std::string transient_text(const transient_key& k) {
    if (k.key == "mycode") return secret_mask;
    if (k.is_text) return *k.text(transient(), k.index);
    return number_text(*k.real(transient(), k.index));
}

// Where a "player.F" or "transient.F" name lives: one of the two pointers, or neither.
struct field_ref {
    // These point into the live state and own nothing; both stay null for an unknown name.
    double* real = nullptr;
    std::string* text = nullptr;
    bool secret = false;
};

field_ref resolve(const std::string& name) {
    field_ref f;
    // The prefix has to stand at position 0, and substr then drops its 7 characters, so
    // "player.tutorial" looks up "tutorial"; "transient." drops 10.
    if (name.rfind("player.", 0) == 0) {
        if (const player_key* k = player_find_key(name.substr(7))) {
            if (k->is_text) f.text = k->text(player());
            else f.real = k->real(player(), k->index);
            f.secret = k->key == "device_secret";
        }
    } else if (name.rfind("transient.", 0) == 0) {
        if (const transient_key* k = transient_find_key(name.substr(10))) {
            if (k->is_text) f.text = k->text(transient(), k->index);
            else f.real = k->real(transient(), k->index);
            f.secret = k->key == "mycode";
        }
    }
    return f;
}

}  // namespace

std::optional<std::string> state_get(const std::string& name) {
    const field_ref f = resolve(name);
    // This comes before the pointers are read, since resolve fills them for a secret too.
    if (f.secret) return secret_mask;
    if (f.text) return *f.text;
    if (f.real) return number_text(*f.real);
    return std::nullopt;
}

bool state_set(const std::string& name, const std::string& value) {
    const field_ref f = resolve(name);
    if (f.text) {
        *f.text = value;
        return true;
    }
    double v;
    // The null test covers unknown names, and a failed parse returns before the field is touched,
    // so the old value stays.
    if (!f.real || !parse_number(value, v)) return false;
    *f.real = v;
    return true;
}

nlohmann::json state_json() {
    nlohmann::json p = nlohmann::json::object();
    for (const auto& k : player_keys()) {
        if (k.key == "device_secret") p[k.key] = secret_mask;
        else if (k.is_text) p[k.key] = *k.text(player());
        else p[k.key] = *k.real(player(), k.index);
    }
    p["shop_name"] = player().shop_name;
    nlohmann::json t = nlohmann::json::object();
    for (const auto& k : transient_keys()) {
        // Numbers go in as JSON numbers, not as text; transient_text masks mycode.
        if (k.is_text || k.key == "mycode") t[k.key] = transient_text(k);
        else t[k.key] = *k.real(transient(), k.index);
    }
    return nlohmann::json{{"player", p}, {"transient", t}};
}
