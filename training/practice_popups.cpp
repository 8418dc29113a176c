// The popups of the practice page: the upgrade of a full blow with its three attribute choosers, the
// refill of a blow's bar for gems, and the target popup where targets are browsed, bought and chosen.
#include <algorithm>

#include "core/blows.h"
#include "core/compare.h"
#include "core/player.h"
#include "core/save.h"
#include "core/transient.h"
#include "engine/easing.h"
#include "engine/gfx.h"
#include "text/helpers.h"
#include "text/persian.h"
#include "training/practice.h"
#include "ui/caption.h"
#include "ui/sound_cues.h"

namespace {

// practice_controller owns the three popups: a request sets one of its state fields, on_step hands
// that popup to menu_popup_step with a function that adds the controls, and on_draw paints the
// board and texts. The controls are entities of their own that reach the controller through
// host(), read the choice and price there and write the next state back. A purchase changes the
// player state, saves and restarts the scene, because the page's texts, prices and pictures are
// made at creation. The refill alone just closes, as the bar is drawn from live progress.
constexpr double F = eng::frame_rate;
constexpr double cx = eng::screen_w / 2.0, cy = eng::screen_h / 2.0;
constexpr double control_depth = -1010;  // above the host, which draws the popup itself
constexpr double chooser_dx = 150, chooser_dy = -100;
constexpr double thumb_scale = 1.5;  // the 80 px thumbnail on the target board
constexpr int cage_text_colour = 1 + 67 * 256 + 99 * 65536;

// Both tables follow the attribute number t, the same number that attribute(t), upgrade_cost and
// the chooser's sprite frame use.
const char* const chooser_captions[3] = {"قدرت ضربه", "میزان استقامت", "بازیابی انرژی"};
const char* const headline_heads[3] = {"ارتقاء قدرت ", "ارتقاء استقامت ", "ارتقاء بازیابی انرژی "};

const char* const no_gold = "متاسفانه طلای کافی نداری";
const char* const no_gems = "متاسفانه الماس کافی نداری";

// Null when the scene holds no controller; the controls test for that before they use it.
practice_controller* host() { return eng::world().first<practice_controller>(); }

// Turns a missing choice of −1 into 0, so upgrade_type must be compared with −1 before it comes
// here.
int clamp3(double v) { return std::clamp(sc_int(v), 0, 2); }

// The screen under the popup, the veil and the board grown to its scale.
void draw_backdrop(const menu_popup& popup, const char* board) {
    // The order matters: captured screen, dark veil, then the board, each covering the last. Only
    // the board's opacity is clamped; its scale is used as it comes.
    eng::draw_image(popup.image, 0, 0);
    eng::draw_rectangle(0, 0, eng::screen_w, eng::screen_h, 0x000000, 0.8);
    eng::draw_sprite(board, 0, cx, cy, popup.board_scale, popup.board_scale, 0, 0xffffff,
                     std::clamp(popup.board_scale, 0.0, 1.0));
}

// A text of the popup in the message colours at the text's fade.
void print_message(double y, const std::string& shaped, int font, double alpha) {
    const transient_state& t = transient();
    sc_font(font, 1, 1);
    sc_print(cx, y, shaped, sc_int(t.message_color), t.message_outline != 0,
             sc_int(t.message_outline_color), 1, 0, alpha);
}

// One attribute of the blow to upgrade: grows in, then the chosen one stands out.
struct practice_upgrade_type : touch_control<eng::entity> {
    double t = 0;
    std::string caption, level_draw;  // shaped
    double cost = 0;
    // Press mark: 1 while held, then down by 0.5 a step to 0. A release chooses only while it is
    // above 0.
    double c = 0;
    double ease_timer = 0;

