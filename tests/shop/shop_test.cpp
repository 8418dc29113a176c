// The shop's pack tables, the page as the tutorial opens it, and the answers of the store and the video
// networks through the frame loop: which answer pays what, and which answers pay nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "app/scenes.h"
#include "ui/global.h"
#include "core/player.h"
#include "core/save.h"
#include "core/transient.h"
#include "engine/audio.h"
#include "engine/device.h"
#include "engine/game.h"
#include "engine/gfx.h"
#include "engine/http.h"
#include "engine/service_events.h"
#include "engine/store_billing.h"
#include "engine/video_ads.h"
#include "menu/menu.h"
#include "shop/shop.h"
#include "shop/video_ads.h"
#include "tests/support/play.h"
#include "tests/support/started_game.h"
#include "ui/sound_cues.h"

namespace {

using play::assets_read;
using play::frames;
using play::tap;

int count(const eng::game& g, const std::string& type) {
    int n = 0;
    for (const eng::entity* e : g.live()) n += e->type_name() == type;
    return n;
}

// Every cue played, by name.
struct cue_log : sound_cue_output {
    std::vector<std::string> played;
    void play(const std::string& name) override { played.push_back(name); }
    bool is_playing(const std::string&) override { return false; }
    bool heard(const std::string& name) const {
        for (const auto& p : played)
            if (p == name) return true;
        return false;
    }
};

// Keeps the texts of the blocking message dialogs.
struct dialog_log : eng::device {
    std::vector<std::string> shown;
    void message_box(const std::string& text) override { shown.push_back(text); }
    std::optional<std::string> text_input(const std::string&, const std::string&) override { return {}; }
    void open_link(const std::string&) override {}
    bool app_installed(const std::string&) override { return false; }
    void end_application() override {}
};

// The real game on the shop page, at rest, with the tutorial done and nothing on the message board.
struct shop_scene : play::started_game {
    cue_log cues;
    dialog_log dialogs;

    void before_start() override {
        eng::billing_install(eng::make_recording_billing());
        eng::ads_install(std::make_unique<eng::recording_video_ads>());
        eng::http().force_network(true);
        eng::set_device(&dialogs);
        sound_cues_set_output(&cues);
    }
    void SetUp() override {
        play::started_game::SetUp();
        if (HasFatalFailure()) return;
        transient().page = 0;
        open_shop();
    }
    void TearDown() override {
        sound_cues_set_output(nullptr);
        eng::set_device(nullptr);
        eng::http().force_network(std::nullopt);
    }

    // (Re)builds the menu and lets the view come to rest on the shop.
    void open_shop() {
        transient().message.clear();
        g.goto_scene("room_menu");
        frames(g, 90);
        ASSERT_EQ(g.scene(), "room_menu");
    }
    void answer(eng::callback_map m) {
        g.push_callback(std::move(m));
        g.run_frame();
    }
    // The purchases the store was asked for since the last call.
    std::vector<std::string> purchases() {
        std::vector<std::string> out;
        for (const auto& c : eng::service_calls_take())
            if (c.service == "billing" && c.call == "purchase") out.push_back(c.args.at(0));
        return out;
    }
    std::string field(const std::string& type, const std::string& name) {
        eng::entity* e = g.first_named(type);
        return e ? e->field(name).value_or("?") : "none";
    }
};

// Where the cards stand on the shop page at rest.
constexpr double card0_x = 670, card1_x = 535, row_y = 200;
constexpr double offer_x = 450, offer_y = 330;
constexpr double switch_x = 72, switch_y = 322;
constexpr double tapsell_x = 730, video_y = 300;

}  // namespace

