// The run at a glance: the obstacles broken and the best at the top, the chaser's marker at the left edge
// while he is off-screen, and the summary of a lost run drawn over the fighter's fall.
#include <algorithm>
#include <cmath>

#include "core/compare.h"
#include "core/player.h"
#include "core/transient.h"
#include "engine/easing.h"
#include "run/run.h"
#include "text/helpers.h"
#include "text/persian.h"
#include "ui/header.h"

namespace {

constexpr double F = eng::frame_rate;

// The two boxes at the top, between the hit-point box and the pause button.
constexpr double count_x = 455, best_x = 610, boxes_y = 32;

// The marker: the chaser in small, an arrow to the left edge, and the metres under them.
constexpr double marker_y = 250;
constexpr double metre = 100;      // px
constexpr double near_gap = 1000;  // px at which the marker has turned fully red

// The summary's board over the fall, and its grow-in.
constexpr double board_x = 400, board_y = 178, board_scale = 0.72;
constexpr double grow_frames = F / 4;

constexpr int white = 0xffffff, black = 0x000000;
constexpr int dark_red = 0x1414a8;  // red 0xa8 in the lowest byte

run_tally tally;

std::string digits(double v) { return sc_number_text(std::max(0.0, sc_floor(v))); }

// Experience as the header shows it: whole points, or two decimals below one.
std::string xp_digits(double v) {
    if (v >= 1 || v <= 0) return digits(v);
    return sc_number_text(std::round(v * 100) / 100);
}

}  // namespace

run_tally& run_tally_now() { return tally; }

run_loss run_loss_reason(double player_energy, bool dry) {
    if (sc_le(player_energy, 1)) return run_loss::energy;
    if (dry) return run_loss::stamina;
    return run_loss::slow;
}

double run_chaser_metres(double gap) { return std::max(1.0, std::ceil(gap / metre - 0.00001)); }

void game_glance::on_create() {
    depth = -900;  // over the run, under the boards of global
    expose("shown_count", &shown_count);
    expose("shown_best", &shown_best);
    expose("marker_gap", &marker_gap);
    expose("marker_metres", &marker_metres);
    expose("summary_timer", &summary_timer);
    expose("loss", &loss.number);
}

void game_glance::on_step() {
    eng::game& g = eng::world();
    const transient_state& t = transient();
    const player_state& p = player();
    if (t.destroyed_snags != shown_count || p.best_score != shown_best) {
        shown_count = t.destroyed_snags;
        shown_best = p.best_score;
        count_text = sc_persian("شکستی " + digits(shown_count));
        best_text = sc_persian("رکورد " + digits(shown_best));
    }

    const game_player* fighter = g.first<game_player>();
    const game_nurse* chaser = g.first<game_nurse>();
    marker_gap = -1;
    if (fighter && chaser && fighter->state == fighter_state::dying) {
        if (summary_timer == 0) make_summary();
        summary_timer += 1;
        return;
    }
    // The chaser's picture reaches about 110 px right of his feet at full size.
    if (fighter && chaser && chaser->active == chaser_wake::awake && chaser->state == chaser_state::approaching &&
        chaser->x + 110 * chaser->xscale <= 0) {
        marker_gap = std::max(0.0, fighter->x - fighter->snag_distance - chaser->x);
        const double m = run_chaser_metres(marker_gap);
        if (m != marker_metres) {
            marker_metres = m;
            marker_text = sc_persian(digits(m) + " متر");
        }
    }
}

void game_glance::make_summary() {
    const transient_state& t = transient();
    const player_state& p = player();
    const run_tally& r = run_tally_now();
    const bool new_best = sc_gt(t.destroyed_snags, r.best_before);
    loss = run_loss_reason(p.energy, r.dry);
    header_run_card card;
    card.title = new_best ? "این دور تموم شد، رکورد تازه زدی" : "این دور تموم شد";
    card.score = "امتیاز " + digits(t.destroyed_snags);
    card.best = "رکورد " + digits(p.best_score);
    card.gain = xp_digits(r.xp) + " تجربه و " + digits(r.gems) + " الماس گرفتی";
    switch (static_cast<run_loss>(loss)) {
    case run_loss::stamina:
        card.reason = "نفسِ ضربه‌هات تموم شد";
        card.hint = "تو تمرین، استقامت ضربه‌ها رو ببر بالا";
        break;
    case run_loss::energy:
        card.reason = "انرژیت تموم شد";
        card.hint = "صبر کن انرژیت پُر شه، بعد دوباره بیا";
        break;
    case run_loss::slow:
        card.reason = "بهت رسید";
        card.hint = "تندتر بزن تا بهت نرسه";
        break;
    }
    summary_title = sc_persian(card.title);
    summary_score = sc_persian(card.score);
    summary_best = sc_persian(card.best);
    summary_gain = sc_persian(card.gain);
    summary_reason = sc_persian(card.reason);
    summary_hint = sc_persian(card.hint);
    // The fall is short: the menu shows the same card again once its own boards are done.
    header_queue_run_card(card);
}

void game_glance::on_draw() {
    // The two boxes, in the header's look.
    for (int i = 0; i < 2; ++i) {
        const double x = i == 0 ? count_x : best_x;
        eng::draw_sprite("spr_header_box", 0, x, boxes_y);
        sc_font(8, 1, 1);
        const std::string& text = i == 0 ? count_text : best_text;
        const double w = eng::text_width(8, text);
        sc_print(x, boxes_y, text, white, true, black, w > 136 ? 136 / w : 1);
    }

    if (marker_gap >= 0) {
        const eng::game& g = eng::world();
        const game_nurse* chaser = g.first<game_nurse>();
        // White while he is far, red as he closes in, and the nearer he is, the faster it beats.
        const double k = std::clamp(1 - marker_gap / near_gap, 0.0, 1.0);
        const int gb = static_cast<int>(255 * (1 - k));
        const int tint = 0xff | (gb << 8) | (gb << 16);
        const double beat = 1 + 0.08 * std::sin(static_cast<double>(g.frame_count()) * (0.08 + 0.3 * k));
        if (chaser) eng::draw_sprite(chaser->sprite, 0, 62, marker_y + 40, 0.25, 0.25);
        eng::draw_sprite("spr_tutorial_arrow", 0, 6, marker_y, 0.6 * beat, 0.6 * beat, 180, tint);
        sc_font(4, 1, 1);
        sc_print(48, marker_y + 62, marker_text, tint, true, black);
    }

    if (summary_timer > 0) {
        const double grow = 0.1 + eng::ease_out_back(std::min(summary_timer, grow_frames), 0, 0.9, grow_frames);
        const double a = std::clamp(summary_timer / grow_frames, 0.0, 1.0);
        eng::draw_sprite("spr_board", 0, board_x, board_y, board_scale * grow, board_scale * grow, 0, white, a);
        if (summary_timer < grow_frames) return;
        sc_font(9, 1, 1);
        const double w = eng::text_width(9, summary_title);
        sc_print(board_x, board_y - 70, summary_title, black, false, 0, w > 320 ? 320 / w : 1);
        sc_font(5, 1, 1);
        // Read from the right: the score first, then the best.
        sc_print(board_x + 75, board_y - 28, summary_score, black);
        sc_print(board_x - 75, board_y - 28, summary_best, black);
        sc_print(board_x, board_y + 6, summary_gain, black);
        sc_print(board_x, board_y + 42, summary_reason, dark_red);
        sc_font(3, 1, 1);
        sc_print(board_x, board_y + 72, summary_hint, black);
    }
}
