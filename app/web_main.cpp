// kelvaro in the browser: the settings and assets from the first asset pack, the save folder in IndexedDB,
// the game server at the page's own origin, then the game's scenes on the canvas; a scene whose pack the
// page is still fetching waits for it.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <SDL2/SDL.h>
#include <emscripten/emscripten.h>
#include <nlohmann/json.hpp>

#include "core/player.h"
#include "core/save.h"
#include "app/scenes.h"
#include "app/web_tab.h"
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
#include "online/login.h"
#include "online/protocol.h"
#include "platform/web/web.h"
#include "platform/web/web_page.h"
#include "text/helpers.h"
#include "text/persian.h"
#include "ui/effects.h"

namespace {

// Where the bundle puts its files and where the lasting save folder is mounted.
const char* const assets_dir = "/assets";
const char* const settings_file = "/config/settings.ini";
const char* const data_dir = "/kelvaro";

// The page's browser frames run the game long after main has returned.
eng::game* the_game = nullptr;
std::string probe_text;

// The scene that stands in for one whose asset pack has not arrived yet.
const char* const waiting_scene = "room_wait_files";

// What the login's first screen shows: its hall and the standing fighter.
const std::vector<std::string> login_first_screen = {"spr_login_bg", "spr_fighter_stand"};

// What the menu's first screen shows a new player (the rest of the menu comes over its next frames): the
// scenes standing before it decode these ahead, so the frame that shows it has no pile of sheets to decode.
const std::vector<std::string> menu_first_screen = {
    "spr_menu_bg", "spr_menu_light", "spr_menu_game", "spr_footer", "spr_footer_icons", "spr_fighter_stand",
    "spr_header_box", "spr_header_level", "spr_header_energy_empty", "spr_header_energy_full",
    "spr_header_xp_empty", "spr_header_xp_full", "spr_icon_coin", "spr_icon_energy", "spr_icon_gem",
    "spr_board", "spr_button", "spr_button_red", "spr_practice_target", "spr_work_bg", "spr_work_mine",
    "spr_board_tutorial", "spr_tutorial_text"};

// What the run's first screen shows: a run whose pack arrived while the player waited decodes these before
// it begins, a frame a sheet, rather than in its first frame.
const std::vector<std::string> run_first_screen = {
    "spr_game_backdrop_0", "spr_fighter_walk", "spr_fighter_stand", "spr_game_hp_fill", "spr_game_hp_empty",
    "spr_game_hit_button", "spr_game_energy_bar", "spr_snag_0", "spr_header_box", "spr_ui_pause"};

// What the menu plays as it opens for a new player: the tutorial's first board, its sound and its voice.
const std::vector<std::string> menu_first_sounds = {"sound_popup", "sound_tutorial_0"};

const std::vector<std::string>* first_sounds_of(const std::string& scene) {
    return scene == "room_menu" ? &menu_first_sounds : nullptr;
}

const std::vector<std::string>* first_screen_of(const std::string& scene) {
    if (scene == "room_menu") return &menu_first_screen;
    if (scene == "room_game") return &run_first_screen;
    return nullptr;
}

// The entrance hall of the login scenes behind their idle fighter and please-wait text, and a line on the
// network while the pack fails to arrive; goes on to the scene put off once its pack is in, the sheets
// of that scene's first screen are decoded, one a frame, and the browser has decoded its first effects.
struct wait_files : eng::entity {
    std::string network_line;
    bool failing = false;
    int sound_frames = 0;  // frames waited for the browser's decoding of effects
    static constexpr int sound_frames_most = 120;

