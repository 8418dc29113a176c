// The header across the top of the menu: level, experience, energy, gems and coins, the energy refill
// for 50 gems, and the rising gem of a found gem.
#include <algorithm>
#include <cmath>

#include "core/compare.h"
#include "ui/global.h"
#include "core/perks.h"
#include "core/player.h"
#include "core/save.h"
#include "core/transient.h"
#include "core/tutorial.h"
#include "core/world.h"
#include "engine/easing.h"
#include "text/helpers.h"
#include "text/persian.h"
#include "ui/header.h"
#include "ui/sound_cues.h"

namespace {

// Keeps the menu's top strip in step with the player's balances and runs the energy refill from
// press to save. The header entity shapes its texts when a value changes and paints them each
// frame, while two small button entities over the energy bar only call it or set its popup state.
// The popup state then steers the rest: while it is closed the texts follow the player, and while
// it is shown the question is drawn in place of the strip. A refusal travels the other way,
// through the transient message and a scene restart. The run card and the energy tip are timed
// overlays driven by frame counters in the same step.
constexpr double W = eng::screen_w;
constexpr double H = eng::screen_h;
constexpr double F = eng::frame_rate;

constexpr double refill_price = 50;  // gems

// The header's layout, left to right, on its middle line.
constexpr double row_y = 30;
constexpr double level_x = 38;
// The width serves as the length of the full-bar strip, as the centre for the texts and as the
// energy bar's press area, so all of them move with it.
constexpr double xp_bar_x = 76, bar_w = 160;
constexpr double energy_icon_x = 266;
constexpr double energy_bar_x = 282;
constexpr double refill_x = 468;
constexpr double gem_box_x = 568;
constexpr double coin_box_x = 722;
constexpr double box_icon_dx = -62;  // the box's icon sits over its left end
constexpr double box_text_dx = 14;
// The width an amount may take: from just right of the icon to just inside the box's right end, centred
// on box_text_dx; the two spaces that shaping adds at the ends are part of it.
constexpr double box_text_room = 112;

// The energy figure's board hangs under the bar for a few seconds, fading in and out.
constexpr double tip_frames = 4 * F;
constexpr double tip_fade = F / 4;
constexpr double tip_x = energy_bar_x + bar_w / 2, tip_y = 90;
constexpr double tip_xscale = 1.5, tip_yscale = 1.9;  // the header's box, 225 × 72
constexpr double tip_text_room = 205;

// The last run's card: waits for global to stand idle this long, then shows this long, fading at both ends.
constexpr double card_wait = F / 3;
constexpr double card_frames = 5 * F;
// Left of the run button, over the fighter; it takes no taps.
constexpr double card_x = 352, card_y = 248, card_scale = 0.56;
// Colours here hold blue in the high byte and red in the low one, as the plain red below shows: a8
// is the red part.
constexpr int dark_red = 0x1414a8;

// Held outside the header entity, so a card queued in one scene is still there when the next scene
// makes its header. There is one slot: a later card replaces one not yet taken.
header_run_card queued_card;

constexpr int white = 0xffffff;
constexpr int red = 0x0000ff;

// The part of a bar to show: value over its maximum, kept within the bar.
double fill(double value, double max) {
    // Written as a negation so that a zero, negative or not-a-number maximum gives an empty bar
    // instead of a bad division.
    if (!(max > 0)) return 0;
    return std::clamp(value / max, 0.0, 1.0);
}

}  // namespace

// A wider number gets a smaller face. What the slot still leaves too wide is shrunk by
// header_box_fit.
int header_gem_font(double gem) {
    if (gem < 1e8) return 8;
    if (gem < 1e10) return 6;
    if (gem < 1e12) return 4;
    if (gem < 1e14) return 2;
    return 0;
}

double header_box_fit(int slot, const std::string& shaped) {
    // Measured on the shaped text, since that is what is drawn. A width of 140 gives 112 / 140 =
    // 0.8; a narrow text stays at 1 and is never enlarged.
    const double w = eng::text_width(slot, shaped);
    return w > box_text_room ? box_text_room / w : 1;
}

std::string header_energy_figure(double energy, double energy_max) {
    // An energy below zero reads as 0; the capacity is floored but not held at zero.
    return sc_number_text(std::max(0.0, sc_floor(energy))) + "/" + sc_number_text(sc_floor(energy_max));
}

