// The frame loop: handler order, removal during a frame, freezing, scenes, alarms, input pacing, hits.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "engine/game.h"
#include "engine/gfx.h"

namespace {

// Runs small games frame by frame and compares the handler calls they cause with the expected
// order. Probes append to this one journal, which the loop fixture clears before each test; tests
// also clear it midway to look at later frames alone. Scenes are built inside run_frame, so
// entities made by a scene function exist only after the first call. Input is queued beforehand
// and taken up by the next frame. The sheet tests load a sprite description from a temporary
// directory, to check hit boxes and animation with known sizes.
std::vector<std::string> journal;

// Writes every handler call into the journal under its label.
struct probe : eng::entity {
    std::string label;
    int kills = 0;            // destroy this many of the other probes in its step
    bool spawn = false;       // make a new probe in its step
    void note(const char* what) { journal.push_back(label + "." + what); }
    // Probes have no sprite to take a size from, so they set their own hit box; without it the
    // presses at their position would not reach on_press.
    void on_create() override { hit_w = hit_h = 100; }
    void on_press() override { note("press"); }
    void on_hold() override { note("hold"); }
    void on_release() override { note("release"); }
    void on_global_press() override { note("gpress"); }
    void on_step() override {
        note("step");
        // The step is noted before anything is destroyed, and the count drops with each victim, so
        // kills = 1 takes the first other probe in creation order.
        for (auto* p : eng::world().each<probe>())
            if (kills > 0 && p != this) {
                p->destroy();
                --kills;
            }
        if (spawn) {
            // Cleared before creating, so one probe is made and not one per frame. The new probe
            // gets its label only after create returns, which is too late for on_create to use it.
            spawn = false;
            eng::world().create<probe>(0, 0)->label = label + "+";
        }
    }
    void on_end_step() override { note("end"); }
    void on_draw() override { note("draw"); }
    void on_alarm(int i) override { note(("alarm" + std::to_string(i)).c_str()); }
    void on_destroy() override { note("gone"); }
};

struct other : eng::entity {};

// A game whose first scene is built by the given function; the null renderer so drawing runs.
struct loop_fixture : ::testing::Test {
    eng::null_renderer nothing;
    void SetUp() override {
        journal.clear();
        eng::set_renderer(&nothing);
    }
    // The global renderer pointer is dropped before the fixture's own renderer goes away, so it
    // never dangles between tests.
    void TearDown() override { eng::set_renderer(nullptr); }
};

// The default position is the point most tests press, so a probe made without coordinates is hit.
probe* make(eng::game& g, const std::string& label, double depth = 0, double x = 400, double y = 240) {
    probe* p = g.create<probe>(x, y);
    p->label = label;
    p->depth = depth;
    return p;
}

// Picks the entries that end in a dot and the given name. The dot keeps "a.gpress" out of a search
// for "press", and the size check comes first because the subtraction is unsigned and would wrap
// on a short entry.
std::vector<std::string> journal_of(const std::string& what) {
    std::vector<std::string> out;
    for (const auto& j : journal)
        if (j.size() > what.size() && j.compare(j.size() - what.size() - 1, what.size() + 1, "." + what) == 0)
            out.push_back(j);
    return out;
}

// Only queues the event; nothing is delivered until run_frame.
void press(eng::game& g, double x, double y) {
    eng::input_event e;
    e.kind = eng::input_event::pointer_down;
    e.x = x;
    e.y = y;
    g.push_input(e);
}

void release(eng::game& g, double x, double y) {
    eng::input_event e;
    e.kind = eng::input_event::pointer_up;
    e.x = x;
    e.y = y;
    g.push_input(e);
}

TEST_F(loop_fixture, one_frame_runs_input_then_steps_then_end_steps_then_draws_by_depth) {
    eng::game g;
    g.add_scene("s", [](eng::game& w) {
        make(w, "a", 0);
        make(w, "b", 10);  // deeper: drawn first
        make(w, "c", -5);
    });
    press(g, 400, 240);
    g.run_frame();
    // Each probe gets its own press and then the global press before the next probe has its turn.
    // Hold already runs in the frame of the press. Depth orders the draws alone: 10, 0, -5, while
    // the other phases go by creation.
    const std::vector<std::string> want = {
        "a.press", "a.gpress", "b.press", "b.gpress", "c.press", "c.gpress", "a.hold", "b.hold", "c.hold",
        "a.step",  "b.step",   "c.step",  "a.end",    "b.end",   "c.end",    "b.draw", "a.draw", "c.draw"};
    EXPECT_EQ(journal, want);
}

TEST_F(loop_fixture, an_entity_made_during_the_step_joins_from_the_next_phase) {
    eng::game g;
    g.add_scene("s", [](eng::game& w) { make(w, "a")->spawn = true; });
    g.run_frame();
    // The new probe misses the step phase that is under way but gets the end step and the draw of
    // the same frame.
    EXPECT_EQ(journal, (std::vector<std::string>{"a.step", "a.end", "a+.end", "a.draw", "a+.draw"}));
}

TEST_F(loop_fixture, destroyed_during_a_frame_takes_no_further_handler_and_is_swept_at_its_end) {
    eng::game g;
    g.add_scene("s", [](eng::game& w) {
        // The order of creation matters: a steps first, so b is gone before its turn comes.
        make(w, "a")->kills = 1;  // kills b before b's step
        make(w, "b");
        make(w, "c");
    });
    g.run_frame();
    EXPECT_EQ(journal_of("step"), (std::vector<std::string>{"a.step", "c.step"}));
    // The removal hook still runs for b, although its step, end step and draw are skipped.
    EXPECT_EQ(journal_of("gone"), (std::vector<std::string>{"b.gone"}));
    EXPECT_EQ(journal_of("draw"), (std::vector<std::string>{"a.draw", "c.draw"}));
    EXPECT_EQ(g.each<probe>().size(), 2u);
    EXPECT_EQ(g.live().size(), 2u);
    // Destroying twice runs the removal hook once.
    journal.clear();
    g.first<probe>()->destroy();
    g.run_frame();
    EXPECT_EQ(journal_of("gone"), (std::vector<std::string>{"a.gone"}));
}

TEST_F(loop_fixture, destroy_inside_each_is_safe_and_the_removed_is_not_found) {
    eng::game g;
    std::vector<eng::entity_id> ids;
    g.add_scene("s", [&](eng::game& w) {
        for (int i = 0; i < 5; ++i) ids.push_back(make(w, "p" + std::to_string(i))->id());
        w.create<other>(0, 0);
    });
    g.run_frame();
    // Destroying while walking the result must not disturb the walk. The look-ups below run before
    // any further frame, so they have to hide destroyed entities at once and not wait for the
    // sweep.
    for (auto* p : g.each<probe>()) p->destroy();
    EXPECT_FALSE(g.exists<probe>());
    EXPECT_EQ(g.find(ids[2]), nullptr);
    EXPECT_NE(g.first<other>(), nullptr);
    // The name is that of the C++ type, without its namespace.
    EXPECT_EQ(g.first_named("other"), g.first<other>());
    g.run_frame();
    EXPECT_EQ(g.live().size(), 1u);
}

TEST_F(loop_fixture, frozen_entities_neither_step_draw_nor_take_input_but_later_ones_do) {
    eng::game g;
    probe* keep = nullptr;
    g.add_scene("s", [&](eng::game& w) {
        make(w, "a");
        keep = make(w, "k");
    });
    // Builds the scene, which is what sets keep; before this call it is still null.
    g.run_frame();
    g.freeze_except({keep});
    make(g, "n");  // made while frozen: active
    journal.clear();
    press(g, 400, 240);
    g.run_frame();
    // rfind with position 0 matches only at the start, so this says that no entry belongs to a.
    for (const auto& j : journal) EXPECT_NE(j.rfind("a.", 0), 0u) << j;
    EXPECT_EQ(journal_of("step"), (std::vector<std::string>{"k.step", "n.step"}));
    EXPECT_EQ(journal_of("press"), (std::vector<std::string>{"k.press", "n.press"}));
    EXPECT_TRUE(g.first<probe>()->frozen());
    // Frozen ones are still found by the look-ups.
    EXPECT_EQ(g.each<probe>().size(), 3u);
    g.unfreeze_all();
    journal.clear();
    g.run_frame();
    EXPECT_EQ(journal_of("step"), (std::vector<std::string>{"a.step", "k.step", "n.step"}));
}

TEST_F(loop_fixture, scene_restart_rebuilds_from_nothing_and_the_order_moves_on) {
    eng::game g;
    int builds_a = 0, builds_b = 0, restarts = 0;
    g.add_scene("a", [&](eng::game& w) {
        ++builds_a;
        make(w, "a");
    });
    g.add_scene("b", [&](eng::game& w) {
        ++builds_b;
        make(w, "b");
    });
    g.set_on_restart([&] { ++restarts; });
    g.run_frame();
    ASSERT_EQ(g.scene(), "a");
    const eng::entity_id first_id = g.first<probe>()->id();
    g.restart_scene();
    // A restart is only a request until the frame finishes, so handlers still running keep their
    // entities.
    EXPECT_EQ(g.scene(), "a");  // not before the end of the frame
    g.run_frame();
    EXPECT_EQ(builds_a, 2);
    EXPECT_EQ(g.each<probe>().size(), 1u);
    // A rebuilt entity gets a new id, so an id kept from before the restart does not find its
    // successor.
    EXPECT_NE(g.first<probe>()->id(), first_id);
    EXPECT_EQ(journal_of("gone"), (std::vector<std::string>{"a.gone"}));

    g.next_scene();
    g.run_frame();
    EXPECT_EQ(g.scene(), "b");
    // Neither request may rebuild the scene: b stays current and its build count stays at 1.
    g.next_scene();  // the last scene has no next
    g.goto_scene("nowhere");
    g.run_frame();
    EXPECT_EQ(g.scene(), "b");
    EXPECT_EQ(builds_b, 1);

    g.restart_game();
    g.run_frame();
    EXPECT_EQ(g.scene(), "a");
    EXPECT_EQ(restarts, 1);
    // One build at the start, one for the scene restart and one for the game restart.
    EXPECT_EQ(builds_a, 3);
}

TEST_F(loop_fixture, an_alarm_fires_once_after_its_frames) {
    eng::game g;
    // Set to 2 during the build, the alarm is silent in the first frame, fires in the second and
    // then rests at -1, which keeps it from firing again.
    g.add_scene("s", [](eng::game& w) { make(w, "a")->alarm[3] = 2; });
    g.run_frame();
    EXPECT_TRUE(journal_of("alarm3").empty());
    g.run_frame();
    EXPECT_EQ(journal_of("alarm3").size(), 1u);
    g.run_frame();
    g.run_frame();
    EXPECT_EQ(journal_of("alarm3").size(), 1u);
    EXPECT_EQ(g.first<probe>()->alarm[3], -1);
}

TEST_F(loop_fixture, a_press_and_its_release_in_one_frame_take_two_frames) {
    eng::game g;
    g.add_scene("s", [](eng::game& w) { make(w, "a"); });
    press(g, 400, 240);
    release(g, 400, 240);
    // Takes the press and leaves the release queued. If both went into one frame, a quick tap
    // would never be seen as held.
    g.run_frame();
    EXPECT_TRUE(g.input().pressed);
    EXPECT_TRUE(g.input().held);
    EXPECT_FALSE(g.input().released);
    g.run_frame();
    EXPECT_TRUE(g.input().released);
    EXPECT_EQ(journal_of("press").size(), 1u);
    EXPECT_EQ(journal_of("release").size(), 1u);
    // A second press while down is no new press.
    journal.clear();
    press(g, 400, 240);
    g.run_frame();
    press(g, 400, 240);
    g.run_frame();
    EXPECT_EQ(journal_of("press").size(), 1u);
    // The repeated press changes nothing, but hold runs in both frames because the pointer stays
    // down.
    EXPECT_EQ(journal_of("hold").size(), 2u);
}

TEST_F(loop_fixture, exposed_fields_read_and_write_as_text) {
    struct fields : eng::entity {
        double ok = 0.5;
        int n = 3;
        std::string word = "سلام";
        // The exposed addresses point into the object itself, so they hold only while it lives and
        // stays in place.
        fields() {
            expose("ok", &ok);
            expose("n", &n);
            expose("word", &word);
        }
    };
    eng::game g;
    auto* f = g.create<fields>(12.25, -3);
    EXPECT_EQ(f->type_name(), "fields");
    EXPECT_EQ(*f->field("ok"), "0.5");
    EXPECT_EQ(*f->field("n"), "3");
    EXPECT_EQ(*f->field("word"), "سلام");
    // x and visible are readable without an expose call in this type; they come with every entity.
    EXPECT_EQ(*f->field("x"), "12.25");
    EXPECT_EQ(*f->field("visible"), "1");
    EXPECT_FALSE(f->field("nothing"));
    EXPECT_TRUE(f->set_field("ok", "0.1"));
    EXPECT_DOUBLE_EQ(f->ok, 0.1);
    // An int field refuses a fraction instead of cutting it to 2, and a refused write leaves the
    // old value, as the last check shows.
    EXPECT_FALSE(f->set_field("n", "2.5"));
    EXPECT_FALSE(f->set_field("ok", "abc"));
    EXPECT_FALSE(f->set_field("visible", "yes"));
    EXPECT_EQ(f->n, 3);
}

// A sheet of 100×20 frames with the origin at the left middle, from a built sprites.json.
struct sheet_fixture : ::testing::Test {
    std::string dir;
    void SetUp() override {
        // mkdtemp writes the chosen name over the X characters, so this must be a writable array
        // and not a pointer to a literal.
        char tmpl[] = "/tmp/kelvaro_sheet_XXXXXX";
        dir = mkdtemp(tmpl);
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before assets_load reads it.
        std::ofstream(dir + "/sprites.json")
            << R"({"spr_bar": {"file": "sprites/spr_bar.png", "frames": 4, "width": 100, "height": 20,)"
            << R"( "columns": 2, "xorigin": 0, "yorigin": 10}})";
        ASSERT_TRUE(eng::assets_load(dir));
    }
    void TearDown() override {
        // The file goes first, since a directory can be removed only when empty.
        std::remove((dir + "/sprites.json").c_str());
        std::remove(dir.c_str());
        eng::assets_load("");
    }
};

TEST_F(sheet_fixture, the_hit_box_follows_origin_scale_and_turn) {
    eng::game g;
    auto* e = g.create<other>(100, 100);
    e->sprite = "spr_bar";
    struct point {
        double angle, xscale, px, py;
        bool hit;
    };
    // With the origin at (0, 10) and the entity at (100, 100), the box covers x 100 to 200 and y
    // 90 to 110, edges included. A scale of 2 stretches it to x 300, and -1 mirrors it to x 0 to
    // 100. Turned by 90 it covers x 90 to 110 and y 0 to 100.
    const point cases[] = {
        {0, 1, 150, 100, true},  {0, 1, 201, 100, false}, {0, 1, 99, 100, false}, {0, 1, 200, 110, true},
        {0, 1, 150, 111, false}, {0, 2, 290, 100, true},  {0, -1, 50, 100, true}, {0, -1, 150, 100, false},
        // Turned a quarter counter-clockwise the bar points up the screen.
        {90, 1, 100, 50, true},  {90, 1, 100, 150, false}, {90, 1, 150, 100, false},
    };
    for (const auto& c : cases) {
        e->angle = c.angle;
        e->xscale = c.xscale;
        EXPECT_EQ(e->hit(c.px, c.py), c.hit) << c.angle << " " << c.xscale << " " << c.px << "," << c.py;
    }
    // With neither a sprite nor a hit size of its own, an entity cannot be hit, even at its exact
    // position.
    e->sprite = "";
    EXPECT_FALSE(e->hit(100, 100));
}

TEST_F(sheet_fixture, animation_wraps_at_the_frame_count_and_reports_it) {
    struct anim : eng::entity {
        int ends = 0;
        void on_animation_end() override { ++ends; }
    };
    eng::game g;
    auto* a = g.create<anim>(0, 0);
    a->sprite = "spr_bar";
    a->frame_speed = 0.5;
    // Eight frames at 0.5 add up to 4, the frame count, so the animation wraps to 0 just once.
    // Halves are exact in a double, so no rounding shifts the wrap.
    for (int i = 0; i < 8; ++i) g.run_frame();
    EXPECT_EQ(a->ends, 1);
    EXPECT_DOUBLE_EQ(a->frame, 0);
    EXPECT_EQ(eng::sprite_frames("spr_bar"), 4);
    // An unknown sprite counts as a single frame, not zero.
    EXPECT_EQ(eng::sprite_frames("spr_unknown"), 1);
}

}  // namespace
