// The press protocol of every control, the shrink while held and the drawing of a control with its caption.
#include "ui/button.h"

#include <algorithm>

#include "core/compare.h"
#include "core/transient.h"
#include "engine/easing.h"
#include "engine/gfx.h"
#include "text/helpers.h"
#include "ui/caption.h"
#include "ui/sound_cues.h"

namespace {

constexpr double scale_step = 0.05;
constexpr double scale_held = 0.9;
constexpr double caption_margin = 6;  // pixels between a caption and its control's edge

// Lands a scale that came within the tolerance of its end exactly on it, so 0.05 steps never drift past.
double settle(double scale, double end) { return sc_eq(scale, end) ? end : scale; }

}  // namespace

void button::on_create() { expose("c", &c); }

// Input handlers run before the step in every frame, so a press sets c = 1 and the step brings it to 0.5
// before a release in the next frame looks at it.
void button::on_press() {
    if (c != 1) {
        c = 1;
        sc_sound_click();
    }
    on_button_press();
}

void button::on_hold() { sc_effect_button_left(*this); }

void button::on_release() {
    if (c > 0) on_click();
}

void button::on_step() {
    sc_effect_button_step(*this);
    on_button_step();
}

void button::on_draw() { sc_draw_button(*this, caption, caption_font); }

void sc_effect_button_left(button& b) {
    if (b.c <= 0) return;
    b.c = 1;
    if (sc_gt(b.xscale, scale_held)) {
        b.xscale = settle(b.xscale - scale_step, scale_held);
        b.yscale = settle(b.yscale - scale_step, scale_held);
    }
}

void sc_effect_button_pop_in(button& b, double& timer) {
    constexpr int F = eng::frame_rate;
    if (timer >= F) return;
    timer += 1;
    const double v = eng::ease_in_out_elastic(timer, 0, 1, F);
    b.xscale = b.yscale = v;
    b.alpha = std::clamp(v, 0.0, 1.0);
}

void sc_effect_button_step(button& b) {
    if (b.c > 0) {
        b.c -= 0.5;
        if (b.c < 0) b.c = 0;
    } else if (sc_lt(b.xscale, 1)) {
        b.xscale = settle(b.xscale + scale_step, 1);
        b.yscale = settle(b.yscale + scale_step, 1);
    }
}

void sc_draw_button(const eng::entity& e, const std::string& caption, int font) {
    const double reduce = transient().button_size_reduce;
    if (!e.sprite.empty())
        eng::draw_sprite(e.sprite, e.frame, e.x, e.y, e.xscale / reduce, e.yscale / reduce, e.angle, 0xffffff,
                         e.alpha);
    if (caption.empty()) return;
    // The caption keeps within its control's picture, less a margin each side, by the one fitting rule.
    double fit = 1;
    if (const eng::sprite_info* info = e.sprite.empty() ? nullptr : eng::sprite_get(e.sprite))
        if (info->width > 0) fit = caption_fit_scale(font, caption, info->width / reduce - 2 * caption_margin, 1);
    sc_font(font, 1, 1);
    sc_print(e.x, e.y - 3, caption, 0xffffff, true, 0x000000, e.xscale * fit, e.angle, e.alpha);
}

bool sc_is_in_square(double px, double py, double w, double h, double sx, double sy) {
    return sx <= px && px <= w + sx && sy <= py && py <= h + sy;
}
