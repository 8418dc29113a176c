// The two text-drawing calls: the current font slot and alignment, and a print with an optional outline.
#include <utility>

#include "engine/gfx.h"
#include "text/helpers.h"

namespace {

text_font current_font;

}  // namespace

void sc_font(int font, int halign, int valign) { current_font = {font, halign, valign}; }

text_font sc_font_current() { return current_font; }

void sc_print(double x, double y, const std::string& shaped_text, int colour, bool outline, int outline_colour,
              double scale, double angle, double opacity) {
    const auto& f = current_font;
    if (outline) {
        // The four diagonal neighbours only, one pixel away, under the text.
        for (const auto& [dx, dy] : {std::pair{-1, -1}, {-1, 1}, {1, -1}, {1, 1}}) {
            eng::draw_text(f.slot, x + dx, y + dy, shaped_text, f.halign, f.valign, scale, scale, angle,
                           outline_colour, opacity);
        }
    }
    eng::draw_text(f.slot, x, y, shaped_text, f.halign, f.valign, scale, scale, angle, colour, opacity);
}
