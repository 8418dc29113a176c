// The message board and the tutorial: both freeze the scene over a dimmed snapshot of the screen until
// their OK is released; the bobbing arrow that screens draw at the tutorial's controls moves here too.
#include "ui/overlays.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

#include "core/compare.h"
#include "ui/global.h"
#include "core/player.h"
#include "core/save.h"
#include "core/transient.h"
#include "core/tutorial.h"
#include "engine/audio.h"
#include "engine/easing.h"
#include "engine/gfx.h"
#include "text/helpers.h"
#include "text/persian.h"
#include "ui/board_queue.h"
#include "ui/caption.h"
#include "ui/sound_cues.h"

namespace {

constexpr double F = eng::frame_rate;
constexpr int board_font = 8;
constexpr int button_font = 11;
// Drawn above the whole scene; the OK buttons above the boards.
constexpr double overlay_depth = -1000000;
constexpr double ok_depth = overlay_depth - 1;

// Steps after which closing the board restarts the scene, counted as the player's `tutorial` after them.
bool restarts_after(tutorial_step next) {
    return next == tutorial_step::punch_full || next == tutorial_step::coins_bought ||
           next == tutorial_step::worker_hired || next == tutorial_step::done;
}

double centre_x() { return transient().screen_width / 2; }
double centre_y() { return transient().screen_height / 2; }

// Only global and controller run while a board is up, and the OK of the board that is on show.
void freeze_for_board(global& g, const eng::entity* also = nullptr) {
    std::vector<const eng::entity*> keep{&g};
    if (auto* c = g.game_world().first<controller>()) keep.push_back(c);
    if (also) keep.push_back(also);
    g.game_world().freeze_except(keep);
}

void release_snapshot(global& g) {
    if (g.snapshot != 0) eng::image_release(g.snapshot);
    g.snapshot = 0;
}

void take_snapshot(global& g) {
    if (g.snapshot == 0) g.snapshot = eng::screen_capture();
}

// One frame of a board's grow-in and its text's fade-in.
void advance_eases(double& board_timer, double board_speed, double& board_scale, double& text_timer,
                   double text_speed, double& text_scale) {
    if (board_timer < board_speed) {
        board_timer += 1;
        board_scale = 0.1 + eng::ease_out_back(board_timer, 0, 0.9, board_speed);
    }
    if (text_timer < text_speed) {
        text_timer += 1;
        text_scale = eng::ease_in_circ(text_timer, 0, 1, text_speed);
    }
}

// Turns whichever music is playing to the volume.
void music_to(double volume) {
    eng::audio_mixer& a = eng::audio();
    if (a.is_playing("music_menu")) a.set_volume("music_menu", volume, 500);
    else if (a.is_playing("music_game")) a.set_volume("music_game", volume, 500);
}

void draw_dimmed_snapshot(const global& g, double dim) {
    if (g.snapshot != 0) eng::draw_image(g.snapshot, 0, 0);
    eng::draw_rectangle(0, 0, transient().screen_width, transient().screen_height, 0x000000, dim);
}

// A queued board waits for the tutorial: no step on show, carried over a restart or due this frame; for
// any popup that froze the scene; and for the end of a run, so that it never stops the fighter.
bool queued_board_due() {
    if (board_queue_waiting() == 0) return false;
    const transient_state& t = transient();
    if (t.tutorial_pending >= 0 || t.last_room == "room_game") return false;
    const global* g = eng::world().first<global>();
    if (g && g->tutorial != popup_state::closed) return false;
    // A popup or board of a screen's own (a purchase, the choice between two saved copies) has frozen the
    // scene: the queued board waits for it to close.
    for (const eng::entity* e : eng::world().live())
        if (e->frozen()) return false;
    const double next = player().tutorial;
    if (next >= 0 && next < tutorial_steps && next == std::floor(next) && tutorial_step_due(static_cast<int>(next)))
        return false;
    return true;
}

// A queued board: its title above, its lines under it in a smaller size, each shrunk to the board's width.
void draw_board_lines(double cx, double cy, const std::string& title, const std::vector<std::string>& lines,
                      int colour, bool outline, int outline_colour, double opacity) {
    constexpr double width = 500;       // the board's inside, in pixels
    constexpr double line_scale = 0.75;  // the lines under the title
    constexpr double pitch = 34;
    sc_font(board_font, 1, 1);
    sc_print(cx, cy - 112, title, colour, outline, outline_colour, caption_fit_scale(board_font, title, width, 1), 0,
             opacity);
    const double top = cy - 62 + (static_cast<double>(queued_board_lines) - lines.size()) * pitch / 2;
    for (std::size_t i = 0; i < lines.size(); ++i)
        sc_print(cx, top + i * pitch, lines[i], colour, outline, outline_colour,
                 caption_fit_scale(board_font, lines[i], width, line_scale), 0, opacity);
}

}  // namespace

