// The mission panel: the home page's button opens it over the frozen menu; it shows the mission, its
// reward, the progress and the time left, and pays a done mission.
#include "progression/mission.h"

#include <algorithm>
#include <cmath>

#include "core/compare.h"
#include "core/mission_draw.h"
#include "core/player.h"
#include "core/save.h"
#include "core/transient.h"
#include "core/tutorial.h"
#include "core/world.h"
#include "engine/easing.h"
#include "engine/gfx.h"
#include "progression/levelup.h"
#include "text/helpers.h"
#include "text/persian.h"
#include "ui/button.h"
#include "ui/page.h"
#include "ui/popup.h"
#include "ui/sound_cues.h"

namespace {

constexpr double W = eng::screen_w;
constexpr double H = eng::screen_h;
// Animation lengths below are given in terms of F, so a counter that rises by one a step and stops
// at F / 2 runs for half a second.
constexpr double F = eng::frame_rate;

constexpr double base_reward = 500;  // toman of vouchers
// Both bases go through sc_do_apply_levelup with the player's levelup_mission before they are
// shown or paid.
constexpr double base_xp = 100;

// The panel entity is the claim button, 100 px below the centre; its board is drawn 100 px above it.
constexpr double panel_x = W / 2, panel_y = H / 2 + 100;
constexpr double board_dy = -100;
// The board's centre works out at panel_y - 100 = H / 2, so this is 180 px right of it and 100 px
// above it.
constexpr double close_x = W / 2 + 180, close_y = H / 2 - 100;
// From the board's centre.
constexpr double text_dy = -75, reward_dy = -40, time_dy = 60;
// bar_dx is the bar's left edge: it runs from -104 to 96 about the board's centre, which puts its
// middle, where the progress is printed, at -4.
constexpr double bar_dx = -104, bar_w = 200, bar_h = 26;
// The size of the bar pictures themselves; on_draw scales them to bar_w by bar_h, here 200 / 300
// across and 1 down.
constexpr double bar_art_w = 300, bar_art_h = 26;

// A lower depth draws in front, so the close button lies over the panel.
constexpr double depth_panel = -1010, depth_close = -1011;
// Colours hold red in the lowest byte: this one is red 0x10, green 0x24, blue 0x3a.
constexpr int colour_text = 0x3a2410;
// The done line's green, dark enough to stand 4.5:1 against its white outline on the white board.
constexpr int colour_done = 0x247818;
constexpr int colour_red = 0x2020d8;

constexpr double menu_mission_x = 60, menu_mission_y = 250;

std::string number(double v) { return sc_number_text(v); }

// The mission panel: the entity itself is the claim button, shown while the mission was done when the
// panel opened.
struct mission : button {
    // Taken from the player state by rebuild(), not read live, so progress made while the panel is
    // open shows up at the next rebuild().
    double kind = 0, progress = 0, target = 0, reward = 0, experience = 0;
    // 1 gives the done line and a claim button that answers hits, 0 gives the bar and the
    // countdown.
    double done = 0;
    std::string text, progress_text, reward_text, time_text, caption_text, done_text;  // shaped
    // Step counters of the three opening animations; each stops at the length of its animation,
    // and the value below then keeps its last result.
    double board_t = 0, text_t = 0, button_t = 0;
    double board_scale = 0.1, text_alpha = 0, button_scale = 0;
    // Steps since the countdown text was last made.
    double time_count = 0;

    void on_create() override {
        button::on_create();
        depth = depth_panel;
        caption_text = sc_persian("دریافت جایزه");
        done_text = sc_persian("ماموریت انجام شد");
        rebuild();
        // Needs rebuild() first, which fills in the progress and target compared here.
        done = sc_ge(progress, target) ? 1 : 0;
        // Without this the countdown would stay blank for the first F steps, until on_button_step
        // makes it anew.
        if (done == 0) time_text = sc_persian(mission_time_text(player().mission_time));
        hit_w = 160;
        hit_h = 60;
        expose("kind", &kind);
        expose("progress", &progress);
        expose("target", &target);
        expose("reward", &reward);
        expose("experience", &experience);
        expose("done", &done);
        expose("text", &text);
        expose("progress_text", &progress_text);
        expose("reward_text", &reward_text);
        expose("time_text", &time_text);
    }

