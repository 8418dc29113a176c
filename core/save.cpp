// The save file `data`: section "global" holds the player state in table order, section "hash" its seal,
// the HMAC-SHA1 of the file's text without section "hash".
#include "core/save.h"

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <utility>

#include "core/player.h"
#include "core/save_copy.h"
#include "core/settings.h"
#include "engine/clock.h"
#include "engine/crypto.h"
#include "engine/ini.h"

namespace {

const char* global_section = "global";
const char* hash_section = "hash";

std::string& chosen_directory() {
    static std::string dir;
    return dir;
}

save_hooks& hooks() {
    static save_hooks h;
    return h;
}

// How the file fares in this run of the program. A `data` that could not be read at the load is never
// written over; a failed write is told once and tried again at the next save.
struct save_condition {
    bool unreadable = false;
    bool last_write_failed = false;
    bool failure_told = false;
    std::optional<std::pair<std::string, std::string>> notice;  // waiting for the message board
    std::uint64_t written_digest = 0;  // the state the file holds, as save_state_digest gave it
    double written_at = -1;
};

save_condition& condition() {
    static save_condition c;
    return c;
}

const char* const unreadable_line1 = "فایل ذخیره بازی خوانده نشد";
const char* const unreadable_line2 = "بازی ادامه دارد ولی چیزی روی آن ذخیره نمیشود";
const char* const write_failed_line1 = "بازی ذخیره نشد";
const char* const write_failed_line2 = "جای خالی حافظه را بررسی کن، دوباره ذخیره میکنیم";

// Records the outcome of one write of `data` or `backup`.
void note_write(bool ok) {
    save_condition& c = condition();
    c.last_write_failed = !ok;
    if (ok || c.failure_told) return;
    c.failure_told = true;
    c.notice = std::pair<std::string, std::string>(write_failed_line1, write_failed_line2);
}

// The sealed text: the unsealed one with section "hash" after it, as the store would write it.
std::string with_seal(const std::string& unsealed, const std::string& seal) {
    return unsealed + "[" + hash_section + "]\n" + hash_section + "=" + eng::ini_quote(seal) + "\n";
}

// Compares two seals without stopping at the first difference.
bool same_seal(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    unsigned char diff = 0;
    for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

void write_player(eng::ini_file& ini, player_state& p) {
    for (const auto& k : player_keys()) {
        if (k.is_text) ini.write_string(global_section, k.key, *k.text(p));
        else ini.write_real(global_section, k.key, *k.real(p, k.index));
    }
}

player_state read_player(const eng::ini_file& ini) {
    player_state p = player_defaults();
    for (const auto& k : player_keys()) {
        if (k.is_text) *k.text(p) = ini.read_string(global_section, k.key, k.text_default);
        else *k.real(p, k.index) = ini.read_real(global_section, k.key, k.real_default);
    }
    // date_exit's default is the current date-time, not the table's 0.
    if (!ini.key_exists(global_section, "date_exit")) p.date_exit = eng::clock_now_days();
    p.shop_name = ini.read_string(global_section, "shop_name", "");
    return p;
}

}  // namespace

std::uint64_t save_state_digest() {
    // FNV-1a over every field's bytes, each followed by a separator so that texts cannot run together.
    std::uint64_t h = 1469598103934665603ull;
    const auto mix = [&h](const void* data, std::size_t n) {
        const auto* b = static_cast<const unsigned char*>(data);
        for (std::size_t i = 0; i < n; ++i) h = (h ^ b[i]) * 1099511628211ull;
        h = (h ^ 0xffu) * 1099511628211ull;
    };
    player_state& p = player();
    for (const auto& k : player_keys()) {
        if (k.is_text) {
            const std::string& t = *k.text(p);
            mix(t.data(), t.size());
        } else if (k.key != "date_exit") {
            const double v = *k.real(p, k.index);
            mix(&v, sizeof v);
        }
    }
    return h;
}

std::uint64_t save_written_digest() { return condition().written_digest; }

double save_written_at() { return condition().written_at; }

std::string HmacSha1(const std::string& key, const std::string& text) { return eng::hmac_sha1_hex(key, text); }

void set_data_directory(const std::string& folder) { chosen_directory() = folder; }

std::string data_directory() {
    std::string dir = chosen_directory();
    if (dir.empty()) dir = settings().data_directory;
    if (dir.empty()) {
        const char* xdg = std::getenv("XDG_DATA_HOME");
        const char* home = std::getenv("HOME");
        if (xdg && xdg[0] == '/') dir = std::string(xdg) + "/kelvaro";
        else if (home && home[0]) dir = std::string(home) + "/.local/share/kelvaro";
        else dir = "kelvaro-data";
    }
    eng::folder_create(dir);
    return dir;
}

std::string save_data_path() { return data_directory() + "/data"; }
std::string save_backup_path() { return data_directory() + "/backup"; }

void save_set_hooks(const save_hooks& h) { hooks() = h; }

void sc_save() {
    player_state& p = player();
    p.date_exit = eng::clock_now_days();
    if (condition().unreadable) return;
    const std::string path = save_data_path();

    // The text without the seal, exactly as a close of the store at this point would write it; a file
    // that cannot be read now is not replaced by one that lost what it held.
    std::string original;
    if (eng::file_read_whole(path, original) == eng::file_read_result::unreadable) {
        note_write(false);
        return;
    }
    eng::ini_file ini = eng::ini_file::from_text(original);
    original = std::string();
    ini.section_delete(hash_section);
    ini.drop_junk();
    write_player(ini, p);
    const std::string unsealed = ini.text();
    ini = eng::ini_file();

    // The sealed file is written in one atomic replace, so no crash can leave a half-written or unsealed
    // file behind.
    const bool ok = eng::file_write_atomic(path, with_seal(unsealed, HmacSha1(settings().save_key, unsealed)));
    note_write(ok);
    if (ok) {
        condition().written_digest = save_state_digest();
        condition().written_at = eng::clock_now();
    }
}

void sc_backup_save() {
    std::string text;
    if (condition().unreadable || eng::file_read_whole(save_data_path(), text) != eng::file_read_result::read)
        return;
    note_write(eng::file_write_atomic(save_backup_path(), text));
}

bool sc_load() {
    const std::string path = save_data_path();
    // A save killed mid-write can leave its temporary behind; the start sweeps those, nothing else.
    eng::file_remove_temporaries(path);
    eng::file_remove_temporaries(save_backup_path());
    save_condition& c = condition();
    c.unreadable = false;

    std::string original;
    const eng::file_read_result found = eng::file_read_whole(path, original);
    if (found == eng::file_read_result::unreadable) {
        // Play on from the defaults, and leave the file as it is for the player to mend.
        player() = read_player(eng::ini_file());
        c.unreadable = true;
        c.notice = std::pair<std::string, std::string>(unreadable_line1, unreadable_line2);
        return true;
    }
    const bool exists = found == eng::file_read_result::read;

    eng::ini_file ini = eng::ini_file::from_text(original);
    const std::string stored = ini.read_string(hash_section, hash_section, "");
    ini.section_delete(hash_section);
    const std::string unsealed = ini.text();

    bool accepted = stored.empty() || same_seal(stored, HmacSha1(settings().save_key, unsealed));
    if (!accepted) {
        eng::file_delete(path);
        return false;
    }
    player() = read_player(ini);
    save_copy_note_loaded(player());
    ini = eng::ini_file();

    // The file goes back with the seal it had (empty if it was empty), after section "global"; the
    // steps in between (the file without its seal) never reach the disk.
    const std::string seal_lines = with_seal("", stored);
    const bool unchanged = exists && original.size() == unsealed.size() + seal_lines.size() &&
                           original.compare(0, unsealed.size(), unsealed) == 0 &&
                           original.compare(unsealed.size(), std::string::npos, seal_lines) == 0;
    original = std::string();
    if (!unchanged) note_write(eng::file_write_atomic(path, unsealed + seal_lines));
    // The file holds what was just read: nothing to save until the state moves on.
    c.written_digest = save_state_digest();
    c.written_at = eng::clock_now();
    return true;
}

std::optional<std::pair<std::string, std::string>> save_take_notice() {
    auto n = condition().notice;
    condition().notice.reset();
    return n;
}

bool save_file_unreadable() { return condition().unreadable; }

bool save_last_write_failed() { return condition().last_write_failed; }

bool sc_load_or_refuse() {
    if (sc_load()) return true;
    if (hooks().message_box) hooks().message_box("Hack");
    else std::fprintf(stderr, "Hack\n");
    if (hooks().restart_game) hooks().restart_game();
    return false;
}