    void on_create() override {
        depth = control_depth;
        sprite = "spr_practice_upgrade_type";
        frame_speed = 0;
        xscale = yscale = alpha = 0;
        expose("t", &t);
        expose("c", &c);
        expose("cost", &cost);
        expose("caption", &caption);
        expose("level_draw", &level_draw);
    }
    bool chosen() const {
        const practice_controller* h = host();
        // upgrade_type is −1 when the popup opens, so no chooser stands out until one is released.
        return h && h->upgrade_type == t;
    }
    // Size and opacity share one value, which lets on_step read alpha as the current size.
    void set_size(double s) { xscale = yscale = alpha = s; }
    void on_step() override {
        // For the first F steps the tile grows from nothing. The target size is read afresh each
        // step, so a tile chosen meanwhile heads for 1 and the others for 0.75. The return keeps
        // the press mark from running down during this time.
        if (ease_timer < F) {
            ease_timer += 1;
            set_size(eng::ease_out_bounce(ease_timer, 0, chosen() ? 1 : 0.75, F));
            return;
        }
        if (c > 0) {
            c = std::max(0.0, c - 0.5);
        } else if (chosen()) {
            // Moves a twentieth a step, so 0.75 to 1 takes five steps; min and max stop it exactly
            // on the end value.
            if (sc_lt(alpha, 1)) set_size(std::min(1.0, alpha + 0.05));
        } else if (sc_gt(alpha, 0.75)) {
            set_size(std::max(0.75, alpha - 0.05));
        }
    }
    void on_press() override {
        // Keeps the click sound to the start of a press, as the mark is already 1 while the press
        // is held.
        if (c != 1) {
            c = 1;
            sc_sound_click();
        }
    }
    // Renews what on_step takes away. Once the holds stop, the mark runs out in two steps and a
    // later release chooses nothing.
    void on_hold() override { c = 1; }
    void on_release() override {
        if (c > 0)
            if (practice_controller* h = host()) h->upgrade_type = t;
    }
    void on_draw() override {
        const double a = std::clamp(alpha, 0.0, 1.0);
        eng::draw_sprite(sprite, t, x, y, xscale, yscale, 0, 0xffffff, a);
        // The caption keeps inside its tile (124 px at full size, less a margin), never below the floor.
        sc_font(4, 1, 1);
        sc_print(x, y + 44 * yscale, caption, 0xffffff, true, 0x000000, caption_fit_scale(4, caption, 112 * xscale, xscale),
                 0, a);
        sc_font(5, 1, 1);
        sc_print(x, y + 86 * yscale, level_draw, 0x000000, false, 0, xscale, 0, a);
    }
};

// Confirms the upgrade of the chosen attribute, paid in coins.
struct practice_upgrade : menu_yes_button {
    void on_create() override {
        menu_yes_button::on_create();
        depth = control_depth;
        caption = sc_persian("ارتقا");
    }
    void on_click() override {
        practice_controller* h = host();
        if (!h) return;
        // Nothing chosen yet: the popup stays open and no coins are spent. Without this test the
        // clamp below would upgrade attribute 0.
        if (h->upgrade_type == -1) {
            sc_sound_wrong();
            return;
        }
        const int b = clamp3(h->upgrade_index), t = clamp3(h->upgrade_type);
        player_state& p = player();
        // Charges the price worked out when the popup was filled, the same one its text shows.
        if (sc_ge(p.money, h->upgrade_cost[t])) {
            p.money -= h->upgrade_cost[t];
            player_blow(b).attribute(t) += 1;
            // The bar starts empty at a higher level, which also makes it longer: from level 4 to
            // 5 the full mark moves from 2 to 2.5 units.
            player_blow(b).progress = 0;
            player_blow(b).level += 1;
            sc_save();
            sc_sound_upgrade();
        } else {
            transient().message = no_gold;
            sc_sound_wrong();
        }
        // Also reached when the coins fall short, so the popup ends with the scene either way.
        // After an upgrade the rebuild renews the level on the button and the headlines.
        eng::world().restart_scene();
    }
};

struct practice_cancel : menu_no_button {
    void on_create() override {
        menu_no_button::on_create();
        depth = control_depth;
        caption = sc_persian("لغو");
    }
    void on_click() override {
        // Only asks for closing; menu_popup_step does the rest on the host's next steps.
        if (practice_controller* h = host()) h->upgrade = popup_state::closing;
    }
};

// Pays the refill in gems; the bar shows full at once, without a rebuild.
struct practice_full_yes : menu_yes_button {
    void on_create() override {
        menu_yes_button::on_create();
        depth = control_depth;
    }
    void on_click() override {
        practice_controller* h = host();
        if (!h) return;
        player_state& p = player();
        if (sc_ge(p.gem, h->full_cost)) {
            const int b = clamp3(h->full_index);
            p.gem -= h->full_cost;
            // Exactly the mark practice_bar_full tests, so the next tap on this blow asks for the
            // upgrade.
            player_blow(b).progress = player_blow(b).level / 2;
            sc_save();
            // No restart is needed, since the blow button reads progress on every draw. The
            // failing branch below does restart, after leaving its message.
            h->full = popup_state::closing;
            sc_sound_buy();
        } else {
            transient().message = no_gems;
            sc_sound_wrong();
            eng::world().restart_scene();
        }
    }
};

struct practice_full_no : menu_no_button {
    void on_create() override {
        menu_no_button::on_create();
        depth = control_depth;
    }
    void on_click() override {
        if (practice_controller* h = host()) h->full = popup_state::closing;
    }
};

// A control of the target popup: it grows in like a question button.
struct practice_cage_control : button {
    double grow_timer = 0;

