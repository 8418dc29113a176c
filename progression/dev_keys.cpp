// The developer keys of a hardware keyboard, answered by global in every scene of play when the
// debug_keys setting turns them on: T plays ahead through the tutorial and the balances, P writes the
// screen to a picture beside the save file. Players' builds ship with them off, since T hands out money,
// coins and leaderboard points.
#include <string>

#include "core/compare.h"
#include "ui/global.h"
#include "core/mission_draw.h"
#include "core/player.h"
#include "core/save.h"
#include "core/settings.h"
#include "core/tutorial.h"
#include "engine/gfx.h"
#include "engine/random.h"
#include "progression/dev_keys.h"
#include "progression/levelup.h"

void dev_keys_key(global&, eng::key k) {
    if (!settings().debug_keys) return;
    if (k == eng::key::t) {
        // Nothing is saved here: the next save of any action writes it.
        player_state& p = player();
        set_player_tutorial(tutorial_step::done);
        sc_do_add_xp(50);
        p.iap_reward += 500;
        p.money += 1000;
        p.best_score += 1;
        p.finance_store += 500;
        p.progress_punch += 0.2;
        p.progress_kick += 0.2;
        p.progress_head += 0.2;
        p.energy -= 10;
        sc_do_mission_add(mission_watch_videos);
    } else if (k == eng::key::p) {
        const std::string name = std::to_string(eng::random_whole(0, 1000)) + ".png";
        eng::screen_save_png(data_directory() + "/" + name);
    }
}