TEST(shop_packs, values_follow_the_level_from_level_6_on_and_the_shop_perk_on_top) {
    struct pack_case {
        double level, perk;
        char set;  // c coins, g gems, o offer
        int index;
        double value, price;
        const char* product;
    };
    const pack_case cases[] = {
        {1, 0, 'c', 0, 5000, 5000, "kelvaro_0"},
        {5, 0, 'c', 0, 5000, 5000, "kelvaro_0"},
        {6, 0, 'c', 0, 6000, 5000, "kelvaro_0"},
        {7, 0, 'c', 0, 7000, 5000, "kelvaro_0"},
        {7, 1, 'c', 0, 7700, 5000, "kelvaro_0"},
        {7, 0, 'c', 4, 189000, 100000, "kelvaro_4"},
        {13, 0, 'c', 2, 62400, 20000, "kelvaro_2"},
        {30, 10, 'c', 3, 768000, 50000, "kelvaro_3"},
        {1, 0, 'g', 0, 500, 5000, "kelvaro_gem_0"},
        {30, 0, 'g', 4, 13500, 100000, "kelvaro_gem_4"},
        {30, 2, 'g', 1, 1320, 10000, "kelvaro_gem_1"},
        {1, 0, 'o', 0, 2500, 2500, "kelvaro_offer_0"},
        {7, 1, 'o', 1, 38500, 19000, "kelvaro_offer_1"},
        {10, 0, 'o', 2, 500000, 148000, "kelvaro_offer_2"},
        {10, 5, 'o', 3, 0, 9000, "kelvaro_offer_3"},
    };
    for (const pack_case& c : cases) {
        player() = player_defaults();
        player().xp_level = c.level;
        player().levelup_iap = c.perk;
        const shop_pack p = c.set == 'c' ? shop_coin_pack(c.index)
                            : c.set == 'g' ? shop_gem_pack(c.index)
                                           : shop_offer_pack(c.index);
        const std::string at = std::string(1, c.set) + std::to_string(c.index) + " level " +
                               std::to_string(c.level) + " perk " + std::to_string(c.perk);
        EXPECT_EQ(p.value, c.value) << at;  // exact: whole amounts stay whole
        EXPECT_EQ(p.price, c.price) << at;
        EXPECT_EQ(shop_product_id(p), c.product) << at;
    }
}

TEST(shop_packs, experience_is_a_fiftieth_of_the_price_plus_the_offer_base_with_the_shop_perk) {
    struct xp_case {
        double special, index, price, perk, xp;
    };
    const xp_case cases[] = {
        {0, 0, 5000, 0, 100}, {0, 4, 100000, 0, 2000}, {0, 0, 5000, 3, 130},     {1, 0, 2500, 0, 300},
        {1, 1, 19000, 0, 2880}, {1, 2, 148000, 0, 27960}, {1, 3, 9000, 0, 3180}, {1, 0, 2500, 10, 600},
    };
    for (const xp_case& c : cases) {
        player() = player_defaults();
        player().levelup_iap = c.perk;
        EXPECT_DOUBLE_EQ(shop_pack_xp(c.special, c.index, c.price), c.xp) << c.special << "/" << c.index;
    }
}

TEST(shop_page, the_tutorial_opens_the_row_at_step_8_and_the_offer_and_switch_after_step_10) {
    ASSERT_TRUE(assets_read());
    player() = player_defaults();
    transient_reset();
    // The page alone: no tutorial board moves the tutorial on while it is built.
    eng::game g;
    g.add_scene("room_menu", shop_build_page);
    struct gate_case {
        double tutorial, shop_gem;
        int coin_cards, gem_cards, switches, tapsell;
    };
    // The offer is on sale in a new save, so from step 11 a sixth iap_buy stands below the row.
    const gate_case cases[] = {
        {7, 0, 0, 0, 0, 0}, {8, 0, 5, 0, 0, 0}, {10, 0, 5, 0, 0, 0}, {10, 1, 0, 5, 0, 0},
        {11, 0, 6, 0, 1, 1}, {11, 1, 1, 5, 1, 1},
    };
    for (const gate_case& c : cases) {
        player().tutorial = c.tutorial;
        transient().shop_gem = c.shop_gem;
        g.restart_scene();
        g.run_frame();
        const std::string at = "tutorial " + std::to_string(c.tutorial) + " gems " + std::to_string(c.shop_gem);
        EXPECT_EQ(count(g, "iap_info"), 1) << at;
        EXPECT_EQ(count(g, "iap_buy"), c.coin_cards) << at;
        EXPECT_EQ(count(g, "iap_buy2"), c.gem_cards) << at;
        EXPECT_EQ(count(g, "iap_change"), c.switches) << at;
        EXPECT_EQ(count(g, "ui_video_ads_tapsell"), c.tapsell) << at;
    }
    // A bought offer leaves only the line that says there is none.
    player().special_offer_active = 0;
    transient().shop_gem = 0;
    g.restart_scene();
    g.run_frame();
    EXPECT_EQ(count(g, "iap_buy"), 5);
    EXPECT_EQ(g.first_named("iap_info")->field("show_no_offer").value_or(""), "1");
}

