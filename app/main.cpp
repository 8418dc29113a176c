// kelvaro: parses the options, builds the backends and the runtime, registers the game's scenes and runs
// them in a window or headless under a script.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "core/save.h"
#include "core/scenes.h"
#include "core/settings.h"
#include "core/state_access.h"
#include "engine/game.h"
#include "engine/gfx.h"
#include "engine/http.h"
#include "engine/options.h"
#include "platform/headless/headless.h"
#include "platform/sdl/window.h"

namespace {

const char* const usage =
    "usage: kelvaro [--headless] [--data DIR] [--settings FILE] [--set KEY=VALUE]... [--seed N]\n"
    "               [--clock YYYY-MM-DDTHH:MM:SS] [--script FILE] [--no-render] [--assets DIR]\n";

bool is_dir(const std::string& p) {
    struct stat st;
    return !p.empty() && stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool is_file(const std::string& p) {
    struct stat st;
    return !p.empty() && stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string exe_dir() {
    char buf[4096];
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return ".";
    std::string p(buf, static_cast<std::size_t>(n));
    const auto slash = p.rfind('/');
    return slash == std::string::npos ? "." : p.substr(0, slash);
}

// Makes a folder and its parents; true when it exists afterwards.
bool make_dirs(const std::string& path) {
    for (std::size_t i = 1; i <= path.size(); ++i)
        if (i == path.size() || path[i] == '/') mkdir(path.substr(0, i).c_str(), 0755);
    return is_dir(path);
}

std::string default_data_dir() {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    if (xdg && *xdg) return std::string(xdg) + "/kelvaro";
    const char* home = std::getenv("HOME");
    return std::string(home && *home ? home : ".") + "/.local/share/kelvaro";
}

std::string default_assets_dir() {
    if (const char* env = std::getenv("KELVARO_ASSETS"); env && *env) return env;
    const std::string beside = exe_dir() + "/../assets";
    if (is_file(beside + "/sprites.json") || is_file(beside + "/fonts.json")) return beside;
    return KELVARO_ASSET_OUT;
}

std::string default_settings_file() {
    const std::string here = exe_dir();
    for (const std::string& p : {here + "/config/settings.ini", here + "/../config/settings.ini",
                                 here + "/../../config/settings.ini"})
        if (is_file(p)) return p;
    return std::string(KELVARO_SOURCE_DIR) + "/config/settings.ini";
}

// Fills the options from the command line; false (after a message) when it is malformed.
bool parse(int argc, char** argv, eng::launch_options& o) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&](std::string& out) {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "kelvaro: %s needs a value\n", a.c_str());
                return false;
            }
            out = argv[++i];
            return true;
        };
        std::string v;
        if (a == "--headless") o.headless = true;
        else if (a == "--no-render") o.render = false;
        else if (a == "--data") {
            if (!value(o.data_dir)) return false;
        } else if (a == "--settings") {
            if (!value(o.settings_file)) return false;
        } else if (a == "--assets") {
            if (!value(o.assets_dir)) return false;
        } else if (a == "--script") {
            if (!value(o.script)) return false;
        } else if (a == "--clock") {
            if (!value(o.clock)) return false;
        } else if (a == "--seed") {
            if (!value(v)) return false;
            char* end = nullptr;
            o.seed = std::strtoull(v.c_str(), &end, 10);
            if (v.empty() || *end) {
                std::fprintf(stderr, "kelvaro: --seed takes a whole number\n");
                return false;
            }
            o.has_seed = true;
        } else if (a == "--set") {
            if (!value(v)) return false;
            const auto eq = v.find('=');
            if (eq == std::string::npos || eq == 0) {
                std::fprintf(stderr, "kelvaro: --set takes KEY=VALUE\n");
                return false;
            }
            o.sets.emplace_back(v.substr(0, eq), v.substr(eq + 1));
        } else if (a == "--help" || a == "-h") {
            std::fputs(usage, stdout);
            std::exit(0);
        } else {
            std::fprintf(stderr, "kelvaro: unknown option %s\n%s", a.c_str(), usage);
            return false;
        }
    }
    return true;
}

// The HTTP client for the configured game server, polled by the frame loop.
void install_http(eng::game& g) {
    eng::http_options ho;
    ho.server_url = settings().server_directory;
    eng::http_install(std::make_unique<eng::http_client>(ho));
    g.hooks.http_poll = [] {
        std::vector<eng::http_event> out;
        for (auto& r : eng::http().poll()) out.push_back({r.id, r.status, std::move(r.result)});
        return out;
    };
    g.hooks.http_busy = [] { return eng::http().in_flight(); };
}

}  // namespace

int main(int argc, char** argv) {
    eng::launch_options& o = eng::options();
    if (!parse(argc, argv, o)) return 2;
    if (o.data_dir.empty()) o.data_dir = default_data_dir();
    if (o.settings_file.empty()) o.settings_file = default_settings_file();
    if (o.assets_dir.empty()) o.assets_dir = default_assets_dir();
    if (!make_dirs(o.data_dir)) {
        std::fprintf(stderr, "kelvaro: cannot make the data folder %s\n", o.data_dir.c_str());
        return 2;
    }
    eng::assets_load(o.assets_dir);
    std::vector<std::string> overrides;
    for (const auto& [k, v] : o.sets) overrides.push_back(k + "=" + v);
    settings_load(o.settings_file, overrides);
    set_data_directory(o.data_dir);

    eng::game g;
    register_scenes(g);
    install_http(g);

    if (o.headless) {
        eng::driver_hooks hooks;
        hooks.state_get = state_get;
        hooks.state_set = state_set;
        hooks.state_json = state_json;
        hooks.data_dir = o.data_dir;
        // Headless, the network is what the script says, on until it says otherwise.
        eng::http().force_network(true);
        hooks.net = [](bool on) { eng::http().force_network(on); };
        hooks.http = [] {
            nlohmann::json list = nlohmann::json::array();
            for (const auto& url : eng::http().take_requests()) list.push_back(url);
            return list;
        };
        return eng::run_headless(g, o, hooks);
    }
    eng::window_config cfg;
    return eng::run_window(g, cfg);
}