    void on_create() override {
        button::on_create();
        depth = control_depth;
        frame_speed = 0;
        // Starts at nothing and is grown by on_button_step, so a control that overrides that
        // method must call this one too or it stays invisible.
        xscale = yscale = alpha = 0;
    }
    void on_button_step() override {
        sc_effect_button_pop_in(*this, grow_timer);
    }
    // A hidden arrow takes no presses.
    bool hit(double px, double py) const override { return visible && button::hit(px, py); }
};

// Buys the next target (frame 0) or shows an owned one (frame 1).
struct practice_cage_button : practice_cage_control {
    void on_create() override {
        practice_cage_control::on_create();
        sprite = "spr_practice_cage_button";
        // The popup opens on the target in use, which is owned, so the button first offers to
        // select.
        show(1);
    }
    void show(int f) {
        // Picture and caption change together; cage_browsed calls this after each move of the
        // arrows.
        frame = f;
        caption = sc_persian(f == 0 ? "خرید" : "انتخاب");
    }
    void on_click() override {
        practice_controller* h = host();
        if (!h) return;
        player_state& p = player();
        // The arrows stop at cage_level + 1, so a target above the level is the next one for sale,
        // the one cage_cost belongs to.
        if (h->cage_index > p.cage_level) {
            if (sc_ge(p.gem, h->cage_cost)) {
                p.gem -= h->cage_cost;
                p.cage_level += 1;
                // The new target is put into use at once, without a second visit to select it.
                p.cage_index = h->cage_index;
                sc_save();
                sc_sound_buy();
            } else {
                transient().message = no_gems;
                sc_sound_wrong();
            }
        } else {
            p.cage_index = h->cage_index;
            sc_save();
            sc_sound_notification();
        }
        // Bought, selected or refused, the scene is rebuilt: the target on the page takes its
        // picture at creation, and the next price is worked out there.
        eng::world().restart_scene();
    }
};

struct practice_cage_close : practice_cage_control {
    void on_create() override {
        practice_cage_control::on_create();
        sprite = "spr_button_close";
    }
    void on_click() override {
        if (practice_controller* h = host()) h->cage = popup_state::closing;
    }
};

// The browsing arrows: one target back, or one on up to the next one for sale.
bool can_go_left(double at) { return at > 0; }
// With level 2 owned the arrows reach targets 0 to 3; with level 5 or 6 they stop at 6, the last
// target.
bool can_go_right(double at) { return at < player().cage_level + 1 && at < 6; }

struct practice_cage_left : practice_cage_control {
    void on_create() override {
        practice_cage_control::on_create();
        sprite = "spr_button_arrow";
        frame = 0;
    }
    void on_button_step() override {
        practice_cage_control::on_button_step();
        const practice_controller* h = host();
        // Worked out again each step, because the other arrow may have moved the index.
        visible = h && can_go_left(h->cage_index);
    }
    void on_click() override {
        practice_controller* h = host();
        // Tested again at the click, since visible dates from the last step and the index may have
        // changed after it.
        if (!h || !can_go_left(h->cage_index)) return;
        h->cage_index -= 1;
        h->cage_browsed();
    }
};

struct practice_cage_right : practice_cage_control {
    void on_create() override {
        practice_cage_control::on_create();
        sprite = "spr_button_arrow";
        frame = 1;
    }
    void on_button_step() override {
        practice_cage_control::on_button_step();
        const practice_controller* h = host();
        visible = h && can_go_right(h->cage_index);
    }
    void on_click() override {
        practice_controller* h = host();
        if (!h || !can_go_right(h->cage_index)) return;
        h->cage_index += 1;
        h->cage_browsed();
    }
};

}  // namespace

void practice_controller::on_create() {
    depth = -1000;
    const player_state& p = player();
    for (int b = 0; b < 3; ++b)
        for (int t = 0; t < 3; ++t)
            text[b][t] = sc_persian(std::string(headline_heads[t]) + practice_blow_name(b) + " به سطح " +
                                    sc_number_text(player_blow(b).attribute(t) + 1));
    select_text = sc_persian("یکی از گزینه های بالا رو انتخاب کن");
    // Priced for the one target after the highest owned, whichever target is being looked at.
    cage_cost = practice_cage_price(p.cage_level);
    cage_text = sc_persian("قیمت:ِ " + sc_triple(cage_cost) + " الماس");
    cage_index = p.cage_index;

    expose("upgrade", &upgrade.number);
    expose("upgrade_index", &upgrade_index);
    expose("upgrade_type", &upgrade_type);
    for (int t = 0; t < 3; ++t) {
        expose("upgrade_cost_" + std::to_string(t), &upgrade_cost[t]);
        expose("upgrade_text_" + std::to_string(t), &upgrade_text[t]);
    }
    expose("select_text", &select_text);
    expose("full", &full.number);
    expose("full_index", &full_index);
    expose("full_cost", &full_cost);
    expose("full_text", &full_text);
    expose("cage", &cage.number);
    expose("cage_index", &cage_index);
    expose("cage_cost", &cage_cost);
    expose("cage_text", &cage_text);
}

