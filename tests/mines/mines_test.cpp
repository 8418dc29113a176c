// The mine office and the work page through the frame loop: the popups' texts, the yard that settles,
// the workers' mines and rest, the gem share of digging, and the spider.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/scenes.h"
#include "core/player.h"
#include "core/save.h"
#include "core/transient.h"
#include "engine/audio.h"
#include "engine/game.h"
#include "engine/gfx.h"
#include "engine/random.h"
#include "mines/mines.h"
#include "tests/support/play.h"
#include "tests/support/started_game.h"
#include "text/helpers.h"
#include "text/persian.h"
#include "ui/page.h"

namespace {

using play::assets_read;
using play::frames;
using play::tap;

double num(const eng::entity* e, const std::string& name) {
    const auto v = e->field(name);
    return v ? std::strtod(v->c_str(), nullptr) : -12345;
}
std::string text(const eng::entity* e, const std::string& name) { return e->field(name).value_or("?"); }

std::vector<eng::entity*> all_named(const eng::game& g, const std::string& type) {
    std::vector<eng::entity*> out;
    for (eng::entity* e : g.live())
        if (e->type_name() == type) out.push_back(e);
    return out;
}

// The game from start-up straight into the menu on a chosen page, the tutorial done.
struct mines_scene : play::started_game {
    void SetUp() override {
        play::started_game::SetUp();
        player().energy_per_sec = 0;
    }