TEST_F(shop_scene, a_card_acts_only_at_rest_and_the_switch_changes_the_set_with_its_cue) {
    player().iap_reward = 5000;
    // Sliding towards the home page, the card is far from its rest position.
    transient().page = 2;
    if (auto* m = g.first<menu_controller>()) m->target = m->rest_of(2);
    frames(g, 3);
    tap(g, card0_x, row_y);
    EXPECT_EQ(player().iap_reward, 5000);
    EXPECT_TRUE(purchases().empty());

    transient().page = 0;
    open_shop();
    tap(g, switch_x, switch_y);
    EXPECT_EQ(transient().shop_gem, 1);
    EXPECT_TRUE(cues.heard("sound_notification"));
    frames(g, 2);
    EXPECT_EQ(count(g, "iap_buy2"), 5);
}

TEST_F(shop_scene, a_store_success_pays_the_pack_once_and_plays_the_buy_cue) {
    tap(g, card1_x, row_y);
    EXPECT_EQ(purchases(), std::vector<std::string>{"kelvaro_1"});
    EXPECT_EQ(transient().iap_free, 0);
    answer({{"type", "onConsumablePurchased"}});
    EXPECT_EQ(player().money, 1000 + 11000);
    EXPECT_EQ(player().stats_inject, 11000);
    EXPECT_EQ(transient().iap_free, 1);
    EXPECT_TRUE(cues.heard("sound_buy"));
    // A repeated answer, or one with no purchase pending, grants nothing.
    answer({{"type", "onConsumablePurchased"}});
    answer({{"type", "onPurchaseFail"}});
    EXPECT_EQ(player().money, 12000);
    EXPECT_FALSE(cues.heard("sound_lost"));
}

TEST_F(shop_scene, a_failed_purchase_grants_nothing_frees_the_store_and_plays_the_lost_cue) {
    tap(g, card0_x, row_y);
    answer({{"type", "onPurchaseFail"}});
    EXPECT_EQ(player().money, 1000);
    EXPECT_EQ(player().iap_value, 0);
    EXPECT_EQ(transient().iap_free, 1);
    EXPECT_EQ(transient().message, "خرید بسته با مشکل مواجه شد");
    EXPECT_TRUE(cues.heard("sound_lost"));
    // Unknown answers leave a pending purchase pending.
    open_shop();
    tap(g, card0_x, row_y);
    answer({{"type", "onSomethingElse"}});
    EXPECT_EQ(transient().iap_free, 0);
}

TEST_F(shop_scene, vouchers_still_pay_while_a_store_purchase_waits) {
    tap(g, card1_x, row_y);  // 10,000 Toman through the store
    player().iap_reward = 5000;
    tap(g, card0_x, row_y);  // 5,000 Toman in vouchers
    EXPECT_EQ(player().iap_reward, 0);
    EXPECT_EQ(player().money, 6000);
    EXPECT_EQ(transient().iap_free, 0);
    EXPECT_EQ(purchases(), std::vector<std::string>{"kelvaro_1"});
}

TEST_F(shop_scene, the_paid_pack_survives_a_rebuild_a_switch_of_sets_and_a_video_request) {
    // A gem pack goes to the store; then the shop shows coins, the scene is rebuilt with a new controller,
    // and a Tapsell video is asked for before the store answers.
    transient().shop_gem = 1;
    open_shop();
    tap(g, 400, row_y);
    EXPECT_EQ(purchases(), std::vector<std::string>{"kelvaro_gem_2"});
    transient().shop_gem = 0;
    open_shop();
    EXPECT_EQ(g.first<controller>()->iap_value, 0);  // a new controller
    tap(g, tapsell_x, video_y);
    EXPECT_EQ(transient().social_request, 2);

    answer({{"type", "onConsumablePurchased"}});
    EXPECT_EQ(player().gem, 100 + 2400);
    EXPECT_EQ(player().money, 1000);
    EXPECT_EQ(player().iap_value, 20000);
    EXPECT_EQ(transient().iap_free, 1);
    // The store's answer was not taken for Tapsell's: no "no ad" message over the purchase's.
    EXPECT_EQ(transient().message, "2,400 الماس دریافت کردید");
}

