// Leaving the game by the menu's exit question goes the way a closed window goes: the game saves and
// tells the server the player is leaving, so the next login's time away starts there.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <thread>

#include "app/scenes.h"
#include "core/player.h"
#include "core/rules_hooks.h"
#include "core/save.h"
#include "core/settings.h"
#include "core/transient.h"
#include "engine/clock.h"
#include "engine/device.h"
#include "engine/game.h"
#include "engine/http.h"
#include "menu/menu.h"
#include "online/login.h"
#include "ui/overlays.h"
#include "server/routes.h"
#include "server/storage.h"

namespace {

namespace fs = std::filesystem;

const std::string user = "1700000000123456";

// Ends the game as the desktop and the headless driver do: the game stops after this frame.
struct ending_device : eng::device {
    void message_box(const std::string&) override {}
    std::optional<std::string> text_input(const std::string&, const std::string&) override { return {}; }
    void open_link(const std::string&) override {}
    bool app_installed(const std::string&) override { return false; }
    void end_application() override { eng::world().quit(0); }
};

// The game against our own server in this process, both clocks moved by the test.
struct live_server : ::testing::Test {
    fs::path dir;
    std::unique_ptr<server_storage> storage;
    std::atomic<long long> server_now{1800000000};
    std::unique_ptr<game_server> server;
    std::thread serving;
    ending_device device;
    std::string base;

