// global and controller: what every scene of play holds besides its own screen.
#include "ui/global.h"

#include "core/autosave.h"
#include "core/startup.h"
#include "core/world.h"

// Gives a scene of play its two standing entities and drives the world's clock from one of them.
// The world's effective values are copied into fields here, and each step hands those fields, not
// a fresh reading, to world_frame. Keys and callbacks pass through to process-wide hooks that
// other code fills in.
void global::on_create() {
    world_values v = world_effective_values();
    energy_max = v.energy_max;
    energy_per_sec = v.energy_per_sec;
    finance_capacity = v.finance_capacity;
    finance_efficiency = v.finance_efficiency;
    expose("energy_max", &energy_max);
    expose("energy_per_sec", &energy_per_sec);
    expose("finance_capacity", &finance_capacity);
    expose("finance_efficiency", &finance_efficiency);
    overlays_create();
}

void global::on_step() {
    // The world clock runs first, before the message board and the tutorial.
    world_frame(world_values{energy_max, energy_per_sec, finance_capacity, finance_efficiency});
    message_board_step();
    tutorial_step();
    tutorial_arrow_step();
    autosave_frame(id(), game_loaded());
    // Set last, so the calls above run before this step is marked as done.
    stepped_once = true;
}

void global::on_end_step() { board_freeze_settle(); }

void controller::on_create() {
    expose("iap_special", &iap_special);
    expose("iap_index", &iap_index);
    expose("iap_price", &iap_price);
    expose("iap_value", &iap_value);
}

// Returned by reference, so assigning to the result replaces the one handler shared by every
// global; the local static is built on first call, whatever the start-up order.
std::function<void(global&, eng::key)>& global_key_hook() {
    static std::function<void(global&, eng::key)> hook;
    return hook;
}

std::function<void(controller&, const eng::callback_map&)>& controller_callback_hook() {
    static std::function<void(controller&, const eng::callback_map&)> hook;
    return hook;
}

void global::on_key(eng::key k) {
    // Calling an empty std::function throws, so with no hook set the key is dropped here.
    if (global_key_hook()) global_key_hook()(*this, k);
}

void controller::on_callback(const eng::callback_map& event) {
    if (controller_callback_hook()) controller_callback_hook()(*this, event);
}

void create_play_entities(eng::game& g) {
    g.create<global>(0, 0);
    g.create<controller>(0, 0);
}
