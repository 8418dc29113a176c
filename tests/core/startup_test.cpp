// Start-up through the scenes: transient start values, billing only in the Myket build, test_mode, the
// refusal and restart, and the save when the game ends.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "app/scenes.h"
#include "ui/global.h"
#include "core/player.h"
#include "core/save.h"
#include "core/settings.h"
#include "core/startup.h"
#include "core/state_access.h"
#include "core/transient.h"
#include "engine/device.h"
#include "engine/game.h"
#include "engine/http.h"
#include "engine/ini.h"
#include "engine/service_events.h"

namespace {

// Records every message box and answers nothing else.
struct recording_device : eng::device {
    std::vector<std::string> boxes;
    void message_box(const std::string& text) override { boxes.push_back(text); }
    std::optional<std::string> text_input(const std::string&, const std::string&) override { return std::nullopt; }
    void open_link(const std::string&) override {}
    bool app_installed(const std::string&) override { return false; }
    void end_application() override {}
};

class startup : public testing::Test {
protected:
    void SetUp() override {
        dir = testing::TempDir() + "startup_" + std::to_string(getpid()) + "_" + testing::UnitTest::GetInstance()->current_test_info()->name();
        std::filesystem::remove_all(dir);
        set_data_directory(dir);
        settings_load(std::string(KELVARO_SOURCE_DIR) + "/config/settings.ini", {});
        player() = player_defaults();
        eng::service_reset();
        eng::set_device(&device);
        // No network: the login catches up offline and moves on at once, without any traffic.
        eng::http().force_network(false);
        register_scenes(g);
    }
    void TearDown() override {
        eng::set_device(nullptr);
        eng::http().force_network(std::nullopt);
    }
    // Runs frames and returns the scene at the end of each, one entry per change (a scene left within
    // its first frame does not show).
    std::vector<std::string> run(int frames) {
        std::vector<std::string> seen;
        for (int i = 0; i < frames; ++i) {
            g.run_frame();
            if (seen.empty() || seen.back() != g.scene()) seen.push_back(g.scene());
        }
        return seen;
    }
    std::vector<eng::service_call> billing_calls() {
        std::vector<eng::service_call> out;
        for (const auto& c : eng::service_calls_all())
            if (c.service == "billing") out.push_back(c);
        return out;
    }
    std::string dir;
    recording_device device;
    eng::game g;
};

}  // namespace

TEST_F(startup, a_first_start_reaches_the_menu_with_defaults_and_start_values) {
    std::vector<std::string> seen = run(6);
    EXPECT_EQ(seen, (std::vector<std::string>{"room_login", "room_update_time", "room_menu"}));
    nlohmann::json j = state_json();
    player_state fresh = player_defaults();
    for (const auto& k : player_keys()) {
        // The first tutorial step is up at once: nothing from the login stands before it.
        if (k.key == "date_exit" || k.key == "tutorial") continue;
        // The login begins counting the play the server has not seen, from the start's none.
        if (k.key == "presence_play") EXPECT_EQ(j["player"][k.key], 0);
        else if (k.key == "device_secret") EXPECT_EQ(j["player"][k.key], "<secret>");
        else if (k.is_text) EXPECT_EQ(j["player"][k.key], *k.text(fresh)) << k.key;
        else EXPECT_EQ(j["player"][k.key], *k.real(fresh, k.index)) << k.key;
    }
    transient_state start = transient_start();
    start.last_room = "room_menu";
    // A new player's failed login has no income to speak of: no message, and the first step is up.
    EXPECT_EQ(j["player"]["tutorial"], 1);
    start.tutorial_pending = 0;
    for (const auto& k : transient_keys()) {
        // The world clock's two frame counters have counted the menu's frames.
        if (k.key == "mycode" || k.key == "global_t" || k.key == "stats_time_step") continue;
        if (k.is_text) EXPECT_EQ(j["transient"][k.key], *k.text(start, k.index)) << k.key;
        else EXPECT_EQ(j["transient"][k.key], *k.real(start, k.index)) << k.key;
    }
    EXPECT_GT(transient().global_t, 0);
    EXPECT_EQ(transient().global_t, transient().stats_time_step);
    // The login's catch-up saved the fresh player, sealed.
    player_state before = player();
    ASSERT_TRUE(sc_load());
    EXPECT_EQ(player().money, before.money);
    ASSERT_TRUE(g.exists<global>());
    ASSERT_TRUE(g.exists<controller>());
    EXPECT_EQ(g.first<global>()->energy_max, 100);
    EXPECT_EQ(g.first<controller>()->iap_value, 0);

    auto calls = billing_calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].call, "init");
    ASSERT_EQ(calls[0].args.size(), 3u);
    EXPECT_EQ(calls[0].args[0], settings().store_public_key);
    EXPECT_EQ(calls[0].args[1],
              "kelvaro_0,kelvaro_1,kelvaro_2,kelvaro_3,kelvaro_4,kelvaro_gem_0,kelvaro_gem_1,kelvaro_gem_2,"
              "kelvaro_gem_3,kelvaro_gem_4,kelvaro_offer_0,kelvaro_offer_1,kelvaro_offer_2,kelvaro_offer_3");
    EXPECT_EQ(calls[0].args[2], "");
}

