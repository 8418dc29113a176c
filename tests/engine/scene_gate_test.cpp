// The scene gate: a scene whose files are not all there is put off, the waiting scene stands in for it and
// goes on to it once they are.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "engine/game.h"

namespace {

std::set<std::string> present;

// The waiting scene's entity: goes on to the scene put off once the gate lets it.
struct waiter : eng::entity {
    void on_step() override {
        eng::game& g = eng::world();
        if (g.scene_ready(g.waiting_for())) g.goto_scene(g.waiting_for());
    }
    void on_draw() override {}
};

struct mark : eng::entity {
    void on_draw() override {}
};

TEST(scene_gate, a_scene_without_its_files_waits_and_starts_once_they_are_there) {
    eng::game g;
    g.add_scene("menu", [](eng::game& w) { w.create<mark>(0, 0); });
    g.add_scene("run", [](eng::game& w) { w.create<mark>(0, 0); });
    g.add_scene("wait", [](eng::game& w) { w.create<waiter>(0, 0); });
    present = {"menu"};
    g.set_scene_gate([](const std::string& s) { return present.count(s) > 0; }, "wait");
    g.run_frame();
    EXPECT_EQ(g.scene(), "menu");
    EXPECT_EQ(g.waiting_for(), "");

    g.goto_scene("run");
    for (int i = 0; i < 3; ++i) {
        g.run_frame();
        EXPECT_EQ(g.scene(), "wait");
        EXPECT_EQ(g.waiting_for(), "run");
        EXPECT_FALSE(g.exists<mark>());
    }
    present.insert("run");
    g.run_frame();
    EXPECT_EQ(g.scene(), "run");
    EXPECT_EQ(g.waiting_for(), "");
    EXPECT_TRUE(g.exists<mark>());

    // A restart of the whole game goes through the gate too.
    present.erase("menu");
    g.restart_game();
    g.run_frame();
    EXPECT_EQ(g.scene(), "wait");
    EXPECT_EQ(g.waiting_for(), "menu");
}

}  // namespace