std::string header_energy_wait(double energy, double energy_max, double per_second) {
    if (sc_ge(energy, energy_max)) return "انرژیت پُره";
    // An empty wait makes the tip a single line, and this test also keeps the division below from
    // a zero rate.
    if (!(per_second > 0)) return "";
    // The world clock adds energy once a second, so the wait is counted in whole minutes, rounded up.
    const double minutes = std::ceil((energy_max - energy) / per_second / 60 - 0.00001);
    // With 60 energy missing at 0.01 a second the wait is 100 minutes: 1 hour, rest 40. The small
    // amount taken off before rounding up keeps a floating-point excess from turning an exact 100
    // into 101.
    const double hours = std::floor(minutes / 60), rest = minutes - hours * 60;
    std::string wait;
    if (hours >= 1) wait = sc_number_text(hours) + " ساعت";
    if (hours >= 1 && rest >= 1) wait += " و ";
    // Whole hours leave the minutes out, so 120 minutes reads as 2 hours. Under an hour the
    // minutes are named even when they round to 0, and then read as 1.
    if (rest >= 1 || hours < 1) wait += sc_number_text(std::max(1.0, rest)) + " دقیقه";
    return wait + " تا پُر شدن";
}

// While the tutorial runs, its boards and arrows have the menu to themselves: nothing is queued.
void header_queue_run_card(const header_run_card& card) {
    if (player_tutorial() >= tutorial_step::done) queued_card = card;
}

// The cut-offs lie one below a power of ten, so a balance of exactly 999,999,999 already takes
// slot 6; the gem slots change at the power itself.
int header_money_font(double money) {
    if (money < 999999999.0) return 8;
    if (money < 9999999999.0) return 6;
    if (money < 99999999999.0) return 4;
    if (money < 999999999999.0) return 2;
    return 0;
}

void ui_header::on_create() {
    depth = -1000;
    const player_state& p = player();
    // The last seen values start equal to the player's, so the first step does not shape the same
    // texts again.
    last_xp_level = p.xp_level;
    last_money = p.money;
    last_gem = p.gem;
    xp_level_draw = sc_persian(sc_number_text(p.xp_level));
    // Both slots must be set before the rebuilds, which measure the text in them. They are chosen
    // only here; a balance that grows during the scene keeps its slot and is fitted by its scale.
    money_font = header_money_font(p.money);
    gem_font = header_gem_font(p.gem);
    rebuild_money();
    rebuild_gem();
    rebuild_xp_number();
    energy_text = sc_persian("انرژی");
    energy_full_text = sc_persian("میخوای انرژیت رو با 50 الماس پُر کنی؟");
    // The bar's fill, the tip and the refill all read this one value, so a refilled bar is exactly
    // full.
    energy_max = sc_do_apply_levelup(p.energy_max, p.levelup_energy);

    eng::world().create<ui_energy_full>(refill_x, row_y);
    // Placed at the bar's middle, 282 + 80 = 362, whereas the bar's sprite is drawn from its left
    // end.
    eng::world().create<ui_energy_bar>(energy_bar_x + bar_w / 2, row_y);

    expose("xp_level_draw", &xp_level_draw);
    expose("money_draw", &money_draw);
    expose("gem_draw", &gem_draw);
    expose("xp_number_draw", &xp_number_draw);
    expose("money_font", &money_font);
    expose("gem_font", &gem_font);
    expose("money_scale", &money_scale);
    expose("gem_scale", &gem_scale);
    expose("energy_max", &energy_max);
    expose("energy_text_color", &energy_text_color);
    expose("energy_text_outline", &energy_text_outline);
    expose("energy_text_scale", &energy_text_scale);
    expose("energy_text_state", &energy_text_state.number);
    expose("energy_full", &energy_full.number);
    expose("run_card_timer", &run_card_timer);
    expose("energy_tip_timer", &energy_tip_timer);
    expose("energy_tip_figure", &energy_tip_figure);
    expose("energy_tip_time", &energy_tip_time);
}

