// The save and next-scene hooks of the world clock and the mission draw.
#include "core/rules_hooks.h"

#include "core/save.h"

std::function<void()>& rules_save_hook() {
    static std::function<void()> hook = sc_save;
    return hook;
}

std::function<void()>& rules_next_scene_hook() {
    static std::function<void()> hook;
    return hook;
}

void rules_save() {
    if (auto& h = rules_save_hook()) h();
}

void rules_next_scene() {
    if (auto& h = rules_next_scene_hook()) h();
}
