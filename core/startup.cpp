// Start-up of the game and the save when it ends.
#include "core/startup.h"

#include <cmath>
#include <optional>

#include "core/autosave.h"
#include "core/save.h"
#include "core/settings.h"
#include "core/transient.h"
#include "engine/clock.h"
#include "engine/device.h"
#include "engine/game.h"
#include "engine/random.h"
#include "engine/store_billing.h"

namespace {

std::optional<std::uint64_t>& start_seed() {
    static std::optional<std::uint64_t> seed;
    return seed;
}

bool& loaded() {
    static bool l = false;
    return l;
}

}  // namespace

std::string billing_product_list(const std::string& game_name) {
    std::string list;
    auto add = [&](const std::string& suffix) {
        if (!list.empty()) list += ',';
        list += game_name + suffix;
    };
    for (int i = 0; i < 5; ++i) add("_" + std::to_string(i));
    for (int i = 0; i < 5; ++i) add("_gem_" + std::to_string(i));
    for (int i = 0; i < 4; ++i) add("_offer_" + std::to_string(i));
    return list;
}

void set_start_seed(std::uint64_t seed) { start_seed() = seed; }

bool game_loaded() { return loaded(); }

void game_start(eng::game& g) {
    loaded() = false;
    autosave_reset();
    // Release mode and single taps are how the runtime always works; only the seed is ours to set.
    eng::random_seed(start_seed() ? *start_seed()
                                  : static_cast<std::uint64_t>(std::llround(eng::clock_now() * 1000.0)));

    transient_reset();

    // The billing is handed the key and the products before the save file is read.
    if (transient().publish_market == 2)
        eng::billing().init(settings().store_public_key, billing_product_list(transient().game_name), "");

    save_set_hooks({[](const std::string& text) { eng::device_services().message_box(text); },
                    [] { eng::world().restart_game(); }});
    if (!sc_load_or_refuse()) return;
    loaded() = true;

    if (transient().test_mode == 1) g.goto_scene("room_menu");
    else g.next_scene();
}

void game_quit_save() {
    if (loaded()) sc_save();
    autosave_reset();
}