eng::game& global::game_world() const { return eng::world(); }

void global::board_freeze(const eng::entity* ok) {
    // In a scene's first frame the screens have not stepped yet: their pages are not placed, their
    // pictures not chosen. They step once, then the freeze comes at the end of the frame.
    if (!stepped_once) {
        board_freeze_due = true;
        board_keep = ok ? ok->id() : 0;
        return;
    }
    freeze_board_now(ok);
}

void global::freeze_board_now(const eng::entity* ok) {
    freeze_for_board(*this, ok);
    // The screen as last drawn belongs to the scene before a restart: a fresh global photographs the
    // rebuilt scene in its own first drawing instead.
    if (!drawn_once && eng::current_renderer() != nullptr) board_capture_due = true;
    else take_snapshot(*this);
}

bool global::board_due() const {
    return message_ok == 1 || tutorial != popup_state::closed;
}

void global::tutorial_music_down() { music_to(0.1); }

void global::board_freeze_settle() {
    if (!board_freeze_due) return;
    board_freeze_due = false;
    eng::entity* ok = board_keep == 0 ? nullptr : game_world().find(board_keep);
    freeze_board_now(ok);
    // The menu's music may have begun in this first frame, after the tutorial board turned it down.
    if (ok && dynamic_cast<ui_tutorial_ok*>(ok)) tutorial_music_down();
}

void global::board_capture_settle(bool drawing) {
    board_capture_due = false;
    if (drawing) {
        // The frozen scene is drawn once beneath the board, in the engine's order (larger depth first,
        // equal depths in creation order), so that the snapshot holds it; it does not run meanwhile.
        std::vector<eng::entity*> under;
        for (eng::entity* e : game_world().live())
            if (e != this && e->frozen() && e->visible && e->depth > depth) under.push_back(e);
        std::stable_sort(under.begin(), under.end(),
                         [](const eng::entity* a, const eng::entity* b) { return a->depth > b->depth; });
        for (eng::entity* e : under) e->on_draw();
    }
    take_snapshot(*this);
}

void global::overlays_create() {
    depth = overlay_depth;
    board_ease_speed = board_ease_timer = F / 2;
    text_ease_speed = text_ease_timer = F / 1.5;
    tutorial_board_ease_speed = tutorial_board_ease_timer = F / 2;
    tutorial_text_ease_speed = tutorial_text_ease_timer = F / 1.5;
    expose("message_ok", &message_ok);
    expose("board_ease_timer", &board_ease_timer);
    expose("board_ease_scale", &board_ease_scale);
    expose("text_ease_timer", &text_ease_timer);
    expose("text_ease_scale", &text_ease_scale);
    expose("message", &message);
    expose("message2", &message2);
    expose("boards_waiting", &boards_waiting);
    expose("tutorial", &tutorial.number);
    expose("tutorial_index", &tutorial_index);
    expose("tutorial_board_ease_scale", &tutorial_board_ease_scale);
    expose("tutorial_text_ease_scale", &tutorial_text_ease_scale);
    expose("sound_tutorial", &sound_tutorial);
    expose("tutorial_arrow_xstart", &tutorial_arrow_xstart);
    expose("tutorial_arrow_ystart", &tutorial_arrow_ystart);
    expose("tutorial_arrow_x", &tutorial_arrow_x);
    expose("tutorial_arrow_y", &tutorial_arrow_y);
    expose("tutorial_arrow_angle", &tutorial_arrow_angle);
    expose("tutorial_arrow_state", &tutorial_arrow_state.number);

    // A step that started in the scene before a restart, and whose board never closed, comes up here; a
    // count moved on meanwhile (the developer key, a script) drops it.
    transient_state& t = transient();
    const player_state& p = player();
    if (t.tutorial_pending >= 0 && p.tutorial == t.tutorial_pending + 1) {
        tutorial = popup_state::requested;
        tutorial_index = t.tutorial_pending;
        // Its voice clip began with the step and plays on through the restart.
        if (p.sound == 1) sound_tutorial = "sound_tutorial_" + std::to_string(static_cast<int>(tutorial_index));
    } else {
        t.tutorial_pending = -1;
    }
}

