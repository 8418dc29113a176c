// Captions shrunk to fit their box, down to the readable floor.
#include "ui/caption.h"

#include <algorithm>

#include "engine/gfx.h"

double caption_min_scale(int slot) {
    const int size = eng::font_get(slot).size;
    return size > 0 ? caption_min_px / size : 1;
}

double caption_fit_scale(int slot, const std::string& shaped, double width, double scale) {
    const double w = eng::text_width(slot, shaped);
    double fit = scale;
    if (w > 0 && width > 0 && w * scale > width) fit = width / w;
    return std::max(fit, std::min(scale, caption_min_scale(slot)));
}
