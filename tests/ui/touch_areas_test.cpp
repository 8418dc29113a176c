// Every control a finger can reach on every screen answers at least touch_min_side each way around its
// picture, and a press anywhere in that area goes to one control only (or to several only where their own
// pictures overlap, as they always did).
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "app/scenes.h"
#include "core/player.h"
#include "core/save.h"
#include "core/transient.h"
#include "engine/audio.h"
#include "engine/game.h"
#include "engine/gfx.h"
#include "menu/social.h"
#include "tests/support/play.h"
#include "tests/support/started_game.h"
#include "ui/touch.h"

namespace {

using play::frames;

// One row of the test table. Each row becomes a test of its own, and shows may be empty, in which
// case only the size and ownership of the areas are checked.
struct screen_case {
    const char* name;
    std::function<void(eng::game&)> reach;  // leaves the game showing the screen, settled
    std::vector<std::string> shows;         // controls a player sees there (some of them)
};

// GoogleTest finds this by its name and argument type and calls it to print a parameter; without
// it a failing case would be shown as raw bytes.
void PrintTo(const screen_case& c, std::ostream* os) { *os << c.name; }

// The page number goes in before the scene change, so the menu starts with it already set. The
// frames after that let the page settle before anything is measured.
void menu_page(eng::game& g, int page) {
    transient().page = page;
    g.goto_scene("room_menu");
    frames(g, 90);
}

// Opens a popup by its host's state field and lets it grow in.
void open(eng::game& g, int page, const char* host, const char* field) {
    menu_page(g, page);
    eng::entity* e = g.first_named(host);
    // A failed ASSERT returns from this helper only, not from the test; the test body looks for
    // that after reach returns.
    ASSERT_NE(e, nullptr) << host;
    ASSERT_TRUE(e->set_field(field, "1")) << host << "." << field;
    frames(g, 90);
}

void scene(eng::game& g, const char* name) {
    g.goto_scene(name);
    frames(g, 120);
    // Checked after the wait and not before, so a scene that moves on to another one by itself
    // fails here too.
    ASSERT_EQ(g.scene(), name);
}

// The table is built on the first call and kept, so the returned reference stays good for the
// whole run. Names must differ and hold only letters, digits and underscores, since they become
// part of the test names.
const std::vector<screen_case>& screens() {
    static const std::vector<screen_case> table = {
        {"menu_shop",
         [](eng::game& g) { menu_page(g, 0); },
         {"iap_buy", "iap_change", "ui_video_ads_tapsell", "ui_footer"}},
        {"menu_practice",
         [](eng::game& g) { menu_page(g, 1); },
         {"practice_hit_button", "practice_poster", "practice_cage_upgrade"}},
        {"menu_home",
         [](eng::game& g) { menu_page(g, 2); },
         {"menu_game", "menu_levelup", "menu_mission", "menu_exit", "menu_setting", "menu_leaderboard",
          "menu_profile"}},
        {"menu_home_out_of_energy",
         [](eng::game& g) {
             // Player state is changed before the menu is entered, so the page is created and
             // settles with the energy already at zero.
             player().energy = 0;
             menu_page(g, 2);
         },
         {"ui_energy_full"}},
        {"menu_work", [](eng::game& g) { menu_page(g, 3); }, {"work_efficiency"}},
        {"menu_work_mine_exhausted",
         [](eng::game& g) {
             // Collected equal to value is the used-up state, in which the buy control is expected
             // on the page.
             player().work_mine_collected = player().work_mine_value;
             menu_page(g, 3);
         },
         {"work_buy_mine"}},
        {"menu_office",
         [](eng::game& g) { menu_page(g, 4); },
         {"finance_store", "finance_button_worker", "finance_button_capacity"}},
        {"exit_question",
         [](eng::game& g) { open(g, 2, "menu_controller", "close"); },
         {"menu_exit_yes", "menu_exit_no"}},
        {"settings",
         [](eng::game& g) { open(g, 2, "menu_controller", "setting"); },
         {"menu_setting_close", "menu_setting_music", "menu_setting_gift"}},
        {"buy_mine_question",
         [](eng::game& g) { open(g, 3, "menu_controller", "buy_mine"); },
         {"work_buy_mine_yes", "work_buy_mine_no"}},
        {"energy_refill_question",
         [](eng::game& g) {
             player().energy = 0;
             open(g, 2, "ui_header", "energy_full");
         },
         {"ui_energy_full_yes", "ui_energy_full_no"}},
        {"practice_upgrade",
         [](eng::game& g) { open(g, 1, "practice_controller", "upgrade"); },
         {"practice_upgrade_type", "practice_upgrade", "practice_cancel"}},
        {"practice_refill_question",
         [](eng::game& g) { open(g, 1, "practice_controller", "full"); },
         {"practice_full_yes", "practice_full_no"}},
        {"practice_targets",
         [](eng::game& g) { open(g, 1, "practice_controller", "cage"); },
         {"practice_cage_button", "practice_cage_close", "practice_cage_right"}},
        {"office_upgrade_question",
         [](eng::game& g) { open(g, 4, "finance_controller", "efficiency"); },
         {"finance_upgrade", "finance_cancel"}},
        {"missions", [](eng::game& g) { open(g, 2, "menu_mission", "open"); }, {"menu_mission_close"}},
        {"message_board",
         [](eng::game& g) {
             menu_page(g, 2);
             // The message is set while the menu is already running, so a second wait is needed
             // for the board to come up.
             transient().message = "x";
             frames(g, 90);
         },
         {"ui_message_ok"}},
        {"app_review",
         [](eng::game& g) {
             menu_page(g, 2);
             app_review_create(g);
             frames(g, 90);
         },
         {"app_review_yes", "app_review_no"}},
        {"tutorial",
         [](eng::game& g) {
             player().tutorial = 0;
             menu_page(g, 2);
         },
         {"ui_tutorial_ok"}},
        {"run", [](eng::game& g) { scene(g, "room_game"); }, {"ui_pause", "game_hit_button"}},
        {"run_paused",
         [](eng::game& g) {
             scene(g, "room_game");
             ASSERT_TRUE(g.first_named("game_pause")->set_field("pause", "1"));
             frames(g, 90);
         },
         {"ui_resume", "ui_menu"}},
        {"levelup", [](eng::game& g) { scene(g, "room_levelup"); }, {"levelup_info", "levelup_upgrade", "ui_footer"}},
        {"achievements", [](eng::game& g) { scene(g, "room_achievements"); }, {"achievements_social", "ui_footer"}},
        // A tap anywhere leaves these two: they have no control of their own.
        {"leaderboard", [](eng::game& g) { scene(g, "room_leaderboard"); }, {}},
        {"profile", [](eng::game& g) { scene(g, "room_profile"); }, {"profile_box", "ui_footer"}},
        {"credits", [](eng::game& g) { scene(g, "room_credits"); }, {}},
    };
    return table;
}

// A control the finger reaches now: alive, not frozen, taking presses, with its box's middle on the
// screen and answering there.
struct reachable {
    // Borrowed from the game's live list; the test runs no frame between collecting these and
    // using them.
    eng::entity* e;
    // Both boxes are offsets from the entity's position in its unturned frame: own is the
    // picture's box, area is that box after the touch rule has widened it.
    touch_box own, area;
    double cx, cy;  // the box's middle on the screen
};

std::vector<reachable> reachable_controls(eng::game& g) {
    std::vector<reachable> out;
    for (eng::entity* e : g.live()) {
        // Controls frozen behind a popup are out of reach, and an entity that is not a
        // touch_target is not a control here.
        if (e->frozen() || !dynamic_cast<touch_target*>(e)) continue;
        const touch_box own = touch_own_box(*e);
        if (!own.any) continue;
        const double a = e->angle * M_PI / 180.0;
        // The box need not be centred on the entity's position, so its middle is worked out before
        // turning.
        const double mx = (own.left + own.right) / 2, my = (own.top + own.bottom) / 2;
        // Back from the unturned frame to the screen.
        const double cx = e->x + mx * std::cos(a) + my * std::sin(a);
        // Screen y grows downwards, hence the minus sign: at 90 degrees a middle 10 px to the
        // right of the position lands 10 px above it.
        const double cy = e->y - mx * std::sin(a) + my * std::cos(a);
        if (cx < 0 || cx > eng::screen_w || cy < 0 || cy > eng::screen_h) continue;
        // hit is virtual, so a control that is in place but refuses presses drops out here.
        if (!e->hit(cx, cy)) continue;
        out.push_back({e, own, touch_area(own), cx, cy});
    }
    return out;
}

struct touch_areas : play::started_game_of<testing::TestWithParam<screen_case>> {
    void SetUp() override {
        // The base start runs first, so the values below are laid over the state it leaves, and
        // reach then builds the screen from them.
        started_game_of::SetUp();
        player().finance_mine = 4;
        player().finance_worker = 6;
        // Far enough into the game that every control of the menu is there.
        player().xp_level = 10;
        player().best_score = 100;
        player().achievement_active = 1;
        player().poster_level = 1;
        transient().spider = 1;
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
};

TEST_P(touch_areas, every_control_is_a_fingertip_wide_and_its_area_goes_to_one_control) {
    GetParam().reach(g);
    // Stops when a helper inside reach failed; going on would measure the wrong screen.
    if (HasFatalFailure()) return;
    const std::vector<reachable> controls = reachable_controls(g);
    std::ostringstream seen;
    for (const reachable& r : controls) seen << " " << r.e->type_name();
    for (const std::string& type : GetParam().shows)
        EXPECT_TRUE(
            std::any_of(controls.begin(), controls.end(), [&](const reachable& r) { return r.e->type_name() == type; }))
            << type << " is not there; controls:" << seen.str();

    for (const reachable& r : controls) {
        const std::string who = r.e->type_name();
        // The small allowance absorbs rounding from adding and subtracting the box's edges.
        EXPECT_GE(r.area.right - r.area.left, touch_min_side - 1e-9) << who;
        EXPECT_GE(r.area.bottom - r.area.top, touch_min_side - 1e-9) << who;
        // Just inside the area's four sides, level with the picture's middle, and its corners; turned
        // controls are few and small turns keep these points inside.
        const double hw = (r.area.right - r.area.left) / 2 - 0.5, hh = (r.area.bottom - r.area.top) / 2 - 0.5;
        // Four side points and two opposite corners. The first element is written as a pair so
        // that the type of the list can be deduced.
        for (const auto& [dx, dy] : {std::pair{-hw, 0.0}, {hw, 0.0}, {0.0, -hh}, {0.0, hh}, {-hw, -hh}, {hw, hh}}) {
            const double px = r.cx + dx, py = r.cy + dy;
            // A finger cannot land off the screen, so such a point proves nothing.
            if (px < 0 || px > eng::screen_w || py < 0 || py > eng::screen_h) continue;
            // beside counts controls that answer only through their widened area, on_own those
            // whose picture's box holds the point.
            int beside = 0, on_own = 0;
            std::string takers;
            // Goes over the live entities again rather than the collected controls, because one
            // whose middle is off the screen was left out there and can still take a press here.
            for (eng::entity* o : g.live()) {
                if (o->frozen() || !dynamic_cast<touch_target*>(o) || !o->hit(px, py)) continue;
                takers += " " + o->type_name();
                // The engine's own test is the picture's box without the touch rule.
                if (o->eng::entity::hit(px, py))
                    ++on_own;
                else
                    ++beside;
            }
            // The taker need not be the control being probed. With 30 px buttons at x 400 and 450,
            // the left one's probe at 428.5 is 13.5 px from its own picture and 6.5 px from the
            // right one's, so the right one answers and the check holds.
            EXPECT_GE(beside + on_own, 1) << who << " at " << px << "," << py << ": nobody";
            // Only widened areas are limited to one taker; pictures that overlap may both answer.
            EXPECT_LE(beside, 1) << who << " at " << px << "," << py << ":" << takers;
            // A picture under the finger shuts out its neighbours' widened areas, so the two kinds
            // of taker must not mix at one point.
            EXPECT_FALSE(beside == 1 && on_own > 0) << who << " at " << px << "," << py << ":" << takers;
        }
    }
}

// Names each test after its row instead of its index, so a failure tells which screen it is about.
INSTANTIATE_TEST_SUITE_P(screens, touch_areas, testing::ValuesIn(screens()),
                         [](const testing::TestParamInfo<screen_case>& i) { return std::string(i.param.name); });

}  // namespace