    // Everything the panel says about the mission, from the player state as it is now; the done state
    // stays as it was when the panel opened.
    void rebuild() {
        const player_state& p = player();
        kind = p.mission_index;
        target = p.mission_target;
        progress = mission_progress();
        reward = mission_reward();
        experience = mission_reward_xp();
        // The text helpers return unshaped text. It is shaped here once and stored, so on_draw can
        // print it without doing that work each frame.
        text = sc_persian(mission_text(kind, target));
        progress_text = sc_persian(sc_triple(progress) + " / " + sc_triple(target));
        reward_text = sc_persian("جایزه " + sc_triple(reward) + " تومان بن خرید و " + sc_triple(experience) +
                                 " تجربه");
    }

    // An unfinished mission draws no claim button, so the place where it would be must not take a
    // click either.
    bool hit(double px, double py) const override { return done == 1 && button::hit(px, py); }

    void on_button_step() override {
        // The counter is raised before it is used, so the first step evaluates at 1 and the last
        // at the full length, where the scale comes to 0.1 + 0.9 = 1.
        if (board_t < F / 2) board_scale = 0.1 + eng::ease_out_back(++board_t, 0, 0.9, F / 2);
        // This easing dips below 0 at its start; on_draw clamps it before using it as an alpha.
        if (text_t < F / 2) text_alpha = eng::ease_in_back(++text_t, 0, 1, F / 2);
        if (button_t < F) button_scale = eng::ease_in_out_elastic(++button_t, 0, 1, F);
        // The count rises only for an unfinished mission; once F steps have passed the time left
        // is read again from the player state.
        if (done == 0 && ++time_count >= F) {
            time_count = 0;
            time_text = sc_persian(mission_time_text(player().mission_time));
        }
    }

    void on_click() override {
        // The claim tests the player state again instead of trusting done, because rebuild() may
        // have brought in another mission since the panel opened. If that one is unfinished the
        // click does nothing; after a payment the scene is restarted.
        if (sc_do_mission_claim()) eng::world().restart_scene();
    }

    void on_draw() override {
        // The entity stands at the claim button, so everything on the board is placed from this
        // centre instead.
        const double cx = x, cy = y + board_dy;
        const double a = std::clamp(text_alpha, 0.0, 1.0);
        eng::draw_sprite("spr_mission_board", 0, cx, cy, board_scale, board_scale, 0, 0xffffff,
                         std::clamp(board_scale, 0.0, 1.0));
        sc_font(8, 1, 1);
        sc_print(cx, cy + text_dy, text, colour_text, false, 0, 1, 0, a);
        sc_font(4, 1, 1);
        sc_print(cx, cy + reward_dy, reward_text, colour_text, false, 0, 1, 0, a);
        if (done == 1) {
            sc_font(9, 1, 1);
            sc_print(cx, cy + 10, done_text, colour_done, true, 0xffffff, 1, 0, a);
            // The elastic easing swings below 0 and above 1: the scale is kept from going
            // negative, and the alpha is held between 0 and 1.
            const double s = std::max(0.0, button_scale) * xscale / transient().button_size_reduce;
            const double ba = std::clamp(button_scale, 0.0, 1.0);
            eng::draw_sprite("spr_button_green", 0, x, y, s, s, 0, 0xffffff, ba);
            sc_font(8, 1, 1);
            sc_print(x, y - 3, caption_text, 0xffffff, true, 0x000000, std::max(0.0, button_scale) * xscale, 0,
                     ba);
            // A done mission shows neither the bar nor the time left.
            return;
        }
        const double sx = bar_w / bar_art_w;
        eng::draw_sprite("spr_bar_empty", 0, cx + bar_dx, cy, sx, bar_h / bar_art_h, 0, 0xffffff, a);
        // A target of 0 counts as empty, which avoids the division. Progress 3 of 12 gives 0.25:
        // 75 px cut from the 300 px picture, 50 px wide on the screen. Progress beyond the target
        // stays at a full bar.
        const double fill = target > 0 ? std::clamp(progress / target, 0.0, 1.0) : 0.0;
        if (fill > 0)
            eng::draw_sprite_part("spr_bar_full", 0, 0, 0, bar_art_w * fill, bar_art_h, cx + bar_dx, cy - bar_h / 2,
                                  sx, bar_h / bar_art_h, 0xffffff, a);
        sc_font(4, 1, 1);
        sc_print(cx + bar_dx + bar_w / 2, cy, progress_text, 0xffffff, true, 0x000000, 1, 0, a);
        sc_font(5, 1, 1);
        sc_print(cx, cy + time_dy, time_text, colour_red, true, 0xffffff, 1, 0, a);
    }
};

struct menu_mission;

// The close button at the panel's top right; it pops in over F/1.5 frames.
struct menu_mission_close : button {
    double pop_t = 0, pop = 0;

