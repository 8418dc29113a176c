// The run's pause overlay with its resume and menu buttons, and the posters found along the arenas.
#include <algorithm>

#include "core/compare.h"
#include "ui/global.h"
#include "core/player.h"
#include "core/save.h"
#include "core/tutorial.h"
#include "engine/audio.h"
#include "engine/easing.h"
#include "run/run.h"
#include "text/helpers.h"
#include "text/persian.h"
#include "ui/sound_cues.h"

namespace {

constexpr double F = eng::frame_rate;
constexpr double cx = eng::screen_w / 2.0, cy = eng::screen_h / 2.0;

// The overlay draws above the run; its buttons above the overlay.
constexpr double overlay_depth = -1000;
constexpr double overlay_button_depth = -1010;
// A poster on its way off the screen passes in front of everything of the run.
constexpr double poster_wall_depth = 990;
constexpr double poster_flying_depth = -900;

// The flight of a collected poster: three steps of its counter a frame, over 2·F steps.
constexpr double poster_flight = 2 * F;

}  // namespace

void game_pause::on_create() {
    expose("pause", &pause.number);
    depth = overlay_depth;
    pause_text = sc_persian("توقف بازی");
}

void game_pause::on_step() {
    if (pause == popup_state::requested) {
        eng::game& g = eng::world();
        popup.image = eng::screen_capture();
        // The world clock and the store callbacks go on under the overlay.
        std::vector<const eng::entity*> keep{this};
        if (const auto* c = g.first<controller>()) keep.push_back(c);
        if (const auto* gl = g.first<global>()) keep.push_back(gl);
        g.freeze_except(keep);
        popup.controls.clear();
        popup.add<ui_resume>(cx + 50, cy + 35);
        popup.add<ui_menu>(cx - 50, cy + 35);
        pause = popup_state::shown;
        popup.board_timer = 0;
        popup.text_timer = 0;
        popup.board_scale = 0.1;
        popup.text_alpha = 0;
        eng::audio().pause_playing();
        sc_sound_popup();
    } else if (pause == popup_state::shown) {
        popup.animate();
    } else if (pause == popup_state::closing) {
        eng::audio().resume_paused();
        popup.close(pause);
    }
}

void game_pause::on_key(eng::key k) {
    if (k != eng::key::back || !(player_tutorial() > tutorial_step::menu_open)) return;
    if (pause == popup_state::closed) pause = popup_state::requested;
    else if (pause == popup_state::shown) pause = popup_state::closing;
}

void game_pause::on_draw() {
    if (pause != popup_state::shown) return;
    eng::draw_image(popup.image, 0, 0);
    eng::draw_rectangle(0, 0, eng::screen_w, eng::screen_h, 0x000000, 0.8);
    const double s = popup.board_scale;
    eng::draw_sprite("spr_pause_board", 0, cx, cy, s, s, 0, 0xffffff, std::clamp(s, 0.0, 1.0));
    sc_font(8, 1, 1);
    sc_print(cx, cy - 50, pause_text, 0xffffff, true, 0x000000, 1, 0, popup.text_alpha);
}

void game_pause::on_destroy() {
    eng::image_release(popup.image);
    popup.image = 0;
}

void ui_pause::on_create() {
    button::on_create();
    if (player_tutorial() < tutorial_step::menu_more) {
        destroy();
        return;
    }
    sprite = "spr_ui_pause";
    depth = -100;
}

void ui_pause::on_click() {
    if (game_pause* p = eng::world().first<game_pause>()) p->pause = popup_state::requested;
}

void pause_board_button::on_create() {
    button::on_create();
    expose("grow_timer", &grow_timer);
    depth = overlay_button_depth;
    xscale = yscale = 0;
    alpha = 0;
}

// The pop-in owns the scale until it ends; the press shrink takes over after that.
void pause_board_button::on_button_step() {
    sc_effect_button_pop_in(*this, grow_timer);
}

void ui_resume::on_create() {
    pause_board_button::on_create();
    sprite = "spr_button_resume";
}

void ui_resume::on_click() {
    if (game_pause* p = eng::world().first<game_pause>()) p->pause = popup_state::closing;
}

void ui_menu::on_create() {
    pause_board_button::on_create();
    sprite = "spr_button_menu";
}

// Nothing is saved here: what the run saves as it goes is in the file already, the rest goes with the
// next save.
void ui_menu::on_click() {
    eng::audio_mixer& mix = eng::audio();
    mix.stop_all();
    mix.resume_paused();
    eng::world().goto_scene("room_menu");
}

void game_poster::on_create() {
    expose("number", &number);
    expose("state", &state.number);
    expose("m_timer", &m_timer);
    expose("xs", &xs);
    sprite = "spr_poster";
    frame = number;
    frame_speed = 0;
    depth = poster_wall_depth;
}

void game_poster::on_step() {
    if (state == poster_state::waiting) {
        const game_snag* snag = eng::world().first<game_snag>();
        if (!snag || !sc_lt(x, snag->x) || !sc_lt(x, 700)) return;
        state = poster_state::flying_off;
        xs = x;
        depth = poster_flying_depth;
        player_state& p = player();
        if (sc_lt(p.poster_level, number)) {
            p.poster_level = number;
            p.poster_index = number;
            sc_save();
        }
        sc_sound_gift();
    } else if (state == poster_state::flying_off) {
        if (m_timer < poster_flight) {
            m_timer += 1;
            x = xs - eng::ease_in_back(m_timer, 0, eng::screen_w, poster_flight);
            m_timer += 1;
            y = ystart - eng::ease_in_back(m_timer, 0, 200, poster_flight);
            m_timer += 1;
            angle = eng::ease_in_back(m_timer, 0, -30, poster_flight);
        }
        if (m_timer >= poster_flight) destroy();
    }
}