void practice_controller::on_step() {
    // While one popup is not closed the ones after it get no step, so a request for them waits in
    // its state field.
    if (upgrade != popup_state::closed) {
        menu_popup_step(upgrade_popup, upgrade, *this, true, [this](menu_popup& popup) {
            const int b = clamp3(upgrade_index);
            for (int t = 0; t < 3; ++t) {
                const double a = player_blow(b).attribute(t);
                // Prices are taken from the attribute levels at the time the popup is filled:
                // levels 0, 1 and 2 cost 500, 1125 and 2000 coins.
                upgrade_cost[t] = practice_upgrade_price(a);
                upgrade_text[t] =
                    sc_persian("هزینه ارتقا:ِ " + sc_triple(upgrade_cost[t]) + " " + transient().money_unit);
                // The three choosers stand at cx − 150, cx and cx + 150.
                auto* chooser = popup.add<practice_upgrade_type>(cx + (t - 1) * chooser_dx, cy + chooser_dy);
                chooser->t = t;
                chooser->caption = sc_persian(chooser_captions[t]);
                chooser->cost = upgrade_cost[t];
                chooser->level_draw = sc_persian("سطح " + sc_number_text(a));
            }
            menu_question_buttons<practice_upgrade, practice_cancel>(popup);
            // Forgets the choice of an earlier opening, so the player has to choose again before
            // the upgrade button pays.
            upgrade_type = -1;
        });
    } else if (full != popup_state::closed) {
        menu_popup_step(full_popup, full, *this, true, menu_question_buttons<practice_full_yes, practice_full_no>);
    } else if (cage != popup_state::closed) {
        menu_popup_step(cage_popup, cage, *this, false, [this](menu_popup& popup) {
            // Starts from the target in use and drops whatever was being browsed when the popup
            // last closed.
            cage_index = player().cage_index;
            popup.add<practice_cage_button>(cx, cy + 120);
            popup.add<practice_cage_close>(cx + 205, cy - 120);
            popup.add<practice_cage_left>(cx - 200, cy);
            popup.add<practice_cage_right>(cx + 200, cy);
        });
    }
}

void practice_controller::on_destroy() {
    for (menu_popup* popup : {&upgrade_popup, &full_popup, &cage_popup}) {
        eng::image_release(popup->image);
        // The id is cleared along with the release, so the popup keeps no handle to a picture that
        // is gone.
        popup->image = 0;
    }
}

void practice_controller::cage_browsed() {
    // Only the target just above the highest owned is for sale; at level 2, target 3 shows buy and
    // 0 to 2 show select.
    const bool for_sale = cage_index == player().cage_level + 1;
    for (auto* b : eng::world().each<practice_cage_button>()) b->show(for_sale ? 0 : 1);
}

void practice_controller::on_draw() {
    if (upgrade == popup_state::shown) {
        draw_backdrop(upgrade_popup, "spr_board");
        const double a = upgrade_popup.text_alpha;
        // Until an attribute is chosen the hint stands where the headline and price will be; past
        // this test the type is a valid index.
        if (upgrade_type == -1) {
            print_message(cy + 45, select_text, 8, a);
        } else {
            const int b = clamp3(upgrade_index), t = clamp3(upgrade_type);
            print_message(cy + 35, text[b][t], 8, a);
            print_message(cy + 80, upgrade_text[t], 7, a);
        }
    } else if (full == popup_state::shown) {
        full_popup.draw_question(full_text);
    } else if (cage == popup_state::shown) {
        draw_backdrop(cage_popup, "spr_practice_target_board");
        // One value drives both growth and fade: at 0.5 the thumbnail is drawn at 0.75 and half
        // opaque. Only the opacity is clamped to 0 to 1.
        const double s = cage_popup.text_alpha;
        const double a = std::clamp(s, 0.0, 1.0);
        eng::draw_sprite("spr_practice_target_thumb", cage_index, cx, cy - 62, thumb_scale * s, thumb_scale * s, 0,
                         0xffffff, a);
        // The same test as in cage_browsed, so lock and price appear together with the buy button.
        if (cage_index == player().cage_level + 1) {
            eng::draw_sprite("spr_lock", 0, cx, cy + 14, s, s, 0, 0xffffff, a);
            sc_font(8, 1, 1);
            sc_print(cx, cy + 76, cage_text, cage_text_colour, false, 0, 1, 0, a);
        }
    }
}