    void on_create() override {
        button::on_create();
        depth = depth_close;
        sprite = "spr_button_close";
        // The easing's value at time 0, so that a draw before the first step already has the
        // starting size.
        pop = eng::ease_in_back(0, 0, 1, F / 1.5);
    }
    void on_button_step() override {
        if (pop_t < F / 1.5) pop = eng::ease_in_back(++pop_t, 0, 1, F / 1.5);
    }
    // Defined after menu_mission, whose members it needs and which is only declared at this point.
    void on_click() override;
    void on_draw() override {
        // The easing starts with a dip below 0, which would otherwise give a negative scale.
        const double s = std::max(0.0, pop) * xscale / transient().button_size_reduce;
        eng::draw_sprite(sprite, 0, x, y, s, s, 0, 0xffffff, std::clamp(pop, 0.0, 1.0));
    }
};

// The home page's mission button: opens the panel as a modal popup over the captured menu.
struct menu_mission : menu_page_button {
    // Clicks only set this to requested or closing; on_button_step does the opening and closing on
    // its next run.
    popup_state_field open;  // the mission panel
    news_badge badge;
    menu_popup popup;

    void on_create() override {
        button::on_create();
        const player_state& p = player();
        // Leaves before the sprite, badge and exposed fields are set up, as the button is on its
        // way out.
        if (player_tutorial() < tutorial_step::done) {
            destroy();
            return;
        }
        depth = 400;
        sprite = "spr_menu_mission";
        // Lit for a mission waiting to be claimed and for one not yet looked at; on_page_click
        // clears the second mark.
        badge.on = sc_ge(mission_progress(), p.mission_target) || p.mission_new == 1;
        expose("open", &open.number);
        expose("badge", &badge.on);
    }
    bool hit(double px, double py) const override { return open == popup_state::closed && button::hit(px, py); }
    void on_page_click() override {
        if (open != popup_state::closed) return;
        open = popup_state::requested;
        player().mission_new = 0;
        // The badge goes out even if the mission is done; an unclaimed one lights it again when
        // the button is next created.
        badge.on = false;
    }
    void on_button_step() override {
        menu_page_button::on_button_step();
        badge.step();
        if (open == popup_state::requested) {
            popup.open(*this, open, false, [](menu_popup& pp) {
                pp.add<mission>(panel_x, panel_y);
                pp.add<menu_mission_close>(close_x, close_y);
            });
            // A mission replaced while the panel is open is shown at once.
            world_mission_panel_hook() = [] {
                // The panel is looked up at the time of the call, so the hook holds no pointer
                // that could outlive it.
                if (auto* m = eng::world().first<mission>()) m->rebuild();
            };
        } else if (open == popup_state::closing) {
            popup.close(open);
            // With the panel closed there is nothing left to rebuild.
            world_mission_panel_hook() = nullptr;
        }
    }
    void on_draw() override {
        // While the popup is up, the captured menu under a dark veil stands in for the button; the
        // panel and its close button draw themselves over it.
        if (open != popup_state::closed) {
            eng::draw_image(popup.image, 0, 0);
            eng::draw_rectangle(0, 0, W, H, 0x000000, 0.8);
            return;
        }
        if (!menu_page_drawn(*this)) return;
        button::on_draw();
        if (c <= 0) badge.draw(x, y);
    }
    void on_destroy() override {
        // The captured picture belongs to this button and may still be held if the scene goes
        // while the panel is open, as it does after a claim.
        if (popup.image) eng::image_release(popup.image);
        popup.image = 0;
        if (open != popup_state::closed) world_mission_panel_hook() = nullptr;
    }
};

void menu_mission_close::on_click() {
    // Only marks the popup as closing; menu_mission, which owns it, takes it down in its own step.
    if (auto* m = eng::world().first<menu_mission>()) m->open = popup_state::closing;
}

}  // namespace