TEST_F(shop_scene, a_paid_product_is_credited_only_while_the_save_holds_its_purchase) {
    // What the store hands over names its product; the save's purchase decides what it grants, and a
    // product whose purchase is no longer in the save was credited already: the store only forgets it.
    struct handover {
        std::string pending;   // the save's purchase before the answer
        double value;          // what its card showed
        std::string product;   // what the store names
        double money, gem, iap_value;
    };
    const handover cases[] = {
        {"kelvaro_gem_2", 2400, "kelvaro_gem_2", 1000, 2500, 20000},  // gems, whichever set is shown
        {"kelvaro_3", 64000, "kelvaro_3", 65000, 100, 50000},
        {"", 0, "kelvaro_3", 1000, 100, 0},                 // credited before a restart
        {"kelvaro_1", 11000, "kelvaro_2", 1000, 100, 0},   // another product's late answer
        {"kelvaro_1", 11000, "nonsense", 1000, 100, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pending + " / " + c.product);
        player().money = 1000;
        player().gem = 100;
        player().iap_value = 0;
        player().iap_pending = c.pending;
        player().iap_pending_value = c.value;
        transient().shop_gem = 0;
        eng::service_calls_take();
        answer({{"type", "onConsumablePurchased"}, {"productId", c.product}});
        answer({{"type", "onConsumablePurchased"}, {"productId", c.product}});  // a repeat pays nothing
        EXPECT_EQ(player().money, c.money);
        EXPECT_EQ(player().gem, c.gem);
        EXPECT_EQ(player().iap_value, c.iap_value);
        int consumed = 0;
        for (const auto& call : eng::service_calls_take())
            if (call.service == "billing" && call.call == "consume") consumed += call.args.at(0) == c.product;
        EXPECT_EQ(consumed, 2);  // the store is told to forget it each time
        if (c.pending == c.product) EXPECT_EQ(player().iap_pending, "");
        frames(g, 2);
    }
}

TEST_F(shop_scene, tapsell_without_an_ad_removes_its_buttons_and_says_so_and_ignores_presses_off_screen) {
    auto* b = g.first<ui_video_ads_tapsell>();
    ASSERT_NE(b, nullptr);
    transient().page = 2;
    if (auto* m = g.first<menu_controller>()) m->target = m->rest_of(2);
    frames(g, 90);
    ASSERT_LE(b->x, 0);
    b->on_press();
    EXPECT_EQ(b->request, 0);
    EXPECT_EQ(transient().social_request, 0);

    transient().page = 0;
    open_shop();
    tap(g, tapsell_x, video_y);
    answer({{"type", "TAPSELL_NO_AD_AVAILABLE"}});
    frames(g, 1);
    EXPECT_EQ(count(g, "ui_video_ads_tapsell"), 0);
    EXPECT_EQ(transient().message, "متاسفانه در حال حاضر ویدیوی تبلیغاتی موجود نیست");
}

TEST_F(shop_scene, a_tapsell_button_bounces_after_three_seconds_and_settles_after_a_press) {
    auto* b = g.first<ui_video_ads_tapsell>();
    ASSERT_NE(b, nullptr);
    double highest = b->ystart;
    for (int i = 0; i < 4 * 60; ++i) {
        g.run_frame();
        highest = std::min(highest, b->y);
        EXPECT_GE(b->y, b->ystart - 22);
        EXPECT_LE(b->y, b->ystart);
    }
    EXPECT_EQ(highest, b->ystart - 22);
    // Caught in mid-air by a press, it sinks back and stays.
    while (b->y > b->ystart - 10) g.run_frame();
    tap(g, b->x, b->y);
    EXPECT_EQ(b->effect, 0);
    frames(g, 20);
    EXPECT_EQ(b->y, b->ystart);
    frames(g, 4 * 60);
    EXPECT_EQ(b->y, b->ystart);
}

TEST_F(shop_scene, chartboost_shows_after_a_ready_answer_and_pays_the_amount_it_names) {
    auto* b = g.first<ui_video_ads_chartboost>();
    ASSERT_NE(b, nullptr);
    auto& ads = dynamic_cast<eng::recording_video_ads&>(eng::ads());
    ads.set_chartboost_ready("READY");
    const eng::entity_id old = b->id();
    g.restart_scene();
    for (int i = 0; i < 5 && g.first<ui_video_ads_chartboost>()->id() == old; ++i) g.run_frame();
    b = g.first<ui_video_ads_chartboost>();
    ASSERT_NE(b->id(), old);
    // Asked first one second after creation; until then invisible and deaf.
    int waited = 0;
    for (; !b->visible && waited < 200; ++waited) {
        b->on_press();
        EXPECT_EQ(b->request, 0);
        g.run_frame();
    }
    EXPECT_GE(waited, 59);
    EXPECT_LE(waited, 61);
    eng::service_calls_take();
    b->on_press();
    EXPECT_EQ(b->request, 1);
    EXPECT_EQ(transient().social_request, 3);
    b->on_press();
    EXPECT_TRUE(cues.heard("sound_wrong"));
    int shows = 0;
    for (const auto& c : eng::service_calls_take()) shows += c.service == "chartboost" && c.call == "show";
    EXPECT_EQ(shows, 1);

    player().mission_index = 6;
    player().mission_value = 0;
    // Only a plain whole number from 1 to 10,000 is a reward; any other answer is ignored and the
    // request stays out.
    for (const char* bad : {"0", "10001", "1e300", "-500", "12abc", "", " 500", "0x10", "5.5", "inf", "nan"})
        answer({{"type", "video_watched"}, {"reward", bad}});
    EXPECT_EQ(player().money, 1000);
    EXPECT_EQ(player().ads_value, 0);
    EXPECT_TRUE(dialogs.shown.empty());
    answer({{"type", "video_watched"}, {"reward", "10000"}});
    EXPECT_EQ(player().money, 1000 + 10000);
    EXPECT_EQ(player().ads_value, 1);
    EXPECT_EQ(player().mission_value, 1);
    EXPECT_EQ(dialogs.shown, std::vector<std::string>{"10000"});
    EXPECT_EQ(count(g, "ui_video_ads_chartboost"), 1);
    // The same answer again is not a second video.
    answer({{"type", "video_watched"}, {"reward", "10000"}});
    EXPECT_EQ(player().money, 11000);
    EXPECT_EQ(player().ads_value, 1);
    EXPECT_EQ(dialogs.shown.size(), 1u);
    ads.set_chartboost_ready("");
}

