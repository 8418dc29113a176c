// A frame's draws written down as they pass to the renderer: sheet, frame cell, position, origin, scale,
// angle, opacity, tint and text, so the same frame can be replayed and timed elsewhere.
#pragma once
#include <string>

#include <nlohmann/json.hpp>

#include "engine/gfx.h"

namespace eng {

// Forwards every call to `inner` and keeps a record of each draw since the last begin_frame.
class draw_recorder : public renderer {
public:
    explicit draw_recorder(renderer& inner, std::string target = "surface");

    void begin_frame() override;
    void end_frame() override;
    void sprite(const sprite_info* info, const std::string& name, int sx, int sy, int sw, int sh, double x,
                double y, double ox, double oy, double xscale, double yscale, double angle, int colour,
                double alpha) override;
    void rectangle(double x1, double y1, double x2, double y2, int colour, double alpha) override;
    void text(int slot, double x, double y, const std::string& text, int halign, int valign, double xscale,
              double yscale, double angle, int colour, double alpha) override;
    double text_width(int slot, const std::string& text) override;
    double text_height(int slot, const std::string& text) override;
    void text_ahead(int slot, const std::string& text) override;
    image_id capture() override;
    void image(image_id image, double x, double y, double xscale, double yscale, double alpha) override;
    void release(image_id image) override;
    void blob(int kind, double x, double y, double radius, int colour, double alpha) override;
    bool save_png(const std::string& path) override;
    texture_stats textures() const override;
    void scene_built(const std::string& scene, const std::vector<const sprite_info*>& sheets) override;
    void let_go(const std::vector<const sprite_info*>& sheets) override;

    // The frame as JSON: the target drawn into, the asset folder, the font slots and the draws in order.
    nlohmann::json frame() const;

private:
    renderer& inner_;
    std::string target_;
    nlohmann::json draws_ = nlohmann::json::array();
};

}  // namespace eng
