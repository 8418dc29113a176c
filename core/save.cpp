// The save file `data`: section "global" holds the player state in table order, section "hash" its seal,
// the HMAC-SHA1 of the file's text without section "hash".
#include "core/save.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "core/player.h"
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

// A save killed mid-write can leave its temporary file ("data.XXXXXX") behind; the start sweeps them.
void remove_stale_temporaries() {
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(data_directory(), ec)) {
        std::string name = e.path().filename().string();
        for (const char* base : {"data.", "backup."}) {
            std::size_t n = std::strlen(base);
            if (name.size() == n + 6 && name.compare(0, n, base) == 0) std::filesystem::remove(e.path(), ec);
        }
    }
}

}  // namespace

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
    const std::string path = save_data_path();

    // The text without the seal, exactly as a close of the store at this point would write it.
    eng::ini_file ini = eng::ini_file::open(path);
    ini.section_delete(hash_section);
    write_player(ini, p);
    const std::string unsealed = ini.text();

    // The sealed file is the unsealed text reopened with the seal added, written in one atomic replace,
    // so no crash can leave a half-written or unsealed file behind.
    eng::ini_file sealed = eng::ini_file::from_text(unsealed);
    sealed.write_string(hash_section, hash_section, HmacSha1(settings().save_key, unsealed));
    eng::file_write_atomic(path, sealed.text());
}

void sc_backup_save() {
    const std::string data = save_data_path();
    if (eng::file_exists(data)) eng::file_copy(data, save_backup_path());
}

bool sc_load() {
    const std::string path = save_data_path();
    remove_stale_temporaries();
    std::string original, stored, unsealed;
    bool exists = eng::file_exists(path);
    if (exists) {
        eng::file_read(path, original);
        eng::ini_file ini = eng::ini_file::from_text(original);
        stored = ini.read_string(hash_section, hash_section, "");
        ini.section_delete(hash_section);
        unsealed = ini.text();
    }

    bool accepted = stored.empty() || same_seal(stored, HmacSha1(settings().save_key, unsealed));
    if (!accepted) {
        eng::file_delete(path);
        return false;
    }

    eng::ini_file ini = eng::ini_file::from_text(unsealed);
    player() = read_player(ini);

    // The file goes back with the seal it had (empty if it was empty), after section "global"; the
    // steps in between (the file without its seal) never reach the disk.
    ini.write_string(hash_section, hash_section, stored);
    std::string final_text = ini.text();
    if (!exists || final_text != original) eng::file_write_atomic(path, final_text);
    return true;
}

bool sc_load_or_refuse() {
    if (sc_load()) return true;
    if (hooks().message_box) hooks().message_box("Hack");
    else std::fprintf(stderr, "Hack\n");
    if (hooks().restart_game) hooks().restart_game();
    return false;
}
