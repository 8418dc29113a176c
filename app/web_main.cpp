// kelvaro in the browser: the settings and assets from the bundle, the save folder in IndexedDB, the game
// server at the page's own origin, then the game's scenes on the canvas.
#include <cstdio>
#include <string>

#include <nlohmann/json.hpp>

#include "core/save.h"
#include "app/scenes.h"
#include "core/settings.h"
#include "core/state_access.h"
#include "engine/audio.h"
#include "engine/device.h"
#include "engine/game.h"
#include "engine/gfx.h"
#include "engine/http.h"
#include "engine/store_billing.h"
#include "platform/desktop/desktop_services.h"
#include "platform/sdl/sdl_audio.h"
#include "platform/web/web.h"
#include "text/persian.h"

namespace {

// Where the bundle puts its files and where the lasting save folder is mounted.
const char* const assets_dir = "/assets";
const char* const settings_file = "/config/settings.ini";
const char* const data_dir = "/kelvaro";

// The page's browser frames run the game long after main has returned.
eng::game* the_game = nullptr;
std::string probe_text;

}  // namespace

// What the page (and its tests) may read of the running game: the scene, the frames run and the state.
extern "C" const char* kelvaro_probe() {
    nlohmann::json j;
    j["scene"] = the_game ? the_game->scene() : "";
    j["frames"] = the_game ? the_game->frame_count() : 0;
    j["state"] = state_json();
    probe_text = j.dump();
    return probe_text.c_str();
}

// One published value by the driver's names: "player.FIELD", "transient.FIELD" or "ENTITY.FIELD" of the
// first live entity of that type; "" when there is none.
extern "C" const char* kelvaro_get(const char* name) {
    const std::string n = name ? name : "";
    probe_text.clear();
    if (auto v = state_get(n)) {
        probe_text = *v;
    } else if (const auto dot = n.find('.'); the_game && dot != std::string::npos) {
        if (eng::entity* e = the_game->first_named(n.substr(0, dot)))
            if (auto f = e->field(n.substr(dot + 1))) probe_text = *f;
    }
    return probe_text.c_str();
}

int main() {
    eng::device_services().set_shaper(sc_persian);
    // The game server is the page's own origin, so no request is cross-origin.
    settings_load(settings_file, {"server_directory=" + eng::web_page_origin()});
    eng::web_storage_open(data_dir);
    set_data_directory(data_dir);
    eng::assets_load(assets_dir);
    {
        eng::http_options h;
        h.server_url = settings().server_directory;
        eng::http_install(std::make_unique<eng::http_client>(h));
    }
    // Browsers hold sound until the player has touched the page: the start picture waits for that tap.
    eng::web_wait_for_start();
    the_game = new eng::game;
    eng::game& g = *the_game;
    register_scenes(g);
    eng::audio_install(eng::make_sdl_mixer(eng::sound_catalogue::load(assets_dir)));
    // The desktop's store stand-in, asking in the page; a paid purchase is kept beside the save (in
    // IndexedDB too) until the game has consumed it.
    eng::billing_install(eng::make_desktop_billing(
        [](const std::string& product, std::function<void(bool)> answer) {
            answer(eng::device_services().confirm("خرید " + product + "؟"));
        },
        std::string(data_dir) + "/purchases"));
    eng::ads_install(eng::make_web_ads());
    eng::web_config cfg;
    cfg.installed_apps = settings().installed_apps;
    eng::run_web(g, cfg);
    return 0;
}