    // Builds the menu afresh on `page` and lets the view come to rest there.
    void open_menu(int page) {
        transient().page = page;
        transient().message.clear();
        g.goto_scene("room_menu");
        frames(g, 120);
        ASSERT_EQ(g.scene(), "room_menu");
        ASSERT_TRUE(transient().message.empty());
    }
    eng::entity* named(const std::string& type) const { return g.first_named(type); }
};

TEST_F(mines_scene, each_popup_shows_its_headline_and_price_line) {
    player().money = 0;
    player().finance_efficiency = 3;
    player().finance_capacity = 2;
    player().character_mine = 5;
    open_menu(page_mine);
    const std::string coin = " سکه";
    struct popup_case {
        const char* state;
        std::string headline, price_line;
        double cost;
    };
    const popup_case cases[] = {
        {"efficiency", "افزایش بازدهی کارگرها به سطح 4", "هزینه ارتقا:ِ 2,828" + coin, 2828},
        {"capacity", "افزایش ظرفیت انبار به سطح 3", "هزینه ارتقا:ِ 4,000" + coin, 4000},
        {"worker", "استخدام کارگر جدید", "هزینه استخدام:ِ 1,000" + coin, 1000},
        {"mine", "خرید معدن جدید", "هزینه خرید:ِ 2,000" + coin, 2000},
        {"character_mine", "افزایش بازدهی کار به سطح 6", "هزینه ارتقا:ِ 5,656" + coin, 5656},
    };
    eng::entity* c = named("finance_controller");
    for (const popup_case& k : cases) {
        ASSERT_TRUE(c->set_field(k.state, "1"));
        g.run_frame();
        EXPECT_EQ(num(c, k.state), 2) << k.state;
        EXPECT_EQ(text(c, "text"), sc_persian(k.headline)) << k.state;
        EXPECT_EQ(text(c, "upgrade_text"), sc_persian(k.price_line)) << k.state;
        EXPECT_EQ(num(c, "upgrade_cost"), k.cost) << k.state;
        ASSERT_TRUE(c->set_field(k.state, "-1"));
        g.run_frame();
        EXPECT_EQ(num(c, k.state), 0) << k.state;
    }
}

TEST_F(mines_scene, the_confirm_reads_upgrade_for_efficiency_and_capacity_and_buy_otherwise) {
    open_menu(page_mine);
    eng::entity* c = named("finance_controller");
    const std::pair<const char*, const char*> cases[] = {
        {"efficiency", "ارتقا"}, {"capacity", "ارتقا"}, {"worker", "خرید"}, {"mine", "خرید"},
        {"character_mine", "خرید"},
    };
    for (const auto& [state, caption] : cases) {
        c->set_field(state, "1");
        g.run_frame();
        const eng::entity* yes = named("finance_upgrade");
        ASSERT_NE(yes, nullptr) << state;
        EXPECT_EQ(dynamic_cast<const button*>(yes)->caption, sc_persian(caption)) << state;
        EXPECT_EQ(dynamic_cast<const button*>(named("finance_cancel"))->caption, sc_persian("لغو"));
        c->set_field(state, "-1");
        g.run_frame();
    }
}

TEST_F(mines_scene, ten_mines_find_free_places_in_the_yard_and_fade_in) {
    player().xp_level = 30;
    player().finance_mine = 5;
    player().finance_worker = 5;
    for (int i = 0; i < 5; ++i) player().mine[i] = 10000;
    for (std::uint64_t seed : {1u, 2u, 3u}) {
        eng::random_seed(seed);
        open_menu(page_mine);
        frames(g, 600);
        const auto mines = all_named(g, "finance_mine");
        const auto workers = all_named(g, "finance_worker");
        EXPECT_EQ(mines.size(), 5u) << "seed " << seed;
        EXPECT_EQ(workers.size(), 5u) << "seed " << seed;
        for (const auto* e : mines) EXPECT_EQ(e->alpha, 1) << "seed " << seed;
        for (const auto* e : workers) EXPECT_EQ(e->alpha, 1) << "seed " << seed;
    }
}

// Ten workers at their mines stand apart from the start: no mine picture covers another's, and none had to
// move, so all of them fade in together.
TEST_F(mines_scene, ten_workers_at_their_mines_come_up_apart) {
    player().xp_level = 30;
    player().finance_worker = 10;
    for (int i = 0; i < 10; ++i) player().mine[i] = 10000;
    for (std::uint64_t seed : {1u, 2u, 3u, 4u, 5u}) {
        eng::random_seed(seed);
        open_menu(page_mine);
        frames(g, 45);
        const auto workers = all_named(g, "finance_worker");
        ASSERT_EQ(workers.size(), 10u) << "seed " << seed;
        // The mine picture is 130 by 110 with its foot 100 from the top; two pixels of its edge are clear.
        struct box {
            double l, t, r, b;
        };
        std::vector<box> boxes;
        for (const auto* w : workers) {
            EXPECT_EQ(w->alpha, 1) << "seed " << seed << ": moved after the build";
            const double s = num(w, "scale");
            boxes.push_back({w->x - 63 * s, w->y - 98 * s, w->x + 63 * s, w->y + 8 * s});
        }
        for (std::size_t i = 0; i < boxes.size(); ++i)
            for (std::size_t j = i + 1; j < boxes.size(); ++j) {
                const box &a = boxes[i], &b = boxes[j];
                EXPECT_FALSE(a.l < b.r && b.l < a.r && a.t < b.b && b.t < a.b)
                    << "seed " << seed << ": mines " << i << " and " << j << " overlap";
            }
    }
}

TEST_F(mines_scene, a_worker_shows_how_much_gold_his_mine_has_left) {
    player().finance_worker = 4;
    player().levelup_mine_gold = 5;  // a full mine holds 15000
    const double values[] = {15000, 7500, 2999, 1};
    const double frames_shown[] = {5, 2, 0, 0};
    for (int i = 0; i < 4; ++i) player().mine[i] = values[i];
    player().finance_store = 999999;  // the mines stand still
    open_menu(page_mine);
    const auto workers = all_named(g, "finance_worker");
    ASSERT_EQ(workers.size(), 4u);
    // Replacements keep value and frame, so match them by value.
    for (int i = 0; i < 4; ++i) {
        bool found = false;
        for (const auto* w : workers)
            if (num(w, "value") == values[i]) {
                found = true;
                EXPECT_EQ(num(w, "mine_index"), frames_shown[i]) << values[i];
            }
        EXPECT_TRUE(found) << values[i];
    }
}

TEST_F(mines_scene, workers_dig_while_the_store_has_room_and_sleep_with_a_short_wake_while_it_is_full) {
    player().finance_worker = 1;
    player().mine[0] = 10000;
    player().finance_store = 0;
    open_menu(page_mine);
    const eng::entity* w = named("finance_worker");
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->sprite, "spr_worker_dig");
    EXPECT_EQ(w->frame_speed, 0.5);

    player().finance_store = 1000;
    frames(g, 60);
    w = named("finance_worker");
    EXPECT_EQ(w->sprite, "spr_worker_sleep");
    // He sleeps for idle_time seconds, wakes for one, then sleeps again with a new wait of 4 to 7.
    const double idle_time = num(w, "idle_time");
    EXPECT_GE(idle_time, 3);
    EXPECT_LT(idle_time, 7);
    bool woke = false;
    for (int s = 0; s < 8 && !woke; ++s) {
        frames(g, 60);
        woke = named("finance_worker")->sprite == "spr_worker_idle";
    }
    EXPECT_TRUE(woke);
    frames(g, 60);
    w = named("finance_worker");
    EXPECT_EQ(w->sprite, "spr_worker_sleep");
    EXPECT_EQ(num(w, "idle_t"), 0);
    EXPECT_GE(num(w, "idle_time"), 4);
    EXPECT_LT(num(w, "idle_time"), 7);

    player().finance_store = 10;
    frames(g, 60);
    EXPECT_EQ(named("finance_worker")->sprite, "spr_worker_dig");
}

TEST_F(mines_scene, the_floating_amount_of_a_collection_shows_the_whole_part) {
    player().finance_store = 1234.75;
    player().money = 0;
    open_menu(page_mine);
    player().finance_store = 1234.75;
    tap(g, 400, 150);
    EXPECT_DOUBLE_EQ(player().money, 1234.75);
    const eng::entity* e = named("finance_effect");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(text(e, "text"), sc_persian("1,234"));
}

