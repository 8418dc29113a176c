// Named access to the player state through its key table; the transient state joins through its own table.
#include "core/state_access.h"

#include <charconv>
#include <cstdio>

#include "core/player.h"

namespace {

std::string number_text(double v) {
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

bool parse_number(const std::string& text, double& out) {
    auto r = std::from_chars(text.data(), text.data() + text.size(), out);
    return r.ec == std::errc() && r.ptr == text.data() + text.size();
}

}  // namespace

std::optional<std::string> state_get(const std::string& name) {
    if (name.rfind("player.", 0) == 0) {
        const player_key* k = player_find_key(name.substr(7));
        if (!k) return std::nullopt;
        if (k->is_text) return *k->text(player());
        return number_text(*k->real(player(), k->index));
    }
    return std::nullopt;
}

bool state_set(const std::string& name, const std::string& value) {
    if (name.rfind("player.", 0) == 0) {
        const player_key* k = player_find_key(name.substr(7));
        if (!k) return false;
        if (k->is_text) {
            *k->text(player()) = value;
            return true;
        }
        double v;
        if (!parse_number(value, v)) return false;
        *k->real(player(), k->index) = v;
        return true;
    }
    return false;
}

nlohmann::json state_json() {
    nlohmann::json p = nlohmann::json::object();
    for (const auto& k : player_keys()) {
        if (k.is_text) p[k.key] = *k.text(player());
        else p[k.key] = *k.real(player(), k.index);
    }
    p["shop_name"] = player().shop_name;
    return nlohmann::json{{"player", p}, {"transient", nlohmann::json::object()}};
}