void ui_header::run_card_step() {
    if (queued_card.title.empty() && run_card.title.empty()) return;
    if (player_tutorial() < tutorial_step::done) return;
    const global* gl = eng::world().first<global>();
    // A message still pending in transient counts as busy although its board is not up yet, so the
    // card does not appear just ahead of it.
    const bool idle = energy_full == popup_state::closed && gl && gl->message_ok == 0 &&
                      gl->tutorial == popup_state::closed && transient().message.empty();
    if (!idle) {
        // The wait starts over after each interruption, but run_card_timer keeps its count: the
        // card comes back for the frames it had left.
        run_card_idle = 0;
        return;
    }
    run_card_idle += 1;
    if (run_card_idle < card_wait) return;
    if (!queued_card.title.empty()) {
        // Taken now, so that a restart of the menu does not show it twice.
        const header_run_card& q = queued_card;
        // The values follow the member order of header_run_card. They are copied out before the
        // queue is cleared, because q refers to the queue itself.
        run_card = {sc_persian(q.title), sc_persian(q.score), sc_persian(q.best),
                    sc_persian(q.gain),  sc_persian(q.reason), sc_persian(q.hint)};
        queued_card = {};
        run_card_timer = 0;
    }
    run_card_timer += 1;
    // An empty title is the mark for no card, both here and in on_draw.
    if (run_card_timer >= card_frames) run_card = {};
}

void ui_header::show_energy_tip() {
    // A hidden tip may hold lines from an earlier press; clearing the key makes the next step
    // build them anew.
    if (energy_tip_timer <= 0) energy_tip_key.clear();
    energy_tip_timer = tip_frames;
}

void ui_header::rebuild_xp_number() {
    const player_state& p = player();
    xp_number_draw = sc_persian(sc_number_text(sc_floor(p.xp)) + "/" + sc_number_text(sc_floor(p.xp_next)));
}

void ui_header::rebuild_money() {
    // The scale belongs to this exact text, so the two are always renewed together.
    money_draw = sc_persian(sc_triple(sc_floor(player().money)));
    money_scale = header_box_fit(static_cast<int>(money_font), money_draw);
}

void ui_header::rebuild_gem() {
    gem_draw = sc_persian(sc_number_text(sc_floor(player().gem)));
    gem_scale = header_box_fit(static_cast<int>(gem_font), gem_draw);
}

void ui_header::on_step() {
    const player_state& p = player();
    // Gems spent in the popup are noticed once it has closed, because last_gem still holds the old
    // balance.
    if (energy_full == popup_state::closed) {
        // Texts are shaped again only when their value moves.
        if (p.xp_level != last_xp_level) {
            last_xp_level = p.xp_level;
            xp_level_draw = sc_persian(sc_number_text(p.xp_level));
        }
        if (p.money != last_money) {
            last_money = p.money;
            rebuild_money();
        }
        if (p.gem != last_gem) {
            last_gem = p.gem;
            rebuild_gem();
        }
        // At 1 energy or less the word turns red and pulses: it shrinks by 0.025 a frame until it
        // passes below 0.75, then grows back to 1, about eleven frames each way.
        if (sc_le(p.energy, 1)) {
            energy_text_color = red;
            energy_text_outline = 0;
            if (energy_text_state == pulse::shrinking) {
                energy_text_scale -= 0.025;
                if (sc_lt(energy_text_scale, 0.75)) energy_text_state = pulse::growing;
            } else {
                energy_text_scale += 0.025;
                if (sc_ge(energy_text_scale, 1)) energy_text_state = pulse::shrinking;
            }
        } else if (energy_text_color != white) {
            // The colour doubles as the record that energy was low, so this reset runs once after
            // the energy rises again.
            energy_text_color = white;
            energy_text_outline = 1;
            energy_text_scale = 1;
        }
    }
    // Called with the popup open too, so that the open popup sets the card's idle count back to 0.
    run_card_step();
    if (energy_tip_timer > 0) {
        energy_tip_timer -= 1;
        // Reshaped only when the figure or the wait moves on.
        const std::string figure = header_energy_figure(p.energy, energy_max);
        const std::string wait = header_energy_wait(p.energy, energy_max, world_effective_values().energy_per_sec);
        // The unshaped texts are compared, which spares the shaping on frames where nothing the
        // player can read has changed.
        if (figure + "|" + wait != energy_tip_key) {
            energy_tip_key = figure + "|" + wait;
            energy_tip_figure = sc_persian(figure);
            // An empty wait is not shaped, because shaping adds spaces and on_draw tells one line
            // from two by emptiness.
            energy_tip_time = wait.empty() ? std::string() : sc_persian(wait);
        }
    }
    // The two answer buttons only change energy_full; this call carries the popup through its
    // states.
    menu_popup_step(energy_full_popup, energy_full, *this, true, [](menu_popup& popup) {
        menu_question_buttons<ui_energy_full_yes, ui_energy_full_no>(popup);
    });
}

