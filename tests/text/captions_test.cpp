// A few real captions, shaped and drawn with sc_print into an 800×480 picture (captions.png in the build
// tree) that a person can read: letters joined, right to left, Persian digits.
#include <algorithm>

#include "core/player.h"
#include "core/transient.h"
#include "engine/audio.h"
#include "engine/game.h"
#include "engine/gfx.h"
#include "menu/menu.h"
#include "platform/sdl/sdl_renderer.h"
#include "tests/support/canvas.h"
#include "tests/support/play.h"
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

// The header drawn for real: every balance's digits stay between its box's icon and the box's right end,
// and a balance that fits the full face keeps it.
TEST_F(caption_canvas, header_balances_stay_inside_their_boxes) {
    ASSERT_TRUE(play::assets_read());
    eng::audio_install(eng::make_virtual_mixer({}));
    eng::sdl_renderer r(soft, false);
    eng::set_renderer(&r);
    eng::game g;
    g.add_scene("room_menu", [](eng::game& w) { w.create<ui_header>(0, 0); });
    // Gem and coin boxes: the icon's right edge and the box's right end, in screen pixels.
    constexpr int gem_icon_right = 528, gem_box_right = 643, coin_icon_right = 682, coin_box_right = 797;
    const struct {
        double balance;
        bool full_face;
    } rows[] = {{0, true},    {9999999, true},  {99999999, true}, {9999999999, false},
                {1e12 - 1, false}, {1e15 - 1, false}, {1e18, false}};
    for (const auto& row : rows) {
        player() = player_defaults();
        transient_reset();
        player().gem = row.balance;
        player().money = row.balance;
        g.restart_scene();
        g.run_frame();
        ui_header& h = *g.first<ui_header>();
        r.begin_frame();
        eng::draw_rectangle(0, 0, 800, 480, 0xFF00FF, 1);
        h.on_draw();
        r.end_frame();
        // The digits are white; nothing else in the row of the boxes is. Scaled ones are white only near
        // their middles.
        std::pair<int, int> gem{800, -1}, coin{800, -1};
        for (int y = 15; y < 46; ++y)
            for (int x = gem_icon_right - 30; x < 800; ++x) {
                const Uint32 c = pixel(x, y);
                if ((c >> 16 & 0xFF) < 0xE0 || (c >> 8 & 0xFF) < 0xE0 || (c & 0xFF) < 0xE0) continue;
                auto& box = x < (gem_box_right + coin_icon_right) / 2 ? gem : coin;
                box.first = std::min(box.first, x);
                box.second = std::max(box.second, x);
            }
        ASSERT_LE(gem.first, gem.second) << "no digits drawn for " << row.balance;
        EXPECT_GE(gem.first, gem_icon_right) << "gems " << row.balance;
        EXPECT_LE(gem.second, gem_box_right) << "gems " << row.balance;
        EXPECT_GE(coin.first, coin_icon_right) << "coins " << row.balance;
        EXPECT_LE(coin.second, coin_box_right) << "coins " << row.balance;
        EXPECT_EQ(h.gem_font == 8 && h.gem_scale == 1, row.full_face) << "gems " << row.balance;
    }
}

}  // namespace
