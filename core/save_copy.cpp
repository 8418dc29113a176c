// The server copy of the save: the same INI and seal as `data`, written from the player table alone.
#include "core/save_copy.h"

#include <cstdint>
#include <cstdio>

#include "core/settings.h"
#include "engine/crypto.h"
#include "engine/ini.h"

namespace {

// Seals a player state into a text, reads such a text back, and reduces a state to a digest of its
// progress. All three walk player_keys(), so a field added to that table reaches each of them,
// except for the keys the digest skips. The seal covers the exact bytes of ini.text() before
// section "hash" is added; the reader deletes that section and seals the rest again to compare.
const char* global_section = "global";
const char* hash_section = "hash";

// The prefix tests keep a later key that starts with cloud_ or presence_ out of the progress
// digest without a change here.
bool is_bookkeeping(const std::string& key) {
    return key == "date_exit" || key == "device_id" || key == "device_secret" || key.starts_with("cloud_") ||
           key.starts_with("presence_");
}

std::string& loaded_digest() {
    static std::string d;
    return d;
}

// Compares two seals without stopping at the first difference.
bool same_seal(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    unsigned char diff = 0;
    for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

}  // namespace

std::string save_copy_text(const player_state& state) {
    player_state p = state;
    p.device_id.clear();
    p.device_secret.clear();
    eng::ini_file ini;
    for (const auto& k : player_keys()) {
        if (k.is_text) ini.write_string(global_section, k.key, *k.text(p));
        else ini.write_real(global_section, k.key, *k.real(p, k.index));
    }
    // An empty shop_name gets no line, and save_copy_read takes the missing line back as empty.
    if (!p.shop_name.empty()) ini.write_string(global_section, "shop_name", p.shop_name);
    const std::string unsealed = ini.text();
    return unsealed + "[" + hash_section + "]\n" + hash_section + "=" +
           eng::ini_quote(eng::hmac_sha1_hex(settings().save_key, unsealed)) + "\n";
}

bool save_copy_read(const std::string& text, player_state& out) {
    eng::ini_file ini = eng::ini_file::from_text(text);
    if (!ini.section_exists(global_section)) return false;
    const std::string stored = ini.read_string(hash_section, hash_section, "");
    // Stricter than sc_load, which accepts an empty seal.
    if (stored.empty()) return false;
    ini.section_delete(hash_section);
    if (!same_seal(stored, eng::hmac_sha1_hex(settings().save_key, ini.text()))) return false;
    player_state p = player_defaults();
    for (const auto& k : player_keys()) {
        if (k.is_text) *k.text(p) = ini.read_string(global_section, k.key, k.text_default);
        else *k.real(p, k.index) = ini.read_real(global_section, k.key, k.real_default);
    }
    p.shop_name = ini.read_string(global_section, "shop_name", "");
    out = std::move(p);
    return true;
}

std::string save_progress_digest(const player_state& p) {
    // FNV-1a over every field's bytes, each followed by a separator so that texts cannot run together.
    std::uint64_t h = 1469598103934665603ull;
    // The texts "ab", "c" feed in the hex bytes 61 62 ff 63 ff, while "a", "bc" feed in 61 ff 62
    // 63 ff.
    const auto mix = [&h](const void* data, std::size_t n) {
        const auto* b = static_cast<const unsigned char*>(data);
        for (std::size_t i = 0; i < n; ++i) h = (h ^ b[i]) * 1099511628211ull;
        h = (h ^ 0xffu) * 1099511628211ull;
    };
    // The table's accessors hand out mutable pointers; the loop only reads through them, so p
    // stays unchanged.
    player_state& q = const_cast<player_state&>(p);
    for (const auto& k : player_keys()) {
        if (is_bookkeeping(k.key)) continue;
        if (k.is_text) {
            const std::string& t = *k.text(q);
            mix(t.data(), t.size());
        } else {
            const double v = *k.real(q, k.index);
            mix(&v, sizeof v);
        }
    }
    // Sixteen digits and the closing NUL; small values are padded with zeros.
    char out[17];
    std::snprintf(out, sizeof out, "%016llx", static_cast<unsigned long long>(h));
    return out;
}

const std::string& save_loaded_progress_digest() { return loaded_digest(); }

void save_copy_note_loaded(const player_state& p) { loaded_digest() = save_progress_digest(p); }
