// The picture under a board that comes up over the menu shows the page the footer marks: after every
// restart of the menu on a page of its own (a refusal, a purchase, a tutorial step, the review prompt),
// and after a tab press that brings a tutorial step; once the board goes, the view stays on that page.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/player.h"
#include "core/transient.h"
#include "engine/game.h"
#include "engine/gfx.h"
#include "menu/menu.h"
#include "tests/support/play.h"
#include "tests/support/started_game.h"
#include "ui/global.h"

namespace {

using play::frames;

// Keeps the screen as the list of the sprites drawn on it and where ("spr_shop_bg@0"); a capture copies
// the list, as a real renderer copies its pixels at that moment.
struct recording_renderer : eng::null_renderer {
    std::vector<std::string> screen, last_frame;
    std::vector<std::vector<std::string>> captures;  // image id - 1 → what it holds

    void begin_frame() override { screen.clear(); }
    void end_frame() override { last_frame = screen; }
    void sprite(const eng::sprite_info*, const std::string& name, int, int, int, int, double x, double,
                double, double, double, double, double, int, double) override {
        screen.push_back(name + "@" + std::to_string(std::lround(x)));
    }
    eng::image_id capture() override {
        captures.push_back(screen);
        return static_cast<eng::image_id>(captures.size());
    }
    void release(eng::image_id) override {}
};

// Each page's background, drawn at x 0 while its page fills the screen.
const char* const page_backgrounds[] = {"spr_shop_bg@0", "spr_practice_bg@0", "spr_menu_bg@0",
                                        "spr_work_bg@0", "spr_finance_bg@0"};

bool holds(const std::vector<std::string>& drawn, const std::string& what) {
    for (const std::string& d : drawn)
        if (d == what) return true;
    return false;
}

struct board_backdrop : play::started_game {
    recording_renderer screen;

    void before_start() override { eng::set_renderer(&screen); }
    void TearDown() override {
        eng::set_renderer(nullptr);
        std::filesystem::remove_all(dir);
    }

    global& glob() { return *g.first<global>(); }
    bool board_up() { return glob().message_ok == 1 || glob().tutorial == popup_state::shown; }

    // The menu on a page at rest, the login's board gone.
    void arrive(int page) {
        transient().page = page;
        g.goto_scene("room_menu");
        frames(g, 70);
        for (int i = 0; i < 5 && board_up(); ++i) ok();
    }
    // Taps the middle of the first control of that type.
    void tap(const std::string& name) {
        eng::entity* e = g.first_named(name);
        ASSERT_NE(e, nullptr) << name;
        play::tap(g, e->x, e->y);
    }
    // Lets the board's OK grow in and taps it.
    void ok() {
        frames(g, 60);
        tap(g.exists<ui_message_ok>() ? "ui_message_ok" : "ui_tutorial_ok");
        frames(g, 2);
    }
};

// How the picture goes: the menu comes back from under the last board, a closing tutorial step restarts
// the scene, or it lies under the review prompt, a popup of its own whose every answer restarts.
enum class after { menu_back, restart, prompt };

// One way a board comes up over the menu: the page it starts on, what is set first, what the player does,
// and the page the board is about.
struct backdrop_case {
    const char* what;
    int start_page;
    std::function<void(player_state&)> prepare;
    std::function<void(board_backdrop&)> act;
    int page;
    after ends;
};

const backdrop_case cases[] = {
    {"the mine office without a free mine", 4,
     [](player_state& p) {
         p.money = 10000;
         p.finance_worker = 1;
         p.finance_mine = 0;
     },
     [](board_backdrop& t) {
         t.tap("finance_button_worker");
         frames(t.g, 60);
         t.tap("finance_upgrade");
     },
     4, after::menu_back},
    // The purchase's message first, then the tutorial's step 8 over the same rebuilt shop.
    {"a coin pack bought with the tutorial's voucher", 0,
     [](player_state& p) {
         p.tutorial = 8;
         p.iap_reward = 5000;
     },
     [](board_backdrop& t) { t.tap("iap_buy"); }, 0, after::restart},
    {"a training upgrade too dear", 1,
     [](player_state& p) {
         p.money = 1124;
         p.progress_punch = 0.5;
     },
     [](board_backdrop& t) {
         t.tap("practice_hit_button");
         frames(t.g, 70);
         t.tap("practice_upgrade_type");
         frames(t.g, 2);
         t.tap("practice_upgrade");
     },
     1, after::menu_back},
    {"a new work mine without the gems", 3,
     [](player_state& p) {
         p.gem = 0;
         p.xp_level = 3;
         p.work_mine_collected = p.work_mine_value;
     },
     [](board_backdrop& t) {
         t.tap("work_buy_mine");
         frames(t.g, 60);
         t.tap("work_buy_mine_yes");
     },
     3, after::menu_back},
    {"an energy refill without the gems", 1,
     [](player_state& p) {
         p.gem = 0;
         p.energy = 0;
     },
     [](board_backdrop& t) {
         t.tap("ui_energy_full");
         frames(t.g, 60);
         t.tap("ui_energy_full_yes");
     },
     1, after::menu_back},
    // The shop's tab pressed on the work page: the step's board comes up one frame into the slide.
    {"the tutorial's shop step", 3, [](player_state& p) { p.tutorial = 7; },
     [](board_backdrop& t) { play::tap(t.g, 75, 440); }, 0, after::restart},
    {"the review prompt of a rebuilt menu", 1,
     [](player_state& p) {
         p.app_review = 0;
         p.xp_level = 2;
         p.xp_point = 0;
     },
     [](board_backdrop& t) {
         transient().publish_market = 1;
         t.g.restart_scene();
     },
     1, after::prompt},
};

}  // namespace

TEST_F(board_backdrop, the_picture_under_a_board_over_the_menu_is_the_page_the_footer_marks) {
    for (const backdrop_case& c : cases) {
        SCOPED_TRACE(c.what);
        player() = player_defaults();
        player().tutorial = tutorial_steps;
        transient().publish_market = 2;
        c.prepare(player());
        arrive(c.start_page);
        ASSERT_EQ(transient().page, c.start_page);
        const std::size_t taken = screen.captures.size();
        c.act(*this);
        frames(g, 3);
        if (c.ends == after::prompt) {
            ASSERT_GT(screen.captures.size(), taken);
            EXPECT_TRUE(holds(screen.captures.back(), page_backgrounds[c.page]));
            EXPECT_EQ(std::lround(g.first_named("ui_footer")->frame), c.page);
            continue;
        }
        ASSERT_TRUE(board_up());
        for (int boards = 1; board_up(); ++boards) {
            ASSERT_LE(boards, 2);
            ASSERT_EQ(transient().page, c.page);
            EXPECT_EQ(std::lround(g.first_named("ui_footer")->frame), c.page);
            ASSERT_NE(glob().snapshot, 0);
            EXPECT_TRUE(holds(screen.captures.at(glob().snapshot - 1), page_backgrounds[c.page]))
                << "board " << boards;
            ok();
        }
        // The last board closes onto the page it stood over: no jump home and slide back.
        if (c.ends != after::menu_back) continue;
        int elsewhere = 0;
        for (int i = 0; i < 40; ++i) {
            frames(g, 1);
            if (!holds(screen.last_frame, page_backgrounds[c.page])) ++elsewhere;
        }
        EXPECT_EQ(elsewhere, 0) << "frames after the OK that show another page";
    }
}