TEST_F(startup, test_mode_skips_login_and_the_bazaar_build_initialises_no_billing) {
    settings_load(std::string(KELVARO_SOURCE_DIR) + "/config/settings.ini", {"test_mode=1", "publish_market=1"});
    std::vector<std::string> seen = run(4);
    EXPECT_EQ(seen, (std::vector<std::string>{"room_menu"})) << "login and time update never built";
    EXPECT_TRUE(billing_calls().empty());
    EXPECT_EQ(transient().publish_market, 1);
}

TEST_F(startup, a_tampered_file_shows_hack_and_the_restarted_game_begins_afresh) {
    player().money = 777;
    sc_save();
    std::string data;
    ASSERT_TRUE(eng::file_read(dir + "/data", data));
    data.replace(data.find("money=777"), 9, "money=778");
    ASSERT_TRUE(eng::file_write_atomic(dir + "/data", data));
    player().money = 777;

    // The refusal asks for a restart, which the first frame carries out at its end: room_load again.
    std::vector<std::string> seen = run(1);
    EXPECT_EQ(device.boxes, std::vector<std::string>{"Hack"});
    EXPECT_EQ(seen, std::vector<std::string>{"room_load"});
    EXPECT_EQ(player().money, 1000);
    std::string fresh;
    ASSERT_TRUE(eng::file_read(dir + "/data", fresh));
    EXPECT_EQ(fresh, "[hash]\nhash=\"\"\n");
    seen = run(6);
    EXPECT_EQ(seen.back(), "room_menu");
    EXPECT_EQ(device.boxes.size(), 1u);
}

TEST_F(startup, closing_the_window_before_an_accepted_load_saves_nothing) {
    run(1);
    player().money = 5;
    ASSERT_TRUE(eng::file_write_atomic(dir + "/data", "[global]\nmoney=1\n[hash]\nhash=\"bad\"\n"));
    game_start(g);  // refused: the restart waits for the end of the frame
    EXPECT_FALSE(game_loaded());
    EXPECT_FALSE(eng::file_exists(dir + "/data"));
    g.run_quit_hook();
    EXPECT_FALSE(eng::file_exists(dir + "/data")) << "the defaults must not be saved over the player's file";
}

TEST_F(startup, a_game_restart_puts_every_transient_field_back_and_quitting_saves) {
    run(6);
    transient().page = 4;
    transient().spider = 0;
    transient().Name[0] = "someone";
    transient().php_list_size = 1;
    transient().message = "پیام";
    player().money = 31;
    g.restart_game();
    std::vector<std::string> seen = run(6);
    EXPECT_EQ(seen.back(), "room_menu");
    EXPECT_EQ(transient().page, 2);
    EXPECT_EQ(transient().spider, 1);
    EXPECT_EQ(transient().Name[0], "");
    EXPECT_EQ(transient().php_list_size, 0);
    EXPECT_EQ(transient().message, "") << "a new player's login leaves no message";

    player().money = 32;
    g.run_quit_hook();
    player() = player_defaults();
    ASSERT_TRUE(sc_load());
    EXPECT_EQ(player().money, 32);
}