void ui_header::on_draw() {
    if (energy_full == popup_state::shown) {
        energy_full_popup.draw_question(energy_full_text);
        return;
    }
    const player_state& p = player();
    eng::draw_sprite("spr_header_xp_empty", 0, xp_bar_x, row_y);
    const double xp_part = fill(p.xp, p.xp_next);
    // With 30 of 120 experience the part is 0.25, so the left 40 pixels of the full strip cover
    // the empty one. The strip is placed by its top edge, half of its 28 pixels above the row.
    if (xp_part > 0) eng::draw_sprite_part("spr_header_xp_full", 0, 0, 0, xp_part * bar_w, 28, xp_bar_x, row_y - 14);
    eng::draw_sprite("spr_header_level", 0, level_x, row_y);

    eng::draw_sprite("spr_header_energy_empty", 0, energy_bar_x, row_y);
    if (p.energy > 0) {
        const double part = fill(p.energy, energy_max);
        eng::draw_sprite_part("spr_header_energy_full", 0, 0, 0, part * bar_w, 28, energy_bar_x, row_y - 14);
    }
    eng::draw_sprite("spr_icon_energy", 0, energy_icon_x, row_y);

    eng::draw_sprite("spr_header_box", 0, gem_box_x, row_y);
    eng::draw_sprite("spr_icon_gem", 0, gem_box_x + box_icon_dx, row_y);
    eng::draw_sprite("spr_header_box", 0, coin_box_x, row_y);
    eng::draw_sprite("spr_icon_coin", 0, coin_box_x + box_icon_dx, row_y);

    sc_font(8, 1, 1);
    sc_print(level_x, row_y, xp_level_draw, white, true, 0x000000);
    sc_font(static_cast<int>(gem_font), 1, 1);
    sc_print(gem_box_x + box_text_dx, row_y, gem_draw, white, true, 0x000000, gem_scale);
    sc_font(static_cast<int>(money_font), 1, 1);
    sc_print(coin_box_x + box_text_dx, row_y, money_draw, white, true, 0x000000, money_scale);
    sc_font(4, 1, 1);
    sc_print(xp_bar_x + bar_w / 2, row_y, xp_number_draw, white, true, 0x000000);
    sc_font(8, 1, 1);
    sc_print(energy_bar_x + bar_w / 2, row_y, energy_text, static_cast<int>(energy_text_color),
             energy_text_outline == 1, 0x000000, energy_text_scale);

    // The idle test hides a card that a board or popup has interrupted without discarding it.
    if (!run_card.title.empty() && run_card_idle >= card_wait) {
        // The smaller of frames shown and frames left sets the opacity: F / 8 frames after the
        // start, or before the end, it is 0.5.
        const double a = std::clamp(std::min(run_card_timer, card_frames - run_card_timer) / (F / 4), 0.0, 1.0);
        eng::draw_sprite("spr_board", 0, card_x, card_y, card_scale, card_scale, 0, white, a);
        sc_font(9, 1, 1);
        const double tw = eng::text_width(9, run_card.title);
        sc_print(card_x, card_y - 54, run_card.title, 0x000000, false, 0, tw > 270 ? 270 / tw : 1, 0, a);
        sc_font(5, 1, 1);
        // Score stands on the right and best on the left, in right-to-left reading order.
        sc_print(card_x + 65, card_y - 20, run_card.score, 0x000000, false, 0, 1, 0, a);
        sc_print(card_x - 65, card_y - 20, run_card.best, 0x000000, false, 0, 1, 0, a);
        sc_print(card_x, card_y + 8, run_card.gain, 0x000000, false, 0, 1, 0, a);
        sc_print(card_x, card_y + 36, run_card.reason, dark_red, false, 0, 1, 0, a);
        sc_font(3, 1, 1);
        const double w = eng::text_width(3, run_card.hint);
        sc_print(card_x, card_y + 62, run_card.hint, 0x000000, false, 0, w > 226 ? 226 / w : 1, 0, a);
    }

    // A press sets the timer but the lines are made in the header's next step; until then a first
    // tip has nothing to draw.
    if (energy_tip_timer > 0 && !energy_tip_figure.empty()) {
        const double a = std::clamp(std::min(tip_frames - energy_tip_timer, energy_tip_timer) / tip_fade, 0.0, 1.0);
        eng::draw_sprite("spr_header_box", 0, tip_x, tip_y, tip_xscale, tip_yscale, 0, white, a);
        const bool two = !energy_tip_time.empty();
        sc_font(8, 1, 1);
        sc_print(tip_x, two ? tip_y - 15 : tip_y, energy_tip_figure, white, true, 0x000000, 1, 0, a);
        if (two) {
            sc_font(4, 1, 1);
            const double w = eng::text_width(4, energy_tip_time);
            sc_print(tip_x, tip_y + 17, energy_tip_time, white, true, 0x000000, w > tip_text_room ? tip_text_room / w : 1,
                     0, a);
        }
    }
}

