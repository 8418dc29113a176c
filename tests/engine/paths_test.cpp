// The player's settings file follows the XDG base directory rules.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "engine/paths.h"

namespace {

// Sets or clears an environment variable for one case, and puts it back afterwards.
struct env_var {
    std::string name;
    bool had;
    std::string old;
    env_var(const char* n, const char* value) : name(n) {
        const char* v = std::getenv(n);
        had = v != nullptr;
        if (had) old = v;
        if (value) setenv(n, value, 1);
        else unsetenv(n);
    }
    ~env_var() {
        if (had) setenv(name.c_str(), old.c_str(), 1);
        else unsetenv(name.c_str());
    }
};

TEST(paths, the_players_settings_file_follows_the_xdg_rules) {
    struct row {
        const char* xdg;
        const char* home;
        std::string want;
    };
    const row rows[] = {
        {"/cfg", "/home/p", "/cfg/kelvaro/settings.ini"},
        {nullptr, "/home/p", "/home/p/.config/kelvaro/settings.ini"},
        {"", "/home/p", "/home/p/.config/kelvaro/settings.ini"},
        {"relative/cfg", "/home/p", "/home/p/.config/kelvaro/settings.ini"},  // a relative value is ignored
        {nullptr, nullptr, ""},
        {"/cfg", nullptr, "/cfg/kelvaro/settings.ini"},
    };
    for (const row& r : rows) {
        env_var x("XDG_CONFIG_HOME", r.xdg), h("HOME", r.home);
        EXPECT_EQ(eng::user_settings_file(), r.want) << (r.xdg ? r.xdg : "(unset)");
    }
}

TEST(paths, a_build_folder_finds_the_built_assets_and_the_sources_settings) {
    env_var a("KELVARO_ASSETS", nullptr);
    // The tests run from the build folder: no share folder lies beside them.
    EXPECT_EQ(eng::installed_share_dir(), "");
    EXPECT_FALSE(eng::game_assets_dir().empty());
    const std::string settings = eng::game_settings_file();
    EXPECT_EQ(settings.substr(settings.size() - std::string("config/settings.ini").size()), "config/settings.ini");
    env_var b("KELVARO_ASSETS", "/somewhere/assets");
    EXPECT_EQ(eng::game_assets_dir(), "/somewhere/assets");
}

}  // namespace