std::string mission_text(double kind, double target) {
    const std::string n = number(target);
    // The offer mission ignores the target, and an unknown kind gives an empty text.
    switch (sc_int(kind)) {
        case mission_reach_level: return "رسیدن به سطح " + n;
        case mission_buy_coins: return "خرید " + sc_triple(target) + " سکه از فروشگاه";
        case mission_buy_offer: return "خرید یک بسته پیشنهاد ویژه";
        case mission_buy_mines: return "خرید " + n + " معدن جدید";
        case mission_take_gold: return "برداشت " + n + " طلا از انبار معدن";
        case mission_pickaxe: return n + " بار کلنگ زدن در بخش کار";
        case mission_watch_videos: return "تماشای " + n + " ویدیوی تبلیغاتی";
        case mission_destroy_obstacles: return "نابود کردن " + n + " مانع";
        case mission_punch: return n + " بار مشت زدن";
        case mission_kick: return n + " بار لگد زدن";
        case mission_head_butt: return n + " بار کله زدن";
        default: return "";
    }
}

double mission_progress() {
    const player_state& p = player();
    // A level mission is measured by the level itself, not by levels gained since it was given: at
    // level 12 with target 13 this returns 12.
    return sc_eq(p.mission_index, mission_reach_level) ? p.xp_level : p.mission_value;
}

double mission_reward() { return sc_do_apply_levelup(base_reward, player().levelup_mission); }

double mission_reward_xp() { return sc_do_apply_levelup(base_xp, player().levelup_mission); }

std::string mission_time_text(double seconds) {
    // Part seconds are dropped and negative time counts as 0. 3725.9 becomes 3725: 1 hour, 2
    // minutes and 5 seconds. At 0 all three parts are skipped and the text is empty.
    const double s = std::max(0.0, std::floor(seconds));
    const double hours = std::floor(s / 3600);
    const double minutes = std::floor((s - hours * 3600) / 60);
    const double rest = s - hours * 3600 - minutes * 60;
    std::string out;
    auto part = [&out](double v, const char* unit) {
        if (v == 0) return;
        // The joining word goes in only when a part is already there, so 3605 gives hours and
        // seconds with a single joint.
        if (!out.empty()) out += " و ";
        out += number(v) + unit;
    };
    part(hours, " ساعت");
    part(minutes, " دقیقه");
    part(rest, " ثانیه");
    return out;
}

bool sc_do_mission_claim() {
    player_state& p = player();
    if (!sc_ge(mission_progress(), p.mission_target)) return false;
    // Both amounts are fixed before anything changes, so what is paid and what the message says
    // are the same.
    const double r = mission_reward();
    const double x = mission_reward_xp();
    // The two fields move by the same amount in opposite directions, which leaves their sum as it
    // was.
    p.iap_reward += r;
    p.iap_value -= r;
    sc_do_add_xp(x);
    p.stats_completed_missions += 1;
    // Comes after the payment, since the reward was for the old mission, and before the save, so
    // that one save holds both the payment and the mission's replacement.
    sc_do_mission_update();
    sc_save();
    sc_sound_gift();
    transient().message = sc_triple(r) + " تومان بن خرید دریافت کردید";
    transient().message2 = "و " + sc_triple(x) + " تجربه اضافه شد";
    return true;
}

void menu_mission_create(eng::game& g) { g.create<menu_mission>(menu_mission_x, menu_mission_y); }