void ui_header::on_destroy() { energy_full_popup.release_capture(); }

void ui_energy_bar::on_create() {
    button::on_create();
    depth = -1001;
    hit_w = bar_w;
    hit_h = 28;
}

void ui_energy_bar::on_click() {
    if (auto* h = eng::world().first<ui_header>()) h->show_energy_tip();
}

void ui_energy_full::on_create() {
    button::on_create();
    depth = -1001;
    sprite = "spr_header_refill";
    // Set here as well as in each step, so the button is right before its first step. The
    // threshold is the one that turns the energy word red.
    visible = sc_le(player().energy, 1);
}

void ui_energy_full::on_button_step() { visible = sc_le(player().energy, 1); }

void ui_energy_full::on_click() {
    if (!visible) return;
    // Only a request: the header's own step brings the popup up.
    if (auto* h = eng::world().first<ui_header>()) h->energy_full = popup_state::requested;
}

// Hidden, it takes no press and no release.
bool ui_energy_full::hit(double px, double py) const { return visible && button::hit(px, py); }

void ui_energy_full_yes::on_click() {
    ui_header* h = eng::world().first<ui_header>();
    if (!h) return;
    player_state& p = player();
    // Exactly 50 gems are enough and leave 0. The energy is set to the capacity, not added to, and
    // the save follows both changes so that payment and refill are stored together.
    if (sc_ge(p.gem, refill_price)) {
        p.gem -= refill_price;
        p.energy = h->energy_max;
        sc_save();
        h->energy_full = popup_state::closing;
        sc_sound_buy();
    } else {
        // The message outlives the restart in transient, and the new scene's global opens a board
        // for it. The popup needs no closing state, since its header goes with the old scene.
        transient().message = "متاسفانه الماس کافی نداری";
        sc_sound_wrong();
        eng::world().restart_scene();
    }
}

void ui_energy_full_no::on_click() {
    if (auto* h = eng::world().first<ui_header>()) h->energy_full = popup_state::closing;
}

void ui_gem_effect::on_create() {
    depth = -950;
    sprite = "spr_gem_effect";
    alpha = 0;
    state = state_name::rising;
    ease_timer = 0;
    ease_speed = F / 2;
    expose("state", &state.number);
    expose("ease_timer", &ease_timer);
    expose("ease_speed", &ease_speed);
    sc_sound_gift();
}

// The timer moves by two a frame while rising: once for the height, once for the alpha.
void ui_gem_effect::on_step() {
    // At two counts a frame the F / 2 counts pass in a quarter of a second.
    if (state == state_name::rising) {
        if (ease_timer < ease_speed) {
            ease_timer += 1;
            // Reckoned from the starting height each time rather than added up, so the icon ends
            // 80 pixels above where it began.
            y = ystart - eng::ease_out_circ(ease_timer, 0, 80, ease_speed);
            ease_timer += 1;
            alpha = eng::ease_out_circ(ease_timer, 0, 1, ease_speed);
        }
        if (ease_timer >= ease_speed) {
            state = state_name::fading;
            ease_timer = 0;
            // The fade counts once a frame, so it too lasts a quarter of a second; the entity is
            // destroyed on the step after it ends.
            ease_speed = F / 4;
        }
    } else if (ease_timer < ease_speed) {
        ease_timer += 1;
        alpha = 1 - eng::ease_out_expo(ease_timer, 0, 1, ease_speed);
    } else {
        destroy();
    }
}

void ui_gem_effect::on_draw() { eng::draw_sprite(sprite, 0, x, y, 1, 1, 0, 0xffffff, std::clamp(alpha, 0.0, 1.0)); }