    void SetUp() override {
        dir = fs::temp_directory_path() / ("kelvaro_leaving_" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
        set_data_directory(dir.string());
        eng::clock_set_fake(1800000000);
        transient_reset();
        player() = player_defaults();
        player().user_id = user;
        player().tutorial = 11;
        eng::set_device(&device);
        rules_save_hook() = [] { sc_save(); };
        rules_next_scene_hook() = [] { eng::world().next_scene(); };

        storage_options so;
        so.path = (dir / "server.db").string();
        std::string error;
        storage = server_storage::open(so, error);
        ASSERT_TRUE(storage) << error;
        server_settings s;
        s.port = 0;
        s.rate = 0;
        server = std::make_unique<game_server>(s, *storage, [this] { return server_now.load(); });
        const int port = server->bind();
        serving = std::thread([this] { server->run(); });
        while (!server->running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        base = "http://127.0.0.1:" + std::to_string(port) + "/";
        const std::string file = (dir / "settings.ini").string();
        std::FILE* f = std::fopen(file.c_str(), "w");
        std::fputs("[settings]\n", f);
        std::fclose(f);
        settings_load(file, {"server_directory=" + base});
        eng::http_options o;
        o.server_url = base;
        eng::http_install(std::make_unique<eng::http_client>(o));
        eng::http().force_network(true);
    }

    void TearDown() override {
        eng::set_device(nullptr);
        rules_save_hook() = nullptr;
        rules_next_scene_hook() = nullptr;
        eng::http_install(std::make_unique<eng::http_client>());
        if (server) server->stop();
        if (serving.joinable()) serving.join();
        std::error_code ec;
        fs::remove_all(dir, ec);
    }

    // Frames of the game, the game's clock moving with them (the server's does not).
    static void run(eng::game& g, int frames) {
        for (int i = 0; i < frames && !g.quitting(); ++i) {
            g.run_frame();
            eng::clock_advance(1.0 / eng::frame_rate);
            if (eng::http().in_flight()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    // Both clocks on by the seconds, no frame run: the game closed, or its window hidden.
    void time_passes(long long seconds) {
        eng::clock_advance(static_cast<double>(seconds));
        server_now += seconds;
    }

    // A start from the save on disk, through the login to the menu, the welcome-back board taken down.
    void start_to_menu(eng::game& g) {
        player() = player_defaults();
        ASSERT_TRUE(sc_load());
        transient_reset();
        transient().server_directory = base;
        register_scenes(g);
        for (int i = 0; i < 2000 && g.scene() != "room_menu"; ++i) run(g, 1);
        ASSERT_EQ(g.scene(), "room_menu");
        run(g, 120);
        if (auto* ok = g.first<ui_message_ok>()) ok->on_click();
        run(g, 5);
        settle(g);
    }

    // Frames until no request is in flight (each a millisecond long while one is): the server has answered
    // everything the start sent before the test moves its clock, however loaded the machine.
    static void settle(eng::game& g) {
        for (int i = 0; i < 20000 && eng::http().in_flight(); ++i) run(g, 1);
    }

    // Waits for what is still in flight (a leaving's report) to reach the server.
    static void drain() {
        for (int i = 0; i < 2000 && eng::http().in_flight(); ++i) {
            eng::http().poll();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
};

TEST_F(live_server, the_exit_questions_yes_saves_and_reports_presence_before_the_game_ends) {
    ASSERT_TRUE(storage->set_seen(user, 1800000000 - 3600));
    sc_save();
    {
        eng::game g;
        start_to_menu(g);
        // Half a minute in the menu by both clocks, then the exit question and its yes.
        run(g, 30 * eng::frame_rate);
        server_now += 30;
        auto* menu = g.first<menu_controller>();
        ASSERT_NE(menu, nullptr);
        menu->close = popup_state::requested;
        run(g, 60);
        auto* yes = g.first<menu_exit_yes>();
        ASSERT_NE(yes, nullptr);
        player().money = 4321;  // after the question's own save: only the leaving's keeps it
        yes->on_click();
        EXPECT_TRUE(g.quitting());
        drain();
    }

    // The server saw the player leave: the next login counts its time away from here.
    server_now += 100;
    EXPECT_EQ(storage->login(user, server_now).value_or(-1), 100);
    player() = player_defaults();
    ASSERT_TRUE(sc_load());
    EXPECT_EQ(player().money, 4321);
}

// Time the server did not see the player, yet the device paid or played (a window shown again while
// offline, play with no network), is not paid again by the next login as time away; a leaving report that
// did arrive, unconfirmed, costs the player nothing of the next absence.
TEST_F(live_server, what_the_device_paid_unseen_is_not_paid_again_as_time_away) {
    ASSERT_TRUE(storage->set_seen(user, 1800000000 - 60));
    player().finance_worker = 1;
    player().mine[0] = 100000;
    player().finance_store = 0;
    sc_save();
    const auto gold = [] { return player().finance_store; };
    {
        eng::game g;
        start_to_menu(g);
        // The window comes back after ten minutes hidden with no network: the device's clock pays it.
        eng::http().force_network(false);
        time_passes(600);
        const double before = gold();
        online_resume(600);
        EXPECT_NEAR(gold() - before, 300, 1) << "ten minutes at half a gold a second";
        run(g, 20 * eng::frame_rate);  // play the server cannot see
        g.run_quit_hook();
    }

    // Five minutes closed. The server last saw the player at the login: it counts the ten minutes and the
    // play as away too, of which only the five minutes closed are owed.
    eng::http().force_network(true);
    time_passes(300);
    {
        eng::game g;
        player() = player_defaults();
        ASSERT_TRUE(sc_load());
        const double before = gold();
        start_to_menu(g);
        EXPECT_NEAR(gold() - before, 150, 12) << "five minutes away, not fifteen";
        // Half a minute of play, then the window closes online: the leaving report reaches the server,
        // whose answer the closing game never reads.
        run(g, 30 * eng::frame_rate);
        settle(g);
        server_now += 30;
        g.run_quit_hook();
        drain();
    }

    time_passes(200);
    {
        eng::game g;
        player() = player_defaults();
        ASSERT_TRUE(sc_load());
        const double before = gold();
        start_to_menu(g);
        // Three whole minutes of the 200 seconds: the half minute of play is not taken off them again.
        EXPECT_NEAR(gold() - before, 90, 6);
    }
}

}  // namespace
