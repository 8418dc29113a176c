// The draw recorder: each call goes on to the real renderer and into the frame's list.
#include "engine/draw_list.h"

namespace eng {

// Stands between the game and a real renderer: a call that draws is first noted as a JSON object
// tagged with "op" and then passed on with the same arguments, so the picture is what it would be
// without the recorder. Measuring, texture, scene and file calls go straight through and leave no
// entry. frame() joins the noted draws with the font slots and the asset folder. The inner
// renderer is held by reference and must outlive the recorder.
draw_recorder::draw_recorder(renderer& inner, std::string target) : inner_(inner), target_(std::move(target)) {}

void draw_recorder::begin_frame() {
    // Emptied here and not in end_frame, so a finished frame stays readable through frame() until
    // the next one begins.
    draws_ = nlohmann::json::array();
    inner_.begin_frame();
}

void draw_recorder::end_frame() { inner_.end_frame(); }

void draw_recorder::sprite(const sprite_info* info, const std::string& name, int sx, int sy, int sw, int sh,
                           double x, double y, double ox, double oy, double xscale, double yscale, double angle,
                           int colour, double alpha) {
    // The animation frame whose cell holds the part drawn.
    int frame = 0;
    // Cells count row by row from the top left: with 64×32 cells in 4 columns, a part at sx 128,
    // sy 32 is (32 / 32) * 4 + 128 / 64 = 6. The size check also prevents a division by zero.
    if (info && info->width > 0 && info->height > 0)
        frame = (sy / info->height) * info->columns + sx / info->width;
    // Without an info the sheet is null and the frame 0, but the name is still written, so the
    // entry tells which sprite was asked for.
    draws_.push_back({{"op", "sprite"},
                      {"sprite", name},
                      {"sheet", info ? nlohmann::json(info->file) : nlohmann::json(nullptr)},
                      {"frame", frame},
                      {"src", {sx, sy, sw, sh}},
                      {"x", x},
                      {"y", y},
                      {"origin", {ox, oy}},
                      {"scale", {xscale, yscale}},
                      {"angle", angle},
                      {"alpha", alpha},
                      {"tint", colour}});
    inner_.sprite(info, name, sx, sy, sw, sh, x, y, ox, oy, xscale, yscale, angle, colour, alpha);
}

void draw_recorder::rectangle(double x1, double y1, double x2, double y2, int colour, double alpha) {
    // The four numbers are two corners, unlike a sprite's "src", which is a corner with a width
    // and height.
    draws_.push_back({{"op", "rect"}, {"rect", {x1, y1, x2, y2}}, {"alpha", alpha}, {"tint", colour}});
    inner_.rectangle(x1, y1, x2, y2, colour, alpha);
}

void draw_recorder::text(int slot, double x, double y, const std::string& text, int halign, int valign,
                         double xscale, double yscale, double angle, int colour, double alpha) {
    // Noting a text costs two measurements by the inner renderer on top of the draw itself.
    draws_.push_back({{"op", "text"},
                      {"slot", slot},
                      {"text", text},
                      {"x", x},
                      {"y", y},
                      {"align", {halign, valign}},
                      {"scale", {xscale, yscale}},
                      {"angle", angle},
                      {"alpha", alpha},
                      {"tint", colour},
                      // The text's own size, unscaled, as the renderer measures it: its box with scale and align.
                      {"size", {inner_.text_width(slot, text), inner_.text_height(slot, text)}}});
    inner_.text(slot, x, y, text, halign, valign, xscale, yscale, angle, colour, alpha);
}

double draw_recorder::text_width(int slot, const std::string& text) { return inner_.text_width(slot, text); }
double draw_recorder::text_height(int slot, const std::string& text) { return inner_.text_height(slot, text); }
void draw_recorder::text_ahead(int slot, const std::string& text) { inner_.text_ahead(slot, text); }

image_id draw_recorder::capture() {
    // Marks the capture's place among the draws; the id is known only once the inner renderer
    // returns it, and is not written down.
    draws_.push_back({{"op", "capture"}});
    return inner_.capture();
}

void draw_recorder::image(image_id image, double x, double y, double xscale, double yscale, double alpha) {
    draws_.push_back({{"op", "image"}, {"x", x}, {"y", y}, {"scale", {xscale, yscale}}, {"alpha", alpha}});
    inner_.image(image, x, y, xscale, yscale, alpha);
}

void draw_recorder::release(image_id image) { inner_.release(image); }

void draw_recorder::blob(int kind, double x, double y, double radius, int colour, double alpha) {
    draws_.push_back({{"op", "blob"}, {"kind", kind}, {"x", x}, {"y", y}, {"radius", radius}, {"alpha", alpha},
                      {"tint", colour}});
    inner_.blob(kind, x, y, radius, colour, alpha);
}

bool draw_recorder::save_png(const std::string& path) { return inner_.save_png(path); }
texture_stats draw_recorder::textures() const { return inner_.textures(); }
void draw_recorder::let_go(const std::vector<const sprite_info*>& sheets) { inner_.let_go(sheets); }

void draw_recorder::scene_built(const std::string& scene, const std::vector<const sprite_info*>& sheets) {
    inner_.scene_built(scene, sheets);
}

nlohmann::json draw_recorder::frame() const {
    nlohmann::json fonts = nlohmann::json::array();
    // The bound is inclusive, giving font_slots + 1 entries, so a text entry's "slot" is an index
    // into this array.
    for (int i = 0; i <= font_slots; ++i) fonts.push_back({{"files", font_get(i).files}, {"size", font_get(i).size}});
    // The draws are copied, so the result survives the next begin_frame; fonts and folder are read
    // now, not when the draws were made.
    return {{"target", target_}, {"assets", asset_dir()}, {"fonts", fonts}, {"draws", draws_}};
}

}  // namespace eng
