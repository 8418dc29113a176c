// Leaving the game by the menu's exit question goes the way a closed window goes: the game saves and
// tells the server the player is leaving, so the next login's time away starts there.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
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

TEST(leaving, the_exit_questions_yes_saves_and_reports_presence_before_the_game_ends) {
    const fs::path dir = fs::temp_directory_path() / ("kelvaro_leaving_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    set_data_directory(dir.string());
    eng::clock_set_fake(1800000000);
    transient_reset();
    player() = player_defaults();
    player().user_id = user;
    player().tutorial = 11;
    ending_device device;
    eng::set_device(&device);
    rules_save_hook() = [] { sc_save(); };
    rules_next_scene_hook() = [] { eng::world().next_scene(); };

    // Our server, its clock at the game's.
    storage_options so;
    so.path = (dir / "server.db").string();
    std::string error;
    auto storage = server_storage::open(so, error);
    ASSERT_TRUE(storage) << error;
    std::atomic<long long> server_now{1800000000};
    server_settings s;
    s.port = 0;
    s.rate = 0;
    game_server server(s, *storage, [&] { return server_now.load(); });
    const int port = server.bind();
    std::thread serving([&] { server.run(); });
    while (!server.running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(storage->set_seen(user, 1800000000 - 3600));

    {
        const std::string base = "http://127.0.0.1:" + std::to_string(port) + "/";
        sc_save();
        const std::string file = (dir / "settings.ini").string();
        std::FILE* f = std::fopen(file.c_str(), "w");
        std::fputs("[settings]\n", f);
        std::fclose(f);
        settings_load(file, {"server_directory=" + base});
        eng::http_options o;
        o.server_url = base;
        eng::http_install(std::make_unique<eng::http_client>(o));
        eng::http().force_network(true);
        eng::game g;
        register_scenes(g);
        g.hooks.http_poll = [] {
            std::vector<eng::http_event> out;
            for (auto& r : eng::http().poll()) out.push_back({r.id, r.status, std::move(r.result)});
            return out;
        };
        auto run = [&](int frames) {
            for (int i = 0; i < frames && !g.quitting(); ++i) {
                g.run_frame();
                eng::clock_advance(1.0 / eng::frame_rate);
                if (eng::http().in_flight()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        };
        for (int i = 0; i < 2000 && g.scene() != "room_menu"; ++i) run(1);
        ASSERT_EQ(g.scene(), "room_menu");
        run(120);
        // The welcome-back board, taken down.
        if (auto* ok = g.first<ui_message_ok>()) ok->on_click();

        // Half a minute in the menu by both clocks, then the exit question and its yes.
        run(30 * eng::frame_rate);
        server_now += 30;
        auto* menu = g.first<menu_controller>();
        ASSERT_NE(menu, nullptr);
        menu->close = popup_state::requested;
        run(60);
        auto* yes = g.first<menu_exit_yes>();
        ASSERT_NE(yes, nullptr);
        player().money = 4321;  // after the question's own save: only the leaving's keeps it
        yes->on_click();
        EXPECT_TRUE(g.quitting());
        for (int i = 0; i < 2000 && eng::http().in_flight(); ++i) {
            eng::http().poll();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    // The server saw the player leave: the next login counts its time away from here.
    server_now += 100;
    EXPECT_EQ(storage->login(user, server_now).value_or(-1), 100);
    player() = player_defaults();
    ASSERT_TRUE(sc_load());
    EXPECT_EQ(player().money, 4321);

    eng::set_device(nullptr);
    rules_save_hook() = nullptr;
    rules_next_scene_hook() = nullptr;
    eng::http_install(std::make_unique<eng::http_client>());
    server.stop();
    serving.join();
    std::error_code ec;
    fs::remove_all(dir, ec);
}

}  // namespace