TEST_F(mines_scene, one_dig_in_about_a_hundred_pays_a_gem_and_leaves_the_mine_alone) {
    player().energy = 1000;
    player().money = 0;
    player().gem = 0;
    player().xp_level = 1;
    open_menu(page_work);
    const int digs = 1000;
    for (int i = 0; i < digs; ++i) tap(g, 400, 200);
    const player_state& p = player();
    EXPECT_EQ(p.money + p.gem, digs);
    EXPECT_EQ(p.work_mine_collected, p.money);
    EXPECT_EQ(p.stats_work, p.money);
    EXPECT_GE(p.gem, 2);
    EXPECT_LE(p.gem, 25);
    EXPECT_NEAR(p.energy, 1000 - 0.2 * digs, 1e-6);
}

TEST_F(mines_scene, the_stroke_that_works_the_mine_out_pays_in_full_and_the_buy_button_waits_for_a_rebuild) {
    player().character_mine = 3;
    player().work_mine_collected = 49999;
    player().money = 0;
    player().gem = 0;
    open_menu(page_work);
    // A gem now and then leaves the mine as it was; tap until gold has come.
    for (int i = 0; i < 20 && player().money == 0; ++i) tap(g, 400, 200);
    EXPECT_EQ(player().money, 3);
    EXPECT_EQ(player().work_mine_collected, 50002);
    EXPECT_EQ(named("work_buy_mine"), nullptr);
    const double gems = player().gem;
    tap(g, 400, 200);
    EXPECT_EQ(player().money, 3);
    EXPECT_EQ(player().gem, gems);
    open_menu(page_work);
    EXPECT_NE(named("work_buy_mine"), nullptr);
}

TEST_F(mines_scene, the_efficiency_button_and_the_spider_need_level_three) {
    player().xp_level = 2;
    for (std::uint64_t seed = 1; seed <= 20; ++seed) {
        eng::random_seed(seed);
        open_menu(page_work);
        EXPECT_EQ(named("work_efficiency"), nullptr);
        EXPECT_EQ(named("work_spider"), nullptr);
    }
}

// Builds the work page until a spider stays (one time in five); false when none did in 50 builds.
bool build_with_spider(mines_scene& s, int page) {
    for (std::uint64_t seed = 1; seed <= 50; ++seed) {
        eng::random_seed(seed);
        transient().page = page;
        s.g.goto_scene("room_menu");
        frames(s.g, 1);
        if (s.named("work_spider")) return true;
    }
    return false;
}

TEST_F(mines_scene, the_spider_waits_only_on_the_work_page_then_pays_once_per_game_start) {
    player().xp_level = 3;
    player().character_mine = 2;
    player().money = 0;
    ASSERT_TRUE(build_with_spider(*this, page_mine));
    eng::entity* spider = named("work_spider");
    const double gold = num(spider, "gold");
    EXPECT_GE(gold, 20);
    EXPECT_LE(gold, 200);
    EXPECT_EQ(static_cast<long long>(gold) % 2, 0);
    EXPECT_LT(num(spider, "time"), 60 * 60);
    // The view slides past the work page on its way to the office; once there, the wait stands still.
    frames(g, 120);
    const double waited = num(spider, "t");
    frames(g, 200);
    EXPECT_EQ(num(spider, "t"), waited);
    EXPECT_FALSE(spider->visible);

    // On the work page it comes after its wait, and runs down and up its thread in 72 frames.
    spider->set_field("t", "0");
    spider->set_field("time", "30");
    tap(g, 575, 440);
    frames(g, 45);
    EXPECT_TRUE(spider->visible);
    EXPECT_EQ(spider->sprite, "spr_spider_gold");
    EXPECT_EQ(spider->frame_speed, 0.5);

    const double before = player().money;
    tap(g, spider->x, 150);
    EXPECT_EQ(spider->sprite, "spr_spider");
    EXPECT_EQ(transient().spider, 0);
    // The tap on it was also a stroke at the rock.
    EXPECT_GE(player().money, before + gold);
    EXPECT_LE(player().money, before + gold + 2);
    ASSERT_NE(named("finance_effect"), nullptr);
    EXPECT_EQ(text(named("finance_effect"), "text"), sc_persian(sc_triple(gold)));
    // A second tap takes nothing more; the spider leaves at the end of its climb.
    const double after = player().money;
    tap(g, spider->x, 150);
    EXPECT_LE(player().money, after + 2);
    frames(g, 80);
    EXPECT_EQ(named("work_spider"), nullptr);

    for (std::uint64_t seed = 1; seed <= 20; ++seed) {
        eng::random_seed(seed);
        open_menu(page_work);
        EXPECT_EQ(named("work_spider"), nullptr);
    }
}

}  // namespace
