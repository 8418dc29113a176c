// The draw recorder: every draw of a frame is written down as the renderer gets it and still reaches it.
#include <gtest/gtest.h>

#include "engine/draw_list.h"
#include "engine/gfx.h"

namespace {

TEST(draw_list, a_frame_records_each_draw_in_order_and_passes_it_on) {
    eng::null_renderer inner;
    eng::draw_recorder rec(inner);
    eng::set_renderer(&rec);
    eng::sprite_info sheet;
    sheet.file = "sprites/spr_x.png";
    sheet.frames = 6;
    sheet.width = 10;
    sheet.height = 20;
    sheet.columns = 3;
    rec.begin_frame();
    // Frame 4 sits in the second row, second column.
    rec.sprite(&sheet, "spr_x", 10, 20, 10, 20, 100, 50, 5, 10, -1, 2, 30, 0x0000ff, 0.5);
    eng::draw_text(3, 7, 8, "سلام", 1, 2, 1, 1, 0, 0xffffff, 1);
    const eng::image_id shot = eng::screen_capture();
    eng::draw_image(shot, 0, 0, 1, 1, 0.25);
    rec.end_frame();
    eng::set_renderer(nullptr);

    const nlohmann::json f = rec.frame();
    EXPECT_EQ(f["target"], "surface");
    ASSERT_EQ(f["draws"].size(), 4u);
    const auto& s = f["draws"][0];
    EXPECT_EQ(s["op"], "sprite");
    EXPECT_EQ(s["sheet"], "sprites/spr_x.png");
    EXPECT_EQ(s["frame"], 4);
    EXPECT_EQ(s["scale"], nlohmann::json({-1.0, 2.0}));
    EXPECT_EQ(s["origin"], nlohmann::json({5.0, 10.0}));
    EXPECT_EQ(s["angle"], 30.0);
    EXPECT_EQ(s["alpha"], 0.5);
    EXPECT_EQ(s["tint"], 0x0000ff);
    EXPECT_EQ(f["draws"][1]["text"], "سلام");
    EXPECT_EQ(f["draws"][1]["align"], nlohmann::json({1, 2}));
    EXPECT_EQ(f["draws"][2]["op"], "capture");
    EXPECT_EQ(f["draws"][3]["alpha"], 0.25);
    // The capture went to the real renderer, which holds it until it is released.
    EXPECT_EQ(inner.textures().images, 1u);
    EXPECT_EQ(f["fonts"].size(), std::size_t(eng::font_slots + 1));
    // A new frame starts a new list.
    rec.begin_frame();
    EXPECT_TRUE(rec.frame()["draws"].empty());
}

}  // namespace
