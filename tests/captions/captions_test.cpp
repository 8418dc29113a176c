// A few real captions, shaped and drawn with sc_print into an 800×480 picture (captions.png in the build
// tree) that a person can read: letters joined, right to left, Persian digits.
#include <algorithm>

#include "engine/gfx.h"
#include "platform/sdl/sdl_renderer.h"
#include "tests/support/canvas.h"
#include "text/helpers.h"
#include "text/persian.h"

namespace {

struct caption_canvas : soft_canvas {
    // Columns holding any pixel of the colour in the band of rows.
    std::pair<int, int> columns_of(Uint32 colour, int y1, int y2) const {
        int lo = 800, hi = -1;
        for (int y = y1; y < y2; ++y)
            for (int x = 0; x < 800; ++x)
                if (pixel(x, y) == colour) {
                    lo = std::min(lo, x);
                    hi = std::max(hi, x);
                }
        return {lo, hi};
    }
};

TEST_F(caption_canvas, captions_read_right_to_left_with_joined_letters) {
    eng::sdl_renderer r(soft, false);
    eng::set_renderer(&r);
    r.begin_frame();
    eng::draw_rectangle(0, 0, 800, 480, 0xE8D6B0, 1);
    const char* captions[] = {"باشه", "سطح 12", "قیمت:ِ 100 الماس"};
    double y = 90;
    for (const char* c : captions) {
        sc_font(9, 2, 1);  // right-aligned, as the boards set Persian lines
        sc_print(700, y, sc_persian(c), 0xFFFFFF, true, 0x000000, 1.5, 0, 1);
        sc_font(3, 0, 1);
        sc_print(60, y, sc_persian(c), 0x202020, false, 0, 1, 0, 1);
        y += 110;
    }
    r.end_frame();
    ASSERT_TRUE(r.save_png(CAPTIONS_PNG));

    // The white, outlined copies end at their right-aligned anchor and stand on the left of it.
    auto [lo, hi] = columns_of(0xFFFFFF, 40, 140);
    EXPECT_GT(hi, 650);
    EXPECT_LE(hi, 702);
    EXPECT_LT(lo, hi - 30);
    // The outline is black and lies around the white letters.
    auto [olo, ohi] = columns_of(0x000000, 40, 140);
    EXPECT_LE(olo, lo);
    EXPECT_GE(ohi, hi);
    // The left-aligned copy starts at its anchor.
    auto [llo, lhi] = columns_of(0x202020, 40, 140);
    EXPECT_GE(llo, 58);
    EXPECT_LT(llo, 80);
    EXPECT_GT(lhi, llo + 20);
}

}  // namespace