void global::on_destroy() { release_snapshot(*this); }

void global::message_board_step() {
    transient_state& t = transient();
    eng::game& w = game_world();
    // No drawing came since a board came up in this fresh scene.
    if (board_capture_due) board_capture_settle(false);
    // A trouble with the save file waits until no other message is up or due.
    boards_waiting = static_cast<double>(board_queue_waiting());
    if (t.message.empty() && message_ok == 0 && !w.exists<ui_message_ok>()) {
        if (auto notice = save_take_notice()) {
            t.message = notice->first;
            t.message2 = notice->second;
        } else if (queued_board_due()) {
            // The game's own boards come last, after every board the tutorial and the screens show.
            if (auto b = board_queue_take()) {
                t.message = b->title;
                t.message2.clear();
            }
        }
    }
    if (t.message.empty()) {
        t.message_cued.clear();
        // A board was up and its OK has just emptied the message.
        if (auto* ok = w.first<ui_message_ok>()) {
            message.clear();
            message2.clear();
            board_lines.clear();
            board_queue_closed();
            ok->destroy();
            // A tutorial board that the message covered stays up, its OK live again.
            if (tutorial == popup_state::shown) {
                freeze_for_board(*this, w.first<ui_tutorial_ok>());
            } else {
                release_snapshot(*this);
                w.unfreeze_all();
            }
        }
        return;
    }
    if (message_ok == 0) {
        auto* ok = w.create<ui_message_ok>(centre_x(), centre_y() + t.message_buttons_y);
        ok->depth = ok_depth;
        board_freeze(ok);
        message_ok = 1;
        board_ease_timer = 0;
        text_ease_timer = 0;
        board_ease_scale = 0;
        text_ease_scale = 0;
        message = sc_persian(t.message);
        message2 = t.message2.empty() ? std::string() : sc_persian(t.message2);
        board_lines.clear();
        // A queued board on show (again, after a restart of the scene) brings its lines.
        if (const queued_board* b = board_queue_showing(); b && b->title == t.message) {
            message2.clear();
            for (const std::string& line : b->lines) board_lines.push_back(sc_persian(line));
        }
        // One message, one cue: the board of the scene before a restart may have played it already.
        if (t.message_cued != t.message) {
            t.message_cued = t.message;
            sc_sound_message();
        }
    }
    advance_eases(board_ease_timer, board_ease_speed, board_ease_scale, text_ease_timer, text_ease_speed,
                  text_ease_scale);
}

