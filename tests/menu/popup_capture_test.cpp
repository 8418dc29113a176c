// Every popup of the game opened and answered a hundred times each way, confirm and cancel: the screens
// they capture go with them, so the textures held stay where they were.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>

#include "core/player.h"
#include "core/save.h"
#include "app/scenes.h"
#include "core/transient.h"
#include "engine/audio.h"
#include "engine/game.h"
#include "engine/gfx.h"
#include "tests/support/play.h"
#include "tests/support/started_game.h"

namespace {

using play::frames;
using play::tap;

// One popup: the scene and menu page it lives on, its host and the host's state field, and the control
// that confirms and the one that cancels it (empty for none).
struct popup_case {
    const char* scene;
    int page;
    const char* host;
    const char* state;
    const char* confirm;
    const char* cancel;
};

const popup_case popups[] = {
    {"room_menu", 2, "menu_controller", "setting", "", "menu_setting_close"},
    // Its yes ends the game, which a loop cannot go on from.
    {"room_menu", 2, "menu_controller", "close", "", "menu_exit_no"},
    {"room_menu", 3, "menu_controller", "buy_mine", "work_buy_mine_yes", "work_buy_mine_no"},
    {"room_menu", 2, "ui_header", "energy_full", "ui_energy_full_yes", "ui_energy_full_no"},
    {"room_menu", 4, "finance_controller", "efficiency", "finance_upgrade", "finance_cancel"},
    {"room_menu", 4, "finance_controller", "capacity", "finance_upgrade", "finance_cancel"},
    {"room_menu", 4, "finance_controller", "worker", "finance_upgrade", "finance_cancel"},
    {"room_menu", 4, "finance_controller", "mine", "finance_upgrade", "finance_cancel"},
    {"room_menu", 4, "finance_controller", "character_mine", "finance_upgrade", "finance_cancel"},
    {"room_menu", 1, "practice_controller", "full", "practice_full_yes", "practice_full_no"},
    {"room_menu", 1, "practice_controller", "cage", "practice_cage_button", "practice_cage_close"},
    {"room_menu", 2, "menu_mission", "open", "", "menu_mission_close"},
    {"room_game", 2, "game_pause", "pause", "ui_menu", "ui_resume"},
};

struct popup_captures : play::started_game {
    eng::null_renderer screen;

    // Every confirm saves, and a save waits for the disk: memory-backed storage keeps this quick.
    std::string data_base() override {
        return std::filesystem::is_directory("/dev/shm") ? "/dev/shm/" : testing::TempDir();
    }
    void before_start() override { eng::set_renderer(&screen); }
    void TearDown() override {
        eng::set_renderer(nullptr);
        std::filesystem::remove_all(dir);
    }

    // Rich enough that every confirm pays, with the office's mines coming and going.
    void refill() {
        player_state& p = player();
        p.money = 1e12;
        p.gem = 1e9;
        p.energy = 1;
        p.finance_mine = 0;
        p.finance_worker = 0;
    }

    // The popup's scene on its page at rest, with no message board up.
    void arrive(const popup_case& c) {
        for (int tries = 0; tries < 5; ++tries) {
            if (g.scene() != c.scene || (c.page != transient().page && g.scene() == "room_menu")) {
                transient().page = c.page;
                g.goto_scene(c.scene);
            }
            frames(g, 40);
            dismiss_board();
            if (g.scene() == c.scene && g.first_named(c.host)) return;
        }
        FAIL() << "no " << c.host << " in " << c.scene;
    }

    void dismiss_board() {
        for (int i = 0; i < 5; ++i) {
            const eng::entity* gl = g.first_named("global");
            if (!gl || gl->field("message_ok") != "1") return;
            tap(g, 400, 400);
            frames(g, 40);
        }
    }

    // Taps the named control of the open popup; false when there is none.
    bool answer(const std::string& control) {
        eng::entity* e = control.empty() ? nullptr : g.first_named(control);
        if (!e) return false;
        tap(g, e->x, e->y);
        frames(g, 3);
        return true;
    }

    // Opens the popup, waits for its controls to grow in and answers it.
    void cycle(const popup_case& c, const std::string& control) {
        arrive(c);
        eng::entity* host = g.first_named(c.host);
        ASSERT_NE(host, nullptr);
        ASSERT_TRUE(host->set_field(c.state, "1"));
        frames(g, 70);
        ASSERT_EQ(host->field(c.state), "2") << c.host << "." << c.state << " did not open";
        ASSERT_TRUE(answer(control)) << c.host << "." << c.state << ": no " << control;
        // A confirm that leaves the popup open (a refusal shown inside it) is cancelled as a player would.
        if (eng::entity* h = g.first_named(c.host); h && h->field(c.state) == "2") answer(c.cancel);
        dismiss_board();
    }
};

}  // namespace

TEST_F(popup_captures, a_hundred_confirms_and_cancels_of_every_popup_hold_no_more_textures) {
    for (const popup_case& c : popups) {
        refill();
        arrive(c);
        const eng::texture_stats before = eng::live_textures();
        for (int i = 0; i < 100; ++i) {
            refill();
            if (*c.confirm) cycle(c, c.confirm);
            cycle(c, c.cancel);
            if (HasFatalFailure()) return;
        }
        arrive(c);
        const eng::texture_stats after = eng::live_textures();
        EXPECT_LE(after.count, before.count) << c.host << "." << c.state;
        EXPECT_LE(after.bytes, before.bytes) << c.host << "." << c.state;
    }
}
