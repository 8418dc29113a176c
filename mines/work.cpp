// The work page: every tap makes the fighter strike the work mine for gold (or now and then a gem), a
// spider may bring a bonus once per game start, and a worked-out mine is bought again with gems.
#include <algorithm>
#include <cmath>

#include "core/compare.h"
#include "core/named_state.h"
#include "ui/global.h"
#include "core/mission_draw.h"
#include "core/player.h"
#include "core/save.h"
#include "core/transient.h"
#include "core/tutorial.h"
#include "core/world.h"
#include "engine/audio.h"
#include "engine/easing.h"
#include "engine/gfx.h"
#include "engine/random.h"
#include "mines/amount.h"
#include "mines/mines.h"
#include "progression/levelup.h"
#include "text/helpers.h"
#include "text/persian.h"
#include "ui/footer.h"
#include "ui/header.h"
#include "ui/page.h"
#include "ui/sound_cues.h"

namespace {

constexpr double W = eng::screen_w;
constexpr double F = eng::frame_rate;
constexpr double page_x = (page_work - 2) * W;

// Layout in page pixels: the fighter's feet, and the work mine up and to the right of him.
constexpr double fighter_x = 250, fighter_y = 372;
constexpr double mine_dx = 190, mine_dy = -8;
constexpr double efficiency_x = 690, efficiency_y = 105;
// Touches released on the footer strip never dig.
constexpr double dig_line = 400;

const char* const message_no_gems = "متاسفانه الماس کافی نداری";


bool mine_exhausted() {
    const player_state& p = player();
    return !sc_lt(p.work_mine_collected, p.work_mine_value);
}

struct work_bg : menu_page_entity {
    void on_create() override {
        sprite = "spr_work_bg";
        depth = 1000;
    }
};

// The floating amount of one tap: quicker than the office's.
struct work_effect : eng::entity {
    std::string text;  // shaped
    double phase = 0, timer = 0, rise = 0;

    void on_create() override {
        depth = -950;
        sprite = "spr_work_effect";
        alpha = 0;
        expose("text", &text);
        expose("phase", &phase);
    }
    // While rising the timer moves twice a frame: once for the height, once for the opacity.
    void on_step() override {
        if (phase == 0) {
            if (timer < F / 2) {
                timer += 1;
                rise = eng::ease_out_circ(timer, 0, 80, F / 2);
                timer += 1;
                alpha = eng::ease_out_circ(timer, 0, 1, F / 2);
            }
            if (timer >= F / 2) {
                phase = 1;
                timer = 0;
            }
        } else if (timer < F / 4) {
            timer += 1;
            alpha = 1 - eng::ease_out_expo(timer, 0, 1, F / 4);
        } else {
            destroy();
        }
    }
    void on_draw() override { sc_draw_floating_amount(*this, text, rise); }
};

// The fighter at the rock face: he stands, digs while taps come, and stands tired at energy 1 or below.
struct work_character : menu_page_entity {
    enum class state_name : int { standing = 0, digging = 1, tired = 2 };
    named_state<state_name> state = state_name::standing;
    double hit = 0;         // frames of digging still owed to the last tap
    double mine_index = 0;  // the rock face's frame, fixed when the page is built
    double G = 0;           // gold per paying tap

    void on_create() override {
        depth = 500;
        const player_state& p = player();
        const double last = eng::sprite_frames("spr_work_mine") - 1;
        const double left = sc_gt(p.work_mine_value, 0)
                                ? (p.work_mine_value - p.work_mine_collected) / p.work_mine_value
                                : 0;
        mine_index = std::clamp(sc_floor(left * last), 0.0, last);
        G = sc_do_apply_levelup(p.character_mine, p.levelup_work_efficiency);
        show("spr_fighter_pick_stand");
        expose("state", &state.number);
        expose("hit", &hit);
        expose("mine_index", &mine_index);
        expose("G", &G);
    }

    void show(const char* picture) {
        sprite = picture;
        frame = 0;
        frame_speed = 0.5;
    }

    void on_step() override {
        sc_do_translate_menu(*this);
        const player_state& p = player();
        if (state == state_name::standing) {
            if (sc_le(p.energy, 1)) {
                state = state_name::tired;
                show("spr_fighter_pick_tired");
            }
        } else if (state == state_name::digging) {
            if (frame >= eng::sprite_frames(sprite) - frame_speed) {
                sc_sound_mine();
                if (hit <= 0) {
                    show("spr_fighter_pick_stand");
                    state = state_name::standing;
                }
            } else if (hit > 0) {
                hit -= 1;
            }
        } else if (state == state_name::tired && sc_gt(p.energy, 1)) {
            state = state_name::standing;
            show("spr_fighter_pick_stand");
        }
        if (p.sound == 1 && menu_on_screen(*this)) {
            const bool breathing = eng::audio().is_playing("sound_breath");
            const bool tired = sprite == "spr_fighter_pick_tired";
            if (tired && !breathing) eng::audio().play("sound_breath", false);
            else if (!tired && breathing) eng::audio().stop("sound_breath");
        }
    }