void global::tutorial_step() {
    eng::game& w = game_world();
    player_state& p = player();
    // A step that came due waits for the message board to go down before its board comes up.
    if (tutorial == popup_state::requested && message_ok == 0 && !w.exists<ui_message_ok>()) {
        auto* ok = w.create<ui_tutorial_ok>(centre_x(), centre_y() + transient().message_buttons_y);
        ok->depth = ok_depth;
        board_freeze(ok);
        tutorial = popup_state::shown;
        tutorial_board_ease_timer = 0;
        tutorial_text_ease_timer = 0;
        tutorial_board_ease_scale = 0;
        tutorial_text_ease_scale = 0;
        // Stores the raised step count, and the voucher of the shop step, at once.
        sc_save();
        tutorial_music_down();
    } else if (tutorial == popup_state::shown) {
        advance_eases(tutorial_board_ease_timer, tutorial_board_ease_speed, tutorial_board_ease_scale,
                      tutorial_text_ease_timer, tutorial_text_ease_speed, tutorial_text_ease_scale);
    } else if (tutorial == popup_state::closing) {
        release_snapshot(*this);
        for (auto* ok : w.each<ui_tutorial_ok>()) ok->destroy();
        w.unfreeze_all();
        tutorial = popup_state::closed;
    } else if (tutorial == popup_state::closed && message_ok == 0) {
        const double next = p.tutorial;
        if (next < 0 || next >= tutorial_steps || next != std::floor(next)) return;
        const int step = static_cast<int>(next);
        if (!tutorial_step_due(step)) return;
        tutorial = popup_state::requested;
        tutorial_index = step;
        p.tutorial += 1;
        transient().tutorial_pending = step;
        if (step == static_cast<int>(tutorial_step::shop_open)) p.iap_reward += 5000;
        sound_tutorial.clear();
        if (p.sound == 1) {
            sound_tutorial = "sound_tutorial_" + std::to_string(step);
            eng::audio().play(sound_tutorial, false);
        }
    }
}

void global::tutorial_arrow_step() {
    if (tutorial_arrow_xstart == 0) return;
    const double s = tutorial_arrow_speed, d = tutorial_arrow_distance;
    double& x = tutorial_arrow_x;
    double& y = tutorial_arrow_y;
    const double ax = tutorial_arrow_xstart, ay = tutorial_arrow_ystart;
    const bool away = tutorial_arrow_state == arrow_bob::away;
    bool turn = false;
    // The arrow backs away from what it points at, then comes back to the anchor.
    if (tutorial_arrow_angle == 0) {
        x += away ? -s : s;
        turn = away ? x < ax - d : x > ax;
    } else if (tutorial_arrow_angle == 180) {
        x += away ? s : -s;
        turn = away ? x > ax + d : x < ax;
    } else if (tutorial_arrow_angle == 90) {
        y += away ? s : -s;
        turn = away ? y > ay + d : y < ay;
    } else if (tutorial_arrow_angle == 270) {
        y += away ? -s : s;
        turn = away ? y < ay - d : y > ay;
    }
    if (turn) tutorial_arrow_state = away ? arrow_bob::back : arrow_bob::away;
}

void global::on_draw() {
    if (board_capture_due) board_capture_settle(true);
    drawn_once = true;
    const double cx = centre_x(), cy = centre_y();
    if (message_ok == 1 || game_world().exists<ui_message_ok>()) {
        draw_dimmed_snapshot(*this, 0.85);
        eng::draw_sprite("spr_board", 0, cx, cy, board_ease_scale, board_ease_scale, 0, 0xffffff,
                         board_ease_scale);
        const transient_state& t = transient();
        sc_font(board_font, 1, 1);
        const int colour = sc_int(t.message_color);
        const bool outline = t.message_outline != 0;
        const int outline_colour = sc_int(t.message_outline_color);
        if (!board_lines.empty()) {
            draw_board_lines(cx, cy, message, board_lines, colour, outline, outline_colour, text_ease_scale);
        } else if (message2.empty()) {
            sc_print(cx, cy, message, colour, outline, outline_colour, 1, 0, text_ease_scale);
        } else {
            sc_print(cx, cy - 40, message, colour, outline, outline_colour, 1, 0, text_ease_scale);
            sc_print(cx, cy + 20, message2, colour, outline, outline_colour, 1, 0, text_ease_scale);
        }
    } else if (tutorial == popup_state::shown) {
        draw_dimmed_snapshot(*this, 0.8);
        const double b = tutorial_board_ease_scale, tx = tutorial_text_ease_scale;
        eng::draw_sprite("spr_board_tutorial", 0, cx, cy, b, b, 0, 0xffffff, b);
        eng::draw_sprite("spr_tutorial_picture", 0, cx - 145, cy, tx, tx, 0, 0xffffff, tx);
        eng::draw_sprite("spr_tutorial_text", tutorial_index, cx + 115, cy, 1, 1, 0, 0xffffff, tx);
    }
}

