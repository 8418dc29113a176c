// Resolves the program's own folders once, in the order of paths.h; nothing else in the game guesses a path.
#include "engine/paths.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <vector>

#ifndef KELVARO_ASSET_OUT
#define KELVARO_ASSET_OUT ""
#endif
#ifndef KELVARO_SOURCE_DIR
#define KELVARO_SOURCE_DIR ""
#endif

namespace eng {
namespace {

namespace fs = std::filesystem;

bool is_file(const fs::path& p) {
    std::error_code ec;
    return fs::is_regular_file(p, ec);
}

// An absolute value of an XDG variable, else "" (the base directory rules ignore relative ones).
std::string absolute_env(const char* name) {
    const char* v = std::getenv(name);
    return v && v[0] == '/' ? std::string(v) : std::string();
}

}  // namespace

std::string program_dir() {
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec || !exe.has_parent_path()) return ".";
    return exe.parent_path().string();
}

std::string installed_share_dir() {
    const fs::path share = (fs::path(program_dir()) / ".." / "share" / "kelvaro").lexically_normal();
    return is_file(share / "assets" / "sprites.json") ? share.string() : std::string();
}

std::string game_assets_dir() {
    if (const char* env = std::getenv("KELVARO_ASSETS"); env && *env) return env;
    if (std::string share = installed_share_dir(); !share.empty()) return share + "/assets";
    const fs::path beside = (fs::path(program_dir()) / ".." / "assets").lexically_normal();
    if (is_file(beside / "sprites.json") || is_file(beside / "fonts.json")) return beside.string();
    return KELVARO_ASSET_OUT;
}

std::string game_settings_file() {
    if (std::string share = installed_share_dir(); !share.empty()) return share + "/settings.ini";
    std::vector<fs::path> candidates = {fs::path("config") / "settings.ini"};
    // The program sits in build/app/ (or build/tests/...) below the sources; walk up to find config/.
    for (fs::path p = program_dir(); !p.empty() && p != p.root_path(); p = p.parent_path())
        candidates.push_back(p / "config" / "settings.ini");
    if (*KELVARO_SOURCE_DIR) candidates.push_back(fs::path(KELVARO_SOURCE_DIR) / "config" / "settings.ini");
    for (const auto& c : candidates)
        if (is_file(c)) return c.string();
    return candidates.front().string();
}

std::string user_settings_file() {
    std::string base = absolute_env("XDG_CONFIG_HOME");
    if (base.empty()) {
        const char* home = std::getenv("HOME");
        if (!home || !*home) return "";
        base = std::string(home) + "/.config";
    }
    return base + "/kelvaro/settings.ini";
}

}  // namespace eng