    void on_create() override {
        depth = 1000;
        network_line = sc_persian("در انتظار اتصال به اینترنت…");
        expose("failing", &failing);
    }
    void on_step() override {
        const std::string to = eng::world().waiting_for();
        if (to.empty()) {
            eng::world().goto_scene("room_menu");
            return;
        }
        const eng::web_part_state s = eng::web_scene_files(to);
        failing = s == eng::web_part_state::failing;
        if (s != eng::web_part_state::here) return;
        if (const auto* sheets = first_screen_of(to); sheets && !eng::sheets_decode_ahead(*sheets)) return;
        // The scene's first effects are let finish their decoding in the browser (for a while at most), so
        // that their first play does not decode them inside the scene's first frame.
        if (const auto* sounds = first_sounds_of(to);
            sounds && !eng::audio().decode_ahead(*sounds) && ++sound_frames < sound_frames_most)
            return;
        eng::world().goto_scene(to);
    }
    void on_draw() override {
        eng::draw_sprite("spr_login_bg", 0, 0, 0);
        if (!failing) return;
        sc_font(8, 1, 1);
        sc_print(eng::screen_w / 2.0, eng::screen_h / 2.0 + 190, network_line, 0xffd75e, true, 0x000000);
    }
};

void build_wait_files(eng::game& g) {
    g.create<wait_files>(0, 0);
    g.create<character>(eng::screen_w / 2.0 + 50, eng::screen_h / 2.0 + 100);
    g.create<please_wait>(eng::screen_w / 2.0, eng::screen_h / 2.0 + 150);
}

// The desktop's store stand-in, asking in the page; a paid purchase is kept beside the save (in
// IndexedDB too) until the game has consumed it.
void install_billing() {
    eng::billing_install(eng::make_desktop_billing(
        [](const std::string& product, std::function<void(bool)> answer) {
            answer(eng::device_services().confirm("خرید " + product + "؟"));
        },
        std::string(data_dir) + "/purchases"));
}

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

// The scene and the frames run, without the state: cheap enough for the page to ask every frame.
extern "C" const char* kelvaro_scene() {
    nlohmann::json j;
    j["scene"] = the_game ? the_game->scene() : "";
    j["frames"] = the_game ? the_game->frame_count() : 0;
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
    // SDL must never sleep in the browser: the frames come from the browser, and the libraries are built
    // without the instrumentation a sleep needs (see app/CMakeLists.txt).
    SDL_SetHint(SDL_HINT_EMSCRIPTEN_ASYNCIFY, "0");
    // The runtime's own start (its file system, the first pack's files, the constructors) has had this
    // browser frame.
    eng::web_next_frame();
    eng::device_services().set_shaper(sc_persian);
    // The game server is the page's own origin, so no request is cross-origin.
    settings_load(settings_file, {"server_directory=" + eng::web_page_origin()});
    // A tab opened while another holds the game starts without its save: the game's board says so, and
    // the folder is read once the player has taken the game here (see app/web_tab.h).
    const bool here = eng::web_tab_state() == eng::web_tab::held;
    if (here) eng::web_storage_open(data_dir);
    set_data_directory(data_dir);
    eng::assets_load(assets_dir);
    eng::web_next_frame();
    // The login's hall and fighter are decoded by the browser while the start goes on.
    eng::web_pictures_ahead(login_first_screen);
    eng::web_next_frame();
    {
        eng::http_options h;
        h.server_url = settings().server_directory;
        eng::http_install(std::make_unique<eng::http_client>(h));
    }
    // A new player's login asks the server for its word on an unknown player, then for the server's time
    // to make the player's id: both go out while the start picture waits for its tap, and the login
    // scenes take their answers when they ask, in the same order and with the same waits as ever.
    if (here && !std::filesystem::exists(save_data_path()) && !std::filesystem::exists(save_backup_path()))
        eng::web_http_early({settings().server_directory + request_newlogin(player_state{}),
                             settings().server_directory + request_time()});
    // Browsers hold sound until the player has touched the page: the start picture waits for that tap.
    eng::web_wait_for_start();
    eng::sheets_expect("room_menu", menu_first_screen);
    the_game = new eng::game;
    eng::game& g = *the_game;
    // The other tab's board comes first in the scenes' order, where the game starts (and starts again:
    // the board then goes on at once); the save folder opened, the purchases kept in it are read.
    if (!here)
        web_tab_add_scene(g, [] {
            if (!eng::web_storage_open_step(data_dir)) return false;
            install_billing();
            return true;
        });
    register_scenes(g);
    g.add_scene(waiting_scene, build_wait_files);
    g.set_scene_gate([](const std::string& scene) { return eng::web_scene_files(scene) == eng::web_part_state::here; },
                     waiting_scene);
    eng::audio_install(eng::make_sdl_mixer(eng::sound_catalogue::load(assets_dir), eng::make_web_sound_decoder()));
    eng::web_next_frame();
    if (here) install_billing();
    eng::ads_install(eng::make_web_ads());
    eng::web_config cfg;
    cfg.installed_apps = settings().installed_apps;
    cfg.gone_board = web_tab_gone_board;
    cfg.missing_boxes = settings().debug_keys;
    // The login's first screen: its hall and fighter, then the faces of its please-wait line (opened, their
    // measures taken at the first letter) and its letters.
    cfg.first_steps = {
        [] { return eng::sheets_decode_ahead(login_first_screen); },
        [] { eng::text_width(please_wait{}.font, ""); return true; },
        [] { eng::text_width(please_wait{}.font, sc_persian("ل")); return true; },
        [] { eng::text_width(please_wait{}.font, sc_persian("لطفا صبر کنید ...")); return true; },
        // The line as the login first shows it, made into its picture, and the save's key table, which
        // the login's first scene would otherwise build as it reads the player's file.
        [] { eng::text_ahead(please_wait{}.font, sc_persian("لطفا صبر کنید")); return true; },
        [] { player_keys(); return true; },
    };
    // While the login waits, each of the faces' slots measures the letters, in each of their joined
    // forms, and the digits the menu draws, a few milliseconds of them a quiet frame: FreeType's hinting
    // measures each face at each size once, and the glyphs stay loaded, so the menu's first frame finds
    // them ready.
    std::string forms;
    for (const char* letter : {"ا", "ب", "پ", "ت", "ث", "ج", "چ", "ح", "خ", "د", "ذ", "ر", "ز", "ژ", "س", "ش",
                               "ص", "ض", "ط", "ظ", "ع", "غ", "ف", "ق", "ک", "گ", "ل", "م", "ن", "و", "ه", "ی"})
        forms += std::string(letter) + " " + letter + letter + letter + " ";
    const std::string shaped = sc_persian(forms) + sc_persian("۰۱۲۳۴۵۶۷۸۹") + "0123456789,.:/%+-!؟";
    // Each glyph alone, once (a UTF-8 sequence begins at a byte that does not continue one).
    auto glyphs = std::make_shared<std::vector<std::string>>();
    for (std::size_t at = 0; at < shaped.size();) {
        std::size_t end = at + 1;
        while (end < shaped.size() && (static_cast<unsigned char>(shaped[end]) & 0xC0) == 0x80) ++end;
        const std::string g = shaped.substr(at, end - at);
        if (g != " " && std::find(glyphs->begin(), glyphs->end(), g) == glyphs->end()) glyphs->push_back(g);
        at = end;
    }
    constexpr double warm_ms = 3;
    for (int slot = 0; slot <= eng::font_slots; ++slot)
        cfg.quiet_steps.push_back([slot, glyphs, next = std::size_t(0)]() mutable {
            const double began = emscripten_get_now();
            while (next < glyphs->size() && emscripten_get_now() - began < warm_ms)
                eng::text_width(slot, (*glyphs)[next++]);
            return next >= glyphs->size();
        });
    // Beside them, once the menu's pack is in, its first effects are readied from the browser's decoding.
    cfg.quiet_steps.push_back([] {
        return eng::web_scene_files("room_menu") == eng::web_part_state::here &&
               eng::audio().decode_ahead(menu_first_sounds);
    });
    eng::run_web(g, cfg);
    return 0;
}
