// The impact puff and the please-wait text.
#include "ui/effects.h"

#include "engine/gfx.h"
#include "engine/random.h"
#include "text/helpers.h"
#include "text/persian.h"

namespace {

// Impact points by blow and frame of the blow's animation; the head-butt has one for every frame.
struct hit_point {
    int blow, frame;
    double dx, dy;
};
constexpr hit_point hit_points[] = {
    {0, 11, 130, 166}, {0, 23, 99, 158}, {0, 40, 111, 120}, {1, 8, 26, 66}, {1, 22, 56, 90},
};
constexpr hit_offset head_butt_point{72, 153};

// The colour is packed with red in the low byte: 227 red, 219 green and 210 blue.
constexpr int puff_colour = 227 | 219 << 8 | 210 << 16;

}  // namespace

hit_offset sc_effect_hit_offset(int blow, int frame) {
    if (blow == 2) return head_butt_point;
    for (const hit_point& p : hit_points)
        if (p.blow == blow && p.frame == frame) return {p.dx, p.dy};
    // A pair missing from the table, such as blow 0 at frame 12, gets the default zero offset,
    // which puts the puff at the fighter's own x and y.
    return {};
}

void sc_effect_hit(const eng::entity& fighter, int blow, int frame) {
    const hit_offset o = sc_effect_hit_offset(blow, frame);
    const double size = 0.5 + eng::random_real(0.5);
    eng::effect_smoke(fighter.x + o.dx, fighter.y - o.dy, puff_colour, size);
}

void please_wait::on_create() {
    static const char* const logical[] = {"لطفا صبر کنید", "لطفا صبر کنید .", "لطفا صبر کنید ..",
                                          "لطفا صبر کنید ..."};
    // The loop is bounded by texts, so logical must hold at least as many entries.
    for (std::size_t i = 0; i < texts.size(); ++i) texts[i] = sc_persian(logical[i]);
    expose("wait_t", &wait_t);
    expose("wait_time", &wait_time);
    expose("shown", &shown);
}

void please_wait::on_step() {
    wait_t += 1;
    // The test is strict: with wait_time at 15 the text changes on the 16th step, and counting
    // restarts from 0.
    if (wait_t > wait_time) {
        wait_t = 0;
        // Runs 0, 1, 2, 3 and back to 0, so the index on_draw takes from it stays within the four
        // texts.
        shown = shown >= 3 ? 0 : shown + 1;
    }
}

void please_wait::on_draw() {
    sc_font(font, 1, 1);
    sc_print(x, y, texts[static_cast<std::size_t>(shown)], 0xffffff, true, 0x000000, 1, 0, 1);
}