TEST_F(shop_scene, answers_to_no_request_of_their_own_change_nothing_and_show_nothing) {
    // No video asked for: every network's answer, even one naming a kind set by hand, is ignored.
    transient().social_request = 3;
    const std::vector<eng::callback_map> stray = {
        {{"type", "TAPSELL_AD_AVAILABLE"}, {"adId", "x"}},
        {{"type", "TAPSELL_AD_SHOW_FINISHED"}, {"completed", "true"}, {"rewarded", "true"}},
        {{"type", "TAPSELL_NO_AD_AVAILABLE"}},
        {{"type", "video_watched"}, {"reward", "500"}},
        {{"type", "admob_rewarded"}},
    };
    eng::service_calls_take();
    for (const auto& m : stray) answer(m);
    transient().social_request = 4;
    answer({{"type", "admob_rewarded"}});
    frames(g, 1);
    EXPECT_EQ(player().money, 1000);
    EXPECT_EQ(player().ads_value, 0);
    EXPECT_EQ(transient().message, "");
    EXPECT_TRUE(dialogs.shown.empty());
    EXPECT_TRUE(eng::service_calls_take().empty());
    EXPECT_EQ(count(g, "ui_video_ads_tapsell"), 1);

    // A Tapsell video under way: the other networks' answers are not its own and change nothing; a
    // second announcement shows no second ad, and its reward repeated is one video.
    tap(g, tapsell_x, video_y);
    ASSERT_EQ(transient().social_request, 2);
    answer({{"type", "video_watched"}, {"reward", "500"}});
    answer({{"type", "admob_rewarded"}});
    answer({{"type", "onConsumablePurchased"}});
    EXPECT_EQ(player().money, 1000);
    EXPECT_EQ(transient().message, "");
    EXPECT_EQ(count(g, "ui_video_ads_tapsell"), 1);
    eng::service_calls_take();
    answer({{"type", "TAPSELL_AD_AVAILABLE"}, {"adId", "a1"}});
    answer({{"type", "TAPSELL_AD_AVAILABLE"}, {"adId", "a2"}});
    int shows = 0;
    for (const auto& c : eng::service_calls_take()) shows += c.service == "tapsell" && c.call == "show_ad";
    EXPECT_EQ(shows, 1);
    const eng::callback_map finished = {{"type", "TAPSELL_AD_SHOW_FINISHED"}, {"completed", "true"}, {"rewarded", "true"}};
    answer(finished);
    answer(finished);
    frames(g, 1);
    EXPECT_EQ(player().ads_value, 1);
    EXPECT_EQ(player().money, 1100);
    EXPECT_EQ(count(g, "ui_video_ads_tapsell"), 0);
}

TEST_F(shop_scene, admob_is_never_asked_for_a_video_so_its_answer_pays_nothing) {
    video_ads_place<ui_video_ads_admob>(g, 600, 200, false);
    g.run_frame();
    player().ads_value = 4;
    for (double kind : {0.0, 4.0}) {
        transient().social_request = kind;
        answer({{"type", "admob_rewarded"}});
    }
    EXPECT_EQ(player().ads_value, 4);
    EXPECT_EQ(player().money, 1000);
    EXPECT_EQ(transient().message, "");
    EXPECT_EQ(count(g, "ui_video_ads_admob"), 1);
}
