// The menu controller: builds the five pages whenever the menu starts, moves the one view offset that
// every page entity follows, and hosts the exit question, the settings panel and the buy-mine question.
#include <cmath>

#include "core/player.h"
#include "core/transient.h"
#include "engine/audio.h"
#include "engine/easing.h"
#include "menu/menu.h"
#include "menu/social.h"
#include "mines/mines.h"
#include "shop/shop.h"
#include "text/helpers.h"
#include "text/persian.h"
#include "training/practice.h"
#include "ui/global.h"
#include "ui/spring.h"

namespace {

constexpr double W = eng::screen_w;
constexpr double H = eng::screen_h;
constexpr double F = eng::frame_rate;

// The settings fade runs from 200 to 0 over ceil(F/4) frames.
const double setting_fade_frames = std::ceil(F / 4);

}  // namespace

void menu_controller::on_create() {
    depth = -1000;
    const player_state& p = player();
    const transient_state& t = transient();
    eng::game& g = eng::world();

    g.create<ui_footer>(W / 2, H);
    g.create<ui_header>(0, 0);
    shop_build_page(g);
    practice_build_page(g);
    menu_build_home_page(g);
    work_build_page(g);
    finance_build_page(g);

    close_text = sc_persian("مطمئنی میخوای خارج بشی؟");
    buy_mine_text = sc_persian("میخوای یه معدن جدید با 1000 تا الماس بخری؟");
    version_draw = sc_persian("نسخه 0.1..6");
    user_id_draw = p.user_id.empty() ? "" : sc_persian("شناسه کاربری:ِ " + p.user_id);

    target = rest_of(t.page);
    pos = 0;
    spd = target;
    last_live_frame = g.frame_count();

    review_prompt = t.publish_market == 1 && p.app_review < 2 && p.xp_level > 1 && p.xp_point == 0;
    if (review_prompt) app_review_create(g);

    expose("pos", &pos);
    expose("spd", &spd);
    expose("target", &target);
    expose("click_down", &click_down);
    expose("click_press", &click_press);
    expose("click_start", &click_start);
    expose("pos_drag_start", &pos_drag_start);
    expose("x_swipe", &x_swipe);
    expose("close", &close.number);
    expose("setting", &setting.number);
    expose("buy_mine", &buy_mine.number);
    expose("buy_mine_cost", &buy_mine_cost);
    expose("close_text", &close_text);
    expose("buy_mine_text", &buy_mine_text);
    expose("version_draw", &version_draw);
    expose("user_id_draw", &user_id_draw);
    expose("setting_fade_ratio", &setting_fade_ratio);
    expose("setting_footnote_alpha", &setting_footnote_alpha);
}

void menu_controller::on_step() {
    transient_state& t = transient();
    if (player().music == 1 && !eng::audio().is_playing("music_menu")) {
        if (eng::audio().is_playing("music_game")) eng::audio().stop("music_game");
        eng::audio().play("music_menu", true);
    }
    if (t.in_menu == 0) {
        target = rest_of(t.page);
        t.in_menu = 1;
    }
    // A board freezes the view wherever its slide has brought it, and its picture of the screen would
    // show home under a rebuilt menu, or the page a tab press leaves, while the footer marks another
    // tab. A board coming up over this frame (global has stepped) or the review prompt of a rebuild
    // finds the view at its page: the pages, stepping after this, stand there. A drag stays with the finger.
    const global* board = eng::world().first<global>();
    const bool prompt = review_prompt && !stepped;
    stepped = true;
    if ((prompt || (board && board->board_due())) && click_down <= 0 && click_press == 0) {
        pos = target;
        spd = 0;
    }
    // A drag that a freeze or one of the popups cut off never sees its release: it ends here, before
    // its run-down could carry it into the next press.
    if (was_frozen() || popup_open()) cancel_drag();
    last_live_frame = eng::world().frame_count();
    if (!popup_open()) {
        if (click_down > 0) {
            click_down -= 0.5;
        } else {
            const auto next = sc_spring(pos, spd, target, zeta, omega, eng::world().frame_seconds());
            pos = next[0];
            spd = next[1];
            // A drag whose finger slid into the footer band ends here, once click_down has run out.
            if (click_press == 1) {
                resolve_swipe();
                footer_follow_page();
            }
        }
    }

    menu_popup_step(close_popup, close, *this, true, [](menu_popup& p) {
        menu_question_buttons<menu_exit_yes, menu_exit_no>(p);
    });
    menu_popup_step(buy_mine_popup, buy_mine, *this, true, [](menu_popup& p) {
        menu_question_buttons<work_buy_mine_yes, work_buy_mine_no>(p);
    });

    // The settings panel: no save on opening, a fade instead of the plain veil, and its own controls.
    if (setting == popup_state::requested) {
        setting_popup.open(*this, setting, false, [](menu_popup& p) {
            p.add<menu_setting_close>(W / 2 + 250, H / 2 - 175);
            setting_add_controls(p);
        });
        setting_fade_timer = 0;
        setting_fade_ratio = 0;
        setting_footnote_alpha = -1;
    } else if (setting == popup_state::shown) {
        setting_popup.animate();
        if (setting_fade_timer >= 0 && setting_fade_timer <= setting_fade_frames) {
            const double v = eng::ease_out_quad(setting_fade_timer, 200, -200, setting_fade_frames);
            setting_fade_ratio = 1 - v / 200;
        }
        setting_fade_timer += 1;
        if (setting_footnote_alpha < 1) setting_footnote_alpha = std::fmin(1, setting_footnote_alpha + 0.05);
    } else if (setting == popup_state::closing) {
        setting_popup.close(setting);
    }
}

void menu_controller::on_draw() {
    if (close == popup_state::shown) close_popup.draw_question(close_text);
    else if (buy_mine == popup_state::shown) buy_mine_popup.draw_question(buy_mine_text);
    else if (setting == popup_state::shown) {
        const menu_popup& p = setting_popup;
        eng::draw_image(p.image, 0, 0, 1, 1, setting_fade_ratio);
        eng::draw_rectangle(0, 0, W, H, 0x000000, 0.8 * setting_fade_ratio);
        eng::draw_sprite("spr_board_setting", 0, W / 2, H / 2, p.board_scale, p.board_scale);
        if (setting_footnote_alpha > 0) {
            sc_font(2, 1, 1);
            sc_print(W / 2, H / 2 + 176, user_id_draw, 0x000000, false, 0, 1, 0, setting_footnote_alpha);
            sc_print(W / 2, H / 2 + 199, version_draw, 0x000000, false, 0, 1, 0, setting_footnote_alpha);
        }
    }
}

void menu_controller::on_destroy() {
    close_popup.release_capture();
    setting_popup.release_capture();
    buy_mine_popup.release_capture();
}
