// The real game as a player finds it once the tutorial is behind them: an empty data folder of the test's
// own, the built sprite list read, a virtual mixer, the game's scenes registered, start-up run in the
// first frame and every tutorial step counted as shown. The scene is the one start-up left (the login);
// a fixture goes on from there with goto_scene. A test target using it links the game and defines
// KELVARO_ASSET_DIR.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "app/scenes.h"
#include "core/player.h"
#include "core/save.h"
#include "engine/audio.h"
#include "engine/game.h"
#include "tests/support/play.h"
#include "ui/overlays.h"

namespace play {

// TAG_PID_SUITE_TEST under `base`: one folder a test and a process, so tests running side by side never
// share a save.
inline std::string test_folder(const std::string& base, const std::string& tag) {
    const auto* info = testing::UnitTest::GetInstance()->current_test_info();
    std::string name = tag + "_" + std::to_string(getpid()) + "_" + info->test_suite_name() + "_" + info->name();
    for (char& c : name)
        if (c == '/') c = '_';
    return base + name;
}

// Base is testing::Test, or testing::TestWithParam<...> for a parameterised fixture.
template <class Base = testing::Test>
struct started_game_of : Base {
    eng::game g;
    std::string dir;

    void SetUp() override {
        dir = test_folder(data_base(), "kelvaro");
        std::filesystem::remove_all(dir);
        set_data_directory(dir);
        ASSERT_TRUE(assets_read());
        eng::audio_install(eng::make_virtual_mixer(sounds()));
        before_start();
        register_scenes(g);
        g.run_frame();
        player().tutorial = tutorial_steps;
    }

protected:
    // Where the data folder is made; the test temporary folder unless a fixture wants another.
    virtual std::string data_base() { return testing::TempDir(); }
    // The sounds the mixer knows; none unless a fixture listens for them.
    virtual eng::sound_catalogue sounds() { return {}; }
    // What a fixture installs before start-up: a device, a store, a renderer, a seed.
    virtual void before_start() {}
};

using started_game = started_game_of<>;

}  // namespace play