bool tutorial_step_due(int step) {
    const player_state& p = player();
    const eng::game& w = eng::world();
    switch (static_cast<tutorial_step>(step)) {
    case tutorial_step::welcome:
    case tutorial_step::welcome_more:
    case tutorial_step::menu_more:
        return true;
    case tutorial_step::run_ready: {
        // The run's fighter stands ready: its published state is the number of fighter_state::ready, 1
        // (the run stands above this floor).
        const eng::entity* fighter = w.first_named("game_player");
        if (!fighter) return false;
        const auto state = fighter->field("state");
        return state && std::strtod(state->c_str(), nullptr) == 1;
    }
    case tutorial_step::menu_open:
        return w.first_named("menu_controller") != nullptr;
    case tutorial_step::punch_full:
        return sc_ge(p.progress_punch, p.level_punch / 2);
    case tutorial_step::gold_dug:
        return sc_gt(p.stats_work, 19);
    case tutorial_step::shop_open: {
        // The footer shows the shop's tab.
        const eng::entity* footer = w.first_named("ui_footer");
        return footer && std::floor(footer->frame) == 0;
    }
    case tutorial_step::coins_bought:
        return sc_gt(p.stats_inject, 0);
    case tutorial_step::worker_hired:
        return sc_gt(p.finance_worker, 0);
    case tutorial_step::gold_taken:
        return sc_gt(p.stats_finance, 0);
    default:
        return false;
    }
}

void ui_board_ok::on_create() {
    button::on_create();
    sprite = "spr_button";
    caption = sc_persian("باشه");
    caption_font = button_font;
    xscale = yscale = alpha = 0;
    expose("appear_t", &appear_t);
}

void ui_board_ok::on_button_step() {
    if (appear_t >= F) return;
    appear_t += 1;
    xscale = yscale = alpha = eng::ease_in_out_elastic(appear_t, 0, 1, F);
}

void ui_message_ok::on_click() {
    transient().message.clear();
    transient().message_cued.clear();
    transient().message2.clear();
    if (auto* g = eng::world().first<global>()) g->message_ok = 0;
}

void ui_tutorial_ok::on_click() {
    global* g = eng::world().first<global>();
    if (!g || g->tutorial != popup_state::shown) return;
    eng::audio_mixer& a = eng::audio();
    if (!g->sound_tutorial.empty() && a.is_playing(g->sound_tutorial)) a.set_volume(g->sound_tutorial, 0, 500);
    music_to(0.5);
    transient().tutorial_pending = -1;
    if (restarts_after(player_tutorial())) eng::world().restart_scene();
    else g->tutorial = popup_state::closing;
}

void sc_draw_tutorial_arrow(const eng::entity& caller, double x, double y, double scale, double angle,
                            int follow) {
    global* g = eng::world().first<global>();
    if (!g) return;
    const bool moved = follow == 0 ? (x != g->tutorial_arrow_xstart || y != g->tutorial_arrow_ystart)
                                   : y != g->tutorial_arrow_ystart;
    if (moved || angle != g->tutorial_arrow_angle) {
        g->tutorial_arrow_xstart = g->tutorial_arrow_x = x;
        g->tutorial_arrow_ystart = g->tutorial_arrow_y = y;
        g->tutorial_arrow_angle = angle;
    }
    double dx = g->tutorial_arrow_x, dy = g->tutorial_arrow_y;
    if (follow != 0) {
        if (angle == 0 || angle == 180) dy = caller.y;
        else dx = caller.x;
    }
    eng::draw_sprite("spr_tutorial_arrow", 0, dx, dy, scale, scale, angle, 0xffffff, 1);
}
