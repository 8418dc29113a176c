// The login and time-update scenes through the game loop, against a real kelvaro-server on loopback and
// against small scripted servers for the answers ours never gives.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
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
#include "online/login.h"
#include "server/routes.h"
#include "server/storage.h"
#include "shop/shop.h"

namespace {

namespace fs = std::filesystem;

// The tests drive the game frame by frame from room_load through the login to room_menu, and check
// which scenes it passes, what time away is charged and what the player is told. A test first
// prepares the player and a server (the real one, a scripted one, or none that answers), then
// calls start_game, which saves that player and moves the game's clock on. run_until and
// scenes_until_menu then run the frames. The game's clock is fake and the real server has its own,
// so the tests can tell which of the two an absence was measured by.
const char* const server_line = "عدم اتصال به سرور. برای دریافت درآمد بیرون بازی";
// Shown when there is no network at all; server_line is for a network whose server does not
// answer. The tests compare these texts exactly, so a rewording in the game has to be repeated
// here.
const char* const offline_line = "برای دریافت درآمد بیرون بازی";
const char* const online_line = "هنگام ورود، باید به اینترنت متصل باشی";
const char* const retry_box = "عدم اتصال به سرور. لطفا دوباره امتحان کنید";
const std::string known_id = "1700000000123456";

// Records the message boxes instead of showing them.
struct recording_device : eng::device {
    std::vector<std::string> boxes;
    void message_box(const std::string& text) override { boxes.push_back(text); }
    std::optional<std::string> text_input(const std::string&, const std::string&) override { return {}; }
    void open_link(const std::string&) override {}
    bool app_installed(const std::string&) override { return false; }
    // Does nothing, so a request to end the application leaves the game running under the test.
    void end_application() override {}
};

// A loopback server that answers newlogin with a fixed text and counts what it is asked.
struct scripted_server {
    httplib::Server http;
    std::thread thread;
    int port = 0;
    // Atomic because the handlers count on the server's threads while the test reads.
    std::atomic<int> logins{0}, updates{0};
    explicit scripted_server(std::string login_reply) {
        // The reply is captured by value, since the constructor's parameter is gone by the time a
        // request arrives. The captured this means the object must stay where it was built.
        http.Get("/newlogin.php", [this, login_reply](const httplib::Request&, httplib::Response& res) {
            ++logins;
            res.set_content(login_reply, "text/plain");
        });
        http.Get("/newupdate.php", [this](const httplib::Request&, httplib::Response& res) {
            ++updates;
            res.set_content("1", "text/plain");
        });
        http.set_keep_alive_max_count(1);  // so that stopping never waits on an idle connection
        // Binding before the thread starts makes the port known to the test at once; connections
        // are served only after listen_after_bind runs.
        port = http.bind_to_any_port("127.0.0.1");
        thread = std::thread([this] { http.listen_after_bind(); });
        while (!http.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~scripted_server() {
        // The constructor returned only once the server was running, so stop has a loop to end and
        // the join can finish.
        http.stop();
        thread.join();
    }
};

class login_fixture : public ::testing::Test {
protected:
    void SetUp() override {
        // The test's name and the process id keep saves and databases apart when tests run side by
        // side.
        dir_ = fs::temp_directory_path() /
               (std::string("kelvaro_login_") + ::testing::UnitTest::GetInstance()->current_test_info()->name() +
                "_" + std::to_string(::getpid()));
        fs::create_directories(dir_);
        set_data_directory(dir_.string());
        eng::clock_set_fake(1800000000);
        transient_reset();
        player() = player_defaults();
        eng::set_device(&device_);
        // The hooks, like the player and the transient state, are global. They are set anew for
        // each test here and cleared in TearDown.
        rules_save_hook() = [] { sc_save(); };
        rules_next_scene_hook() = [] { eng::world().next_scene(); };
    }
    void TearDown() override {
        eng::set_device(nullptr);
        rules_save_hook() = nullptr;
        rules_next_scene_hook() = nullptr;
        // The order matters: the game goes first, then the client with its open connections, then
        // the server is stopped and its thread joined. The server is destroyed before the storage,
        // because it holds a reference to it.
        game_.reset();
        eng::http_install(std::make_unique<eng::http_client>());  // closes the kept-alive connections
        if (server_) server_->stop();
        if (server_thread_.joinable()) server_thread_.join();
        server_.reset();
        storage_.reset();
        // With an error code, remove_all reports a failed removal there instead of throwing a
        // filesystem error out of TearDown.
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    // Our real server, with a clock of its own at the given second.
    std::string start_our_server(long long server_now) {
        storage_options so;
        so.path = (dir_ / "server.db").string();
        std::string error;
        storage_ = server_storage::open(so, error);
        server_settings s;
        s.port = 0;
        s.rate = 0;
        s.coding = {"abcdefghijklmnopqrstuvw", {3, 9, 14, 20, 27}};
        server_now_ = server_now;
        // The server reads its clock through this function, so a test ages the player's absence by
        // changing server_now_. It is atomic because the server's thread reads it.
        server_ = std::make_unique<game_server>(s, *storage_, [this] { return server_now_.load(); });
        // The port is settled here, before the thread starts, and goes into the returned address.
        const int port = server_->bind();
        server_thread_ = std::thread([this] { server_->run(); });
        while (!server_->running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return "http://127.0.0.1:" + std::to_string(port) + "/";
    }

    // The game, talking to base; starts in room_load, which loads the player as the test left it, saved
    // ten minutes ago.
    void start_game(const std::string& base, std::optional<bool> network = std::nullopt) {
        // The save must come before the clock moves, or the device would see no absence. With 600
        // seconds between them, the tests without a server answer can expect ten minutes of
        // energy.
        sc_save();
        eng::clock_advance(600);
        const std::string file = (dir_ / "settings.ini").string();
        std::FILE* f = std::fopen(file.c_str(), "w");
        std::fputs("[settings]\n", f);
        std::fclose(f);
        // The address goes in twice, as the server_directory setting here and as the client's
        // server_url below; both must name the same server.
        settings_load(file, {"server_directory=" + base});
        eng::http_options o;
        o.server_url = base;
        o.connect_timeout_ms = 2000;
        // Far longer than the three seconds after which the login gives up, so with a silent
        // server it is the game's own limit that ends the wait, not the client's.
        o.total_timeout_ms = 20000;
        eng::http_install(std::make_unique<eng::http_client>(o));
        eng::http().force_network(network);
        // On a restart within one test this replaces the earlier game, while the global player
        // stays until room_load reads the save.
        game_ = std::make_unique<eng::game>();
        register_scenes(*game_);
        // Hands finished requests to the game as its own events. The result is moved out, as the
        // polled list is dropped afterwards.
        game_->hooks.http_poll = [] {
            std::vector<eng::http_event> out;
            for (auto& r : eng::http().poll()) out.push_back({r.id, r.status, std::move(r.result)});
            return out;
        };
    }

    // Runs frames until the scene is the named one (or the cap), waiting for the network like the driver.
    // The frames it took.
    int run_until(const std::string& scene, int cap = 2000) {
        // At least one frame runs before the scene is looked at, and the count starts at 1.
        // Reaching the cap gives -1, which is why callers assert a result above 0.
        for (int n = 1; n <= cap; ++n) {
            game_->run_frame();
            eng::clock_advance(1.0 / eng::frame_rate);
            if (game_->scene() == scene) return n;
            // The fake clock moves one frame whatever happens; this real millisecond gives a
            // loopback answer time to arrive before many game seconds have gone by.
            if (eng::http().in_flight()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return -1;
    }

    // Every scene the game passes through until the menu.
    std::vector<std::string> scenes_until_menu(int cap = 2000) {
        std::vector<std::string> seen;
        for (int n = 0; n < cap && (seen.empty() || seen.back() != "room_menu"); ++n) {
            game_->run_frame();
            eng::clock_advance(1.0 / eng::frame_rate);
            // Only changes are recorded, so a scene lasting many frames appears once. If the cap
            // is reached the list lacks room_menu and the comparison with the expected path fails.
            if (seen.empty() || seen.back() != game_->scene()) seen.push_back(game_->scene());
            if (eng::http().in_flight()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return seen;
    }

    fs::path dir_;
    recording_device device_;
    std::unique_ptr<server_storage> storage_;
    std::unique_ptr<game_server> server_;
    std::thread server_thread_;
    // The real server's clock in seconds. Running frames does not move it; a test that wants both
    // clocks to go together must advance it itself.
    std::atomic<long long> server_now_{0};
    std::unique_ptr<eng::game> game_;
};

// The scenes after the first frame, which leaves room_load.
const std::vector<std::string> full_path = {"room_login", "room_update_time", "room_menu"};

TEST_F(login_fixture, a_new_player_gets_an_id_and_reaches_the_menu_after_two_seconds) {
    start_game(start_our_server(1800000000));
    ASSERT_GT(run_until("room_update_time"), 0) << "login answered 0 for an empty id";
    const int frames = run_until("room_menu");
    const std::string id = player().user_id;
    ASSERT_EQ(id.size(), 16u);
    // The id begins with the server's clock at the moment it was given, 1800000000.
    EXPECT_EQ(id.substr(0, 10), "1800000000");
    // The lower bound is the two seconds the update scene lasts; the upper one leaves three more
    // for the network.
    EXPECT_GE(frames, 2 * eng::frame_rate);
    EXPECT_LT(frames, 2 * eng::frame_rate + 3 * eng::frame_rate);
    EXPECT_TRUE(device_.boxes.empty());
    // The id reached the save file, and the server has seen it since.
    player() = player_defaults();
    ASSERT_TRUE(sc_load());
    EXPECT_EQ(player().user_id, id);
    server_now_ += 40;
    // Login returns the seconds since the player was last seen. The server's clock stood still
    // until the 40 were added, so 40 proves the update reached it.
    EXPECT_EQ(storage_->login(id, server_now_).value_or(-1), 40);
}

TEST_F(login_fixture, a_long_absence_catches_up_eight_hours_but_charges_the_offer_in_full) {
    const std::string base = start_our_server(1800000000);
    // The server counts 100000 seconds away. The offer pays them in full, 150000 - 100000 = 50000,
    // while the mission is charged at most 28800, which is eight hours.
    ASSERT_TRUE(storage_->set_seen(known_id, 1800000000 - 100000));
    player().user_id = known_id;
    player().special_offer_time = 150000;
    const double mission_time = player().mission_time;
    start_game(base);
    EXPECT_EQ(scenes_until_menu(), full_path);
    EXPECT_DOUBLE_EQ(player().special_offer_time, 50000);
    EXPECT_DOUBLE_EQ(player().mission_time, mission_time - 28800);
    EXPECT_EQ(transient().message, "");
    EXPECT_TRUE(device_.boxes.empty());
}

TEST_F(login_fixture, a_prize_credited_before_the_game_ended_is_acknowledged_at_the_next_start) {
    // The last run credited 3,000 coins and ended before the server heard of it; the server still holds
    // the prize as handed out. This start tells it, without the leaderboard being opened.
    const std::string base = start_our_server(1800000000);
    ASSERT_TRUE(storage_->set_seen(known_id, 1800000000 - 60));
    player_profile profile;
    profile.userid = known_id;
    ASSERT_TRUE(storage_->register_player("amir", profile, 1800000000 - 100).has_value());
    ASSERT_TRUE(storage_->grant("amir", 1, 3000, 1800000000 - 90).value_or(false));
    // Taking the prize hands it out but does not settle it; only the acknowledgement at the next
    // start does.
    ASSERT_EQ(storage_->take_prize("amir", 1, 1800000000 - 80).value_or(0), 3000);
    player().user_id = known_id;
    player().php_name = "amir";
    player().money = 4000;
    player().reward1_cashed = 3000;
    player().reward1_unacked = 3000;
    start_game(base);
    EXPECT_EQ(scenes_until_menu(), full_path);
    EXPECT_EQ(player().reward1_unacked, 0);
    // Still 4000: the start acknowledges the prize without crediting the 3000 again.
    EXPECT_EQ(player().money, 4000);
    // Paid on the server, so it is not handed out again once the lease has run out; and saved so.
    EXPECT_EQ(storage_->take_prize("amir", 1, 1800000000 + 100000).value_or(-1), 0);
    player() = player_defaults();
    ASSERT_TRUE(sc_load());
    EXPECT_EQ(player().reward1_unacked, 0);
}

TEST_F(login_fixture, a_minute_of_play_then_an_immediate_restart_catches_up_only_the_time_away) {
    const std::string base = start_our_server(1800000000);
    ASSERT_TRUE(storage_->set_seen(known_id, 1800000000 - 100000));
    player().user_id = known_id;
    start_game(base);
    ASSERT_EQ(scenes_until_menu(), full_path);
    // 61 seconds of play, the server's clock going with the game's.
    for (int frame = 1; frame <= 61 * eng::frame_rate; ++frame) {
        game_->run_frame();
        eng::clock_advance(1.0 / eng::frame_rate);
        // One server second for each frame_rate frames keeps the server's clock level with the
        // game's.
        if (frame % eng::frame_rate == 0) ++server_now_;
        if (eng::http().in_flight()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // The player closes the window; the game restarts at once, two seconds later by the server's clock.
    game_->run_quit_hook();
    for (int i = 0; i < 2000 && eng::http().in_flight(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    server_now_ += 2;
    // Read after the minute of play, so the difference below holds only what the second start
    // charges.
    const double mission_time = player().mission_time;
    // This moves the device's clock by another 600 seconds, yet the server's saw only 2. The
    // bounds of 1 to 3 show that the server's count is the one charged.
    start_game(base);
    ASSERT_EQ(scenes_until_menu(), full_path);
    EXPECT_GE(mission_time - player().mission_time, 1);
    EXPECT_LE(mission_time - player().mission_time, 3);  // not the minute played again
}

TEST_F(login_fixture, presence_that_fails_costs_nothing) {
    const std::string base = start_our_server(1800000000);
    player().user_id = known_id;
    start_game(base);
    ASSERT_EQ(scenes_until_menu(), full_path);
    // Stopped only after the menu is reached, so the login succeeds and the later reports are what
    // fail. TearDown copes with this, as it joins only a thread still joinable.
    server_->stop();
    server_thread_.join();
    for (int frame = 1; frame <= 61 * eng::frame_rate; ++frame) {
        game_->run_frame();
        eng::clock_advance(1.0 / eng::frame_rate);
        if (eng::http().in_flight()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    game_->run_quit_hook();
    EXPECT_EQ(game_->scene(), "room_menu");
    EXPECT_EQ(transient().message, "");
    EXPECT_TRUE(device_.boxes.empty());
    // Minutes played are counted on the device, so 61 seconds give 1 even with the server gone.
    EXPECT_EQ(player().stats_time_min, 1);
}

TEST_F(login_fixture, a_negative_reply_counts_as_one_second) {
    scripted_server s("-5");
    player().user_id = known_id;
    const double offer = player().special_offer_time, mission_time = player().mission_time;
    start_game("http://127.0.0.1:" + std::to_string(s.port) + "/");
    EXPECT_EQ(scenes_until_menu(), full_path);
    EXPECT_DOUBLE_EQ(player().special_offer_time, offer - 1);
    EXPECT_DOUBLE_EQ(player().mission_time, mission_time - 1);
    // The odd reply is still a successful login, so the time update is sent once.
    EXPECT_EQ(s.updates, 1);
}

TEST_F(login_fixture, without_a_network_only_energy_catches_up_and_the_player_is_told) {
    player().user_id = known_id;
    player().energy = 10;  // 0.05 a second: ten minutes bring 30
    const double mission_time = player().mission_time, offer = player().special_offer_time;
    start_game("http://127.0.0.1:9/", false);
    EXPECT_EQ(scenes_until_menu(), full_path);
    // 10 + 600 * 0.05 = 40, measured by the device's clock since the save. Mission and offer wait
    // for a server's count and stay unchanged.
    EXPECT_NEAR(player().energy, 40, 0.01);
    EXPECT_DOUBLE_EQ(player().mission_time, mission_time);
    EXPECT_DOUBLE_EQ(player().special_offer_time, offer);
    EXPECT_EQ(transient().message, offline_line);
    EXPECT_EQ(transient().message2, online_line);
    EXPECT_TRUE(eng::http().take_requests().empty());
}

TEST_F(login_fixture, a_server_that_never_answers_gives_up_after_three_seconds_and_skips_the_update) {
    // Listens, so the connection is made, but never answers.
    const int sock = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    // The system completes connections into this backlog without an accept, so the client connects
    // and then waits for a reply that does not come.
    ASSERT_EQ(listen(sock, 4), 0);
    socklen_t len = sizeof a;
    // The port was left zero for the system to choose, and is read back here for the address.
    getsockname(sock, reinterpret_cast<sockaddr*>(&a), &len);
    player().user_id = known_id;
    const double mission_time = player().mission_time;
    start_game("http://127.0.0.1:" + std::to_string(ntohs(a.sin_port)) + "/");
    ASSERT_GT(run_until("room_login"), 0);
    const int frames = run_until("room_menu");
    EXPECT_GT(frames, 3 * eng::frame_rate);
    // The wait is counted in frames from entering room_login, so the limit can be checked to
    // within two frames of three seconds.
    EXPECT_LE(frames, 3 * eng::frame_rate + 2);
    EXPECT_EQ(transient().message, server_line);
    EXPECT_EQ(transient().message2, online_line);
    EXPECT_DOUBLE_EQ(player().mission_time, mission_time);
    close(sock);
}

TEST_F(login_fixture, a_reply_of_zero_for_a_player_with_an_id_shows_the_box_and_restarts) {
    scripted_server s("0");
    player().user_id = known_id;
    start_game("http://127.0.0.1:" + std::to_string(s.port) + "/");
    // Zero is accepted for a player without an id, as the first test shows, but with an id it is a
    // failure: a box, then back to room_load.
    ASSERT_GT(run_until("room_login"), 0);
    ASSERT_GT(run_until("room_load"), 0);
    ASSERT_EQ(device_.boxes.size(), 1u);
    EXPECT_EQ(device_.boxes[0], retry_box);
    ASSERT_GT(run_until("room_login"), 0);  // and asks again
    ASSERT_GT(run_until("room_load"), 0);
    EXPECT_EQ(device_.boxes.size(), 2u);
    EXPECT_EQ(s.logins, 2);
}

TEST_F(login_fixture, a_refused_connection_for_a_player_with_an_id_still_reaches_the_menu) {
    // A port that was free a moment ago: nothing listens there.
    int port = 0;
    {
        // The inner scope destroys the server, which frees its port before the game tries it.
        scripted_server gone("1");
        port = gone.port;
    }
    player().user_id = known_id;
    player().energy = 10;
    start_game("http://127.0.0.1:" + std::to_string(port) + "/");
    const auto path = scenes_until_menu();
    // Without an answer from the login there is nothing to confirm, so room_update_time is
    // skipped.
    EXPECT_EQ(path, (std::vector<std::string>{"room_login", "room_menu"}));
    EXPECT_TRUE(device_.boxes.empty());
    EXPECT_EQ(transient().message, server_line);
    EXPECT_NEAR(player().energy, 40, 0.01);
}

TEST(offer_renewal, charges_the_clock_and_draws_a_different_offer_once_it_runs_out) {
    player() = player_defaults();
    player().tutorial = 11;
    player().special_offer_index = 2;
    player().special_offer_active = 0;
    player().special_offer_time = 100;
    sc_do_offer_renewal(0);
    EXPECT_DOUBLE_EQ(player().special_offer_time, 100);
    // A negative time counts as one second, 100 - 1 = 99, whereas zero above charges nothing.
    sc_do_offer_renewal(-7);
    EXPECT_DOUBLE_EQ(player().special_offer_time, 99);
    sc_do_offer_renewal(100);
    // 99 - 100 falls below zero, so a new offer starts with a full 43200 seconds, twelve hours;
    // the second overrun is not taken off it.
    EXPECT_DOUBLE_EQ(player().special_offer_time, 43200);
    EXPECT_DOUBLE_EQ(player().special_offer_active, 1);
    EXPECT_NE(player().special_offer_index, 2);
    // Before the tutorial ends the clock only runs down.
    player().tutorial = 10;
    sc_do_offer_renewal(50000);
    // The time goes to -6800 and stays there, with no new offer drawn.
    EXPECT_DOUBLE_EQ(player().special_offer_time, 43200 - 50000);
}

}  // namespace
