// The developer keys of global: with the debug_keys setting on, T plays ahead without saving and P writes
// the screen to a numbered picture in the data folder; with it off, as players get the game, neither
// does anything.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "progression/dev_keys.h"
#include "ui/global.h"
#include "core/mission_draw.h"
#include "core/player.h"
#include "core/save.h"
#include "core/settings.h"
#include "core/transient.h"
#include "engine/gfx.h"
#include "engine/paths.h"
#include "engine/random.h"

namespace {

// Draws nothing and records where it was asked to write the screen.
struct recording_renderer : eng::null_renderer {
    std::vector<std::string> written;
    // Reports success without touching the disk, so the test can check paths alone.
    bool save_png(const std::string& path) override {
        written.push_back(path);
        return true;
    }
};

struct dev_keys_test : ::testing::Test {
    std::string dir;
    global g;
    void SetUp() override {
        // The program sets this hook with the scene table; the keys are tested on a global of their own.
        global_key_hook() = dev_keys_key;
        dir = testing::TempDir() + "keys_" + std::to_string(getpid()) + "_" +
              testing::UnitTest::GetInstance()->current_test_info()->name();
        std::filesystem::remove_all(dir);
        set_data_directory(dir);
        settings_load(eng::game_settings_file(), {"debug_keys=1"});
        player() = player_defaults();
        transient() = transient_start();
    }
    void TearDown() override {
        eng::set_renderer(nullptr);
        settings_load(eng::game_settings_file(), {});
    }
};

TEST_F(dev_keys_test, the_shipped_settings_turn_the_keys_off) {
    settings_load(eng::game_settings_file(), {});
    ASSERT_FALSE(settings().debug_keys);
    recording_renderer r;
    eng::set_renderer(&r);
    const player_state before = player();
    for (eng::key k : {eng::key::t, eng::key::p, eng::key::t}) g.on_key(k);
    EXPECT_TRUE(r.written.empty());
    const player_state& p = player();
    EXPECT_EQ(p.tutorial, before.tutorial);
    EXPECT_EQ(p.money, before.money);
    EXPECT_EQ(p.iap_reward, before.iap_reward);
    EXPECT_EQ(p.best_score, before.best_score);
    EXPECT_EQ(p.finance_store, before.finance_store);
    EXPECT_EQ(p.xp_point, before.xp_point);
    EXPECT_EQ(p.progress_punch, before.progress_punch);
    EXPECT_EQ(p.energy, before.energy);
    EXPECT_TRUE(transient().message.empty());
}

TEST_F(dev_keys_test, t_plays_ahead_and_saves_nothing) {
    player_state& p = player();
    p.mission_index = mission_watch_videos;
    // Perk 10 doubles the experience: 50 × (1 + 10 × 0.1) = 100, exactly the first level's need.
    p.levelup_xp = 10;  // 50 experience count 100: a level
    g.on_key(eng::key::t);
    EXPECT_EQ(p.tutorial, 11);
    EXPECT_EQ(p.xp_level, 2);
    EXPECT_EQ(p.xp_point, 1);
    EXPECT_EQ(transient().message, "سطح شما ارتقا پیدا کرد");
    EXPECT_EQ(p.iap_reward, 500);
    EXPECT_EQ(p.money, 2000);
    EXPECT_EQ(p.best_score, 1);
    EXPECT_EQ(p.finance_store, 500);
    EXPECT_DOUBLE_EQ(p.progress_punch, 0.2);
    EXPECT_DOUBLE_EQ(p.progress_kick, 0.2);
    EXPECT_DOUBLE_EQ(p.progress_head, 0.2);
    EXPECT_EQ(p.energy, 90);
    EXPECT_EQ(p.mission_value, 1);
    // The save file would be called "data" in this folder; its absence shows that the key changed
    // only memory.
    EXPECT_FALSE(std::filesystem::exists(dir + "/data"));

    // other kinds of mission do not count it
    p.mission_index = mission_punch;
    // The second press still costs 10 energy, from 90 to 80, but the counter keeps its 1 because
    // the mission is now about punches.
    g.on_key(eng::key::t);
    EXPECT_EQ(p.mission_value, 1);
    EXPECT_EQ(p.energy, 80);
}

TEST_F(dev_keys_test, p_writes_a_numbered_picture_into_the_data_folder) {
    recording_renderer r;
    eng::set_renderer(&r);
    eng::random_seed(7);
    // The seed makes the picture numbers repeatable. Two presses may draw the same number, so the
    // test counts calls and not distinct names.
    for (int i = 0; i < 50; ++i) g.on_key(eng::key::p);
    ASSERT_EQ(r.written.size(), 50u);
    // Only digits may stand before the extension, which rules out a sign or a decimal point in the
    // number.
    const std::regex name(R"(([0-9]+)\.png)");
    for (const std::string& path : r.written) {
        const std::filesystem::path f(path);
        EXPECT_EQ(f.parent_path(), std::filesystem::path(dir));
        std::smatch m;
        const std::string file = f.filename().string();
        ASSERT_TRUE(std::regex_match(file, m, name)) << path;
        EXPECT_LE(std::stoi(m[1]), 1000);
    }
    // nothing else in the game moves
    EXPECT_EQ(player().money, 1000);
}

TEST_F(dev_keys_test, other_keys_do_nothing) {
    recording_renderer r;
    eng::set_renderer(&r);
    for (eng::key k : {eng::key::back, eng::key::up, eng::key::down, eng::key::enter}) g.on_key(k);
    EXPECT_TRUE(r.written.empty());
    // T would have set this to 11, so 0 shows that none of these keys reached its branch.
    EXPECT_EQ(player().tutorial, 0);
}

}  // namespace