    // Any release above the footer strip is a stroke, while the page rests and the mine has gold.
    void on_global_release() override {
        player_state& p = player();
        if (!menu_on_screen(*this)) return;
        if (eng::world().input().y >= dig_line) return;
        if (mine_exhausted()) return;
        if (!menu_at_rest(*this, page_work)) return;
        if (!(player_tutorial() > tutorial_step::punch_full)) return;
        if (!sc_gt(p.energy, 0)) {
            sc_sound_wrong();
            return;
        }
        sc_do_add_xp(0.05);
        sc_do_energy(0.1);
        if (state != state_name::digging) {
            state = state_name::digging;
            show("spr_fighter_pick_dig");
        }
        hit = F / 4;
        const double fx = x + mine_dx - 40, fy = y - 200;
        if (eng::random_whole(1, 100) == 1) {
            p.gem += 1;
            eng::world().create<ui_gem_effect>(fx, fy);
        } else {
            p.money += G;
            p.work_mine_collected += G;
            p.stats_work += G;
            auto* e = eng::world().create<work_effect>(fx, fy);
            e->text = sc_persian(sc_triple(std::floor(G)));
        }
        sc_do_mission_add(mission_pickaxe);
    }

    void on_draw() override {
        if (!menu_page_drawn(*this)) return;
        if (!mine_exhausted()) eng::draw_sprite("spr_work_mine", mine_index, x + mine_dx, y + mine_dy);
        if (player_tutorial() > tutorial_step::punch_full) eng::draw_sprite(sprite, frame, x, y);
        if (player_tutorial() == tutorial_step::gold_dug && footer_shows(page_work)) {
            const global* g = eng::world().first<global>();
            // The hand's two frames follow the arrow's bob: away, back.
            const double bob = g ? g->tutorial_arrow_state.number : 0;
            eng::draw_sprite("spr_tutorial_hand", bob, x + mine_dx - 20, y - 110, 0.5, 0.5);
        }
    }
};

// The box with the pickaxe's yield; a release at rest asks the office for the work-efficiency popup.
struct work_efficiency : menu_page_button {
    void on_create() override {
        button::on_create();
        page = page_work;
        if (sc_lt(player().xp_level, 3)) return destroy();
        depth = 400;
        sprite = "spr_work_efficiency";
        caption_font = 4;
        caption = sc_persian("سطح " + sc_number_text(player().character_mine));
    }
    void on_page_click() override {
        if (auto* c = eng::world().first<finance_controller>()) c->character_mine = popup_state::requested;
    }
};

// A spider that waits unseen, then comes down its thread with gold for a moment and climbs away.
struct work_spider : touch_control<menu_page_entity> {
    double t = 0;     // frames waited on screen
    double time = 0;  // frames to wait
    double gold = 0;

    void on_create() override {
        // Four times in five there is no spider this time.
        if (eng::random_whole(1, 5) != 1) return destroy();
        depth = 300;
        sprite = "spr_spider_gold";
        frame_speed = 0;
        visible = false;
        t = 0;
        time = F * eng::random_real(60);
        gold = player().character_mine * static_cast<double>(eng::random_whole(10, 100));
        expose("t", &t);
        expose("time", &time);
        expose("gold", &gold);
    }
    void on_step() override {
        sc_do_translate_menu(*this);
        if (frame_speed == 0) {
            if (!menu_on_screen(*this)) return;
            t += 1;
            if (t > time) {
                frame_speed = 0.5;
                visible = true;
            }
        } else if (frame >= eng::sprite_frames(sprite) - 1) {
            destroy();
        }
    }
    void on_press() override {
        if (!visible || sprite != "spr_spider_gold") return;
        sprite = "spr_spider";
        player().money += gold;
        const eng::input_state& in = eng::world().input();
        auto* e = eng::world().create<finance_effect>(in.x, in.y - 20);
        e->text = sc_persian(sc_triple(std::floor(gold)));
        transient().spider = 0;
        sc_sound("sound_spider");
    }
    void on_draw() override {
        if (visible && menu_page_drawn(*this)) eng::draw_sprite(sprite, frame, x, y);
    }
};

// Shown when the page is built with a worked-out mine; asks the menu's buy-mine question.
struct work_buy_mine : button {
    void on_create() override {
        button::on_create();
        depth = 400;
        sprite = "spr_work_buy_mine";
        caption_font = 5;
        caption = sc_persian("خرید معدن");
    }
    void on_button_step() override { sc_do_translate_menu(*this); }
    void on_click() override {
        if (!menu_on_screen(*this)) return;
        if (auto* m = eng::world().first<menu_view>()) m->buy_mine = popup_state::requested;
    }
    // The gem on the button's left stays clear of the caption.
    void on_draw() override {
        if (!menu_page_drawn(*this)) return;
        sc_draw_button(*this, "", caption_font);
        sc_font(caption_font, 1, 1);
        sc_print(x + 18 * xscale, y - 3, caption, 0xffffff, true, 0x000000, xscale, 0, alpha);
    }
};

}  // namespace

void work_buy_mine_yes::on_click() {
    player_state& p = player();
    const menu_view* m = eng::world().first<menu_view>();
    const double cost = m ? m->buy_mine_cost : 1000;
    if (sc_ge(p.gem, cost)) {
        p.gem -= cost;
        p.work_mine_collected = 0;
        sc_save();
        sc_sound_buy();
    } else {
        transient().message = message_no_gems;
        sc_sound_wrong();
    }
    eng::world().restart_scene();
}

void work_buy_mine_no::on_click() {
    if (auto* m = eng::world().first<menu_view>()) m->buy_mine = popup_state::closing;
}

void work_build_page(eng::game& g) {
    const player_state& p = player();
    g.create<work_bg>(page_x, 0);
    g.create<work_character>(page_x + fighter_x, fighter_y);
    g.create<work_efficiency>(page_x + efficiency_x, efficiency_y);
    if (transient().spider == 1 && sc_gt(p.xp_level, 2))
        g.create<work_spider>(page_x + 100 + eng::random_real(200), 0);
    if (mine_exhausted()) g.create<work_buy_mine>(page_x + fighter_x + mine_dx, fighter_y - 110);
}
