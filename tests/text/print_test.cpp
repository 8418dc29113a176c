// The drawing calls: what reaches the renderer for a print with and without the outline.
#include <gtest/gtest.h>

#include <vector>

#include "engine/gfx.h"
#include "text/helpers.h"

namespace {

// Swaps the renderer for one that stores its arguments, so a print can be checked as a list of
// drawing calls in the order they were made. The fixture installs the recorder before each test,
// sc_font sets the slot and alignment, and sc_print then draws with them.
struct text_call {
    int slot;
    double x, y;
    std::string text;
    int halign, valign;
    double xscale, yscale, angle;
    int colour;
    double alpha;
};

struct recording_renderer : eng::null_renderer {
    std::vector<text_call> calls;
    void text(int slot, double x, double y, const std::string& text, int halign, int valign, double xscale,
              double yscale, double angle, int colour, double alpha) override {
        calls.push_back({slot, x, y, text, halign, valign, xscale, yscale, angle, colour, alpha});
    }
};

struct print_test : ::testing::Test {
    recording_renderer r;
    void SetUp() override { eng::set_renderer(&r); }
    // The recorder dies with the fixture, so the global pointer to it has to be dropped first.
    void TearDown() override { eng::set_renderer(nullptr); }
};

}  // namespace

// The copies stay one unit away whatever the scale: at 1.5 they still land on x 99 or 101 and y 49
// or 51. The text comes last so that it lies on top.
TEST_F(print_test, outline_draws_four_diagonal_copies_then_the_text) {
    sc_font(8, 1, 2);
    sc_print(100, 50, "abc", 16777215, true, 0, 1.5, 30, 0.4);
    ASSERT_EQ(r.calls.size(), 5u);
    const double offsets[4][2] = {{-1, -1}, {-1, 1}, {1, -1}, {1, 1}};
    for (int i = 0; i < 5; ++i) {
        const auto& c = r.calls[i];
        const bool last = i == 4;
        // The table has four rows; the fifth call takes the other branch and reads none.
        EXPECT_EQ(c.x, last ? 100 : 100 + offsets[i][0]) << i;
        EXPECT_EQ(c.y, last ? 50 : 50 + offsets[i][1]) << i;
        EXPECT_EQ(c.colour, last ? 16777215 : 0) << i;
        EXPECT_EQ(c.slot, 8);
        EXPECT_EQ(c.halign, 1);
        EXPECT_EQ(c.valign, 2);
        EXPECT_EQ(c.xscale, 1.5);
        EXPECT_EQ(c.yscale, 1.5);
        EXPECT_EQ(c.angle, 30);
        EXPECT_EQ(c.alpha, 0.4);
        EXPECT_EQ(c.text, "abc");
    }
}

TEST_F(print_test, without_outline_one_copy_in_the_font_made_current_last) {
    sc_font(3, 0, 0);
    sc_font(5, 2, 1);
    sc_print(10, 20, "x", 255);
    ASSERT_EQ(r.calls.size(), 1u);
    EXPECT_EQ(r.calls[0].slot, 5);
    EXPECT_EQ(r.calls[0].halign, 2);
    EXPECT_EQ(r.calls[0].valign, 1);
    EXPECT_EQ(r.calls[0].colour, 255);
    EXPECT_EQ(r.calls[0].alpha, 1);
    EXPECT_EQ(sc_font_current().slot, 5);
}
