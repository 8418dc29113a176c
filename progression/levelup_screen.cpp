// The level-up screen: eleven perk boards in two columns on a scroller, each with its info button and,
// below level 10, its upgrade button; and the home page's button that leads here.
#include <algorithm>
#include <vector>

#include "core/compare.h"
#include "core/player.h"
#include "core/transient.h"
#include "core/tutorial.h"
#include "engine/game.h"
#include "engine/gfx.h"
#include "progression/levelup.h"
#include "text/helpers.h"
#include "text/persian.h"
#include "ui/button.h"
#include "ui/footer.h"
#include "ui/page.h"
#include "ui/scroller.h"
#include "ui/sound_cues.h"

namespace {

constexpr double W = eng::screen_w;
constexpr double H = eng::screen_h;

// The perks in screen order; the index is also the frame of the perk's icon.
struct perk {
    double player_state::*level;
    const char* caption;
    const char* line1;
};
const perk perks[levelup_perk_count] = {
    {&player_state::levelup_xp, "سرعت افزایش تجربه", "سرعت اضافه شدن تجربه و افزایش سطح"},
    {&player_state::levelup_mission, "افزایش جایزه ماموریت ها", "جایزه ای که بابت انجام ماموریت ها دریافت می کنید"},
    {&player_state::levelup_iap, "افزایش ارزش بسته های فروشگاه", "ارزش هر بسته ای که از فروشگاه می خرید"},
    {&player_state::levelup_energy, "افزایش انرژی", "سقف انرژی و توان شما"},
    {&player_state::levelup_energy_per_sec, "افزایش سرعت پر شدن انرژی", "سرعت پر شدن انرژی شما"},
    {&player_state::levelup_capacity, "افزایش ظرفیت انبار معدن", "ظرفیت انبار معدن"},
    {&player_state::levelup_mine_gold, "افزایش طلای معدن ها", "مقدار طلای هر معدن"},
    {&player_state::levelup_worker_efficiency, "افزایش بازدهی کارگرها", "بازدهی کار کارگرها در معدن"},
    {&player_state::levelup_work_efficiency, "افزایش بازدهی کار", "بازدهی کلنگ زدن شما در بخش کار"},
    {&player_state::levelup_practice, "افزایش بازدهی تمرین", "بازدهی و افزایش مهارت در تمرین"},
    {&player_state::levelup_damage, "افزایش تاثیر ضربه به موانع", "تاثیر ضربه به موانع"},
};

// The list: the right column first (Persian reads from the right), rows 120 px apart.
constexpr double column_x[2] = {W / 2 + 190, W / 2 - 210};
constexpr double first_row_y = 130;
constexpr double row_gap = 120;
// Buttons sit on the board: info at its top right, upgrade at its lower left.
constexpr double info_dx = 180, info_dy = -35;
constexpr double upgrade_dx = -130, upgrade_dy = 15;
// Releases in the footer strip below this line belong to the footer.
constexpr double touch_limit_y = 400;

// Where a board's parts lie, from its centre.
constexpr double icon_dx = 138;
constexpr double caption_dx = 90, caption_dy = -18;
constexpr double bar_left_dx = -70, bar_dy = 20, bar_width = 160;
constexpr double bar_art_width = 300, bar_art_height = 26;

// The upgrade button's scale at rest and its smallest while held.
constexpr double upgrade_rest = 0.4;
constexpr double upgrade_held = upgrade_rest / 1.1;
// The button picture at rest, as a share of its art.
constexpr double upgrade_art_scale = 0.55;

constexpr double depth_board = 0, depth_buttons = -10, depth_points = -100;

double row_y(int i) { return first_row_y + row_gap * (i / 2); }

// True while the gesture under way or just ended has scrolled the list: its release presses nothing.
bool list_dragged() {
    const auto* s = eng::world().first<scroller>();
    return s && s->dragDirStatus == "okay";
}

// A perk's board: caption, icon, and its level as a bar of ten steps.
struct levelup_board : eng::entity {
    double index = 0;
    double level = 0;
    std::string caption, level_text;  // shaped

    void on_create() override {
        depth = depth_board;
        expose("index", &index);
        expose("level", &level);
    }
    void setup(int i) {
        index = i;
        level = levelup_perk_level(i);
        caption = sc_persian(perks[i].caption);
        level_text = sc_persian(sc_number_text(level) + " / " + sc_number_text(levelup_perk_max));
    }
    void on_draw() override {
        eng::draw_sprite("spr_levelup_board", 0, x, y);
        eng::draw_sprite("spr_levelup_icons", index, x + icon_dx, y);
        sc_font(5, 2, 1);
        sc_print(x + caption_dx, y + caption_dy, caption, 0x2a1a10);
        const double sx = bar_width / bar_art_width;
        eng::draw_sprite("spr_bar_empty", 0, x + bar_left_dx, y + bar_dy, sx, 1);
        const double fill = std::clamp(level / levelup_perk_max, 0.0, 1.0);
        if (fill > 0)
            eng::draw_sprite_part("spr_bar_full", 0, 0, 0, bar_art_width * fill, bar_art_height,
                                  x + bar_left_dx, y + bar_dy - bar_art_height / 2, sx, 1);
        sc_font(2, 1, 1);
        sc_print(x + bar_left_dx + bar_width / 2, y + bar_dy, level_text, 0xffffff, true, 0x000000);
    }
};

// The "i" button: the perk's two description lines on the message board.
struct levelup_info : button {
    double index = 0;

    void on_create() override {
        button::on_create();
        depth = depth_buttons;
        sprite = "spr_levelup_info";
        expose("index", &index);
    }
    void on_click() override {
        if (eng::world().input().y >= touch_limit_y || list_dragged()) return;
        const int i = sc_int(index);
        transient().message = levelup_perk_line1(i);
        transient().message2 = levelup_perk_line2(i);
    }
};

// The "ارتقا" button: spends one point on its perk. Grey at 0.75 opacity while there is no point.
struct levelup_upgrade : touch_control<eng::entity> {
    double index = 0;
    double c = 0;      // pressed mark: 1 while held, falls by 0.5 a frame after
    double green = 1;  // 1 green, 0 grey (no point to spend)
    bool held = false;
    std::string caption;

    void on_create() override {
        depth = depth_buttons;
        xscale = yscale = upgrade_rest;
        caption = sc_persian("ارتقا");
        if (sc_le(player().xp_point, 0)) {
            green = 0;
            alpha = 0.75;
        }
        sprite = green ? "spr_button_green" : "spr_button_grey";
        // The touch area stays that of the button at rest while it shrinks.
        hit_w = 200 * upgrade_art_scale;
        hit_h = 74 * upgrade_art_scale;
        expose("index", &index);
        expose("c", &c);
        expose("green", &green);
    }
    void on_press() override {
        if (green == 1 && c != 1) {
            c = 1;
            sc_sound_click();
        } else {
            sc_sound_wrong();
        }
    }
    void on_hold() override {
        if (c <= 0) return;
        held = true;
        c = 1;
        if (sc_gt(xscale, upgrade_held)) xscale = yscale = std::max(xscale - 0.05, upgrade_held);
    }
    void on_release() override {
        if (c <= 0 || eng::world().input().y >= touch_limit_y || list_dragged()) return;
        player_state& p = player();
        double& level = levelup_perk_level(sc_int(index));
        if (!sc_gt(p.xp_point, 0) || sc_ge(level, levelup_perk_max)) return;
        p.xp_point -= 1;
        level += 1;
        sc_sound_point();
        eng::world().restart_scene();
    }
    void on_step() override {
        if (!held) {
            if (c > 0) c = std::max(c - 0.5, 0.0);
            else if (sc_lt(xscale, upgrade_rest)) xscale = yscale = std::min(xscale + 0.05, upgrade_rest);
        }
        held = false;
    }
    void on_draw() override {
        const double s = xscale / upgrade_rest;
        eng::draw_sprite(sprite, 0, x, y, s * upgrade_art_scale, s * upgrade_art_scale, 0, 0xffffff, alpha);
        sc_font(4, 1, 1);
        sc_print(x, y - 2, caption, 0xffffff, true, 0x000000, s, 0, alpha);
    }
};

// The screen's controller: builds everything once and keeps the list on the scroller.
struct levelup_controller : eng::entity {
    std::string point_text;  // shaped
    double upgrades = 0;     // upgrade buttons made: one per perk below level 10
    eng::entity_id scroll = 0;
    struct placed {
        eng::entity_id id;
        double y;
    };
    std::vector<placed> list;

    void on_create() override {
        depth = depth_points;
        eng::game& g = eng::world();
        g.create<ui_footer>(W / 2, H);
        point_text = sc_persian(sc_number_text(player().xp_point));
        double last_y = first_row_y;
        for (int i = 0; i < levelup_perk_count; ++i) {
            const double bx = column_x[i % 2], by = row_y(i);
            last_y = by;
            auto* b = g.create<levelup_board>(bx, by);
            b->setup(i);
            list.push_back({b->id(), by});
            auto* info = g.create<levelup_info>(bx + info_dx, by + info_dy);
            info->index = i;
            list.push_back({info->id(), by + info_dy});
            if (sc_lt(levelup_perk_level(i), levelup_perk_max)) {
                auto* up = g.create<levelup_upgrade>(bx + upgrade_dx, by + upgrade_dy);
                up->index = i;
                upgrades += 1;
                list.push_back({up->id(), by + upgrade_dy});
            }
        }
        scroller* s = sc_scroller_create(0, 0, W, H, std::max(0.0, last_y + 140 - H), 0);
        s->scrollPos = transient().levelup_scroll_pos;
        scroll = s->id();
        place(s->scrollPos);
        expose("point_text", &point_text);
        expose("upgrades", &upgrades);
    }
    void place(double pos) {
        eng::game& g = eng::world();
        for (const placed& e : list)
            if (eng::entity* it = g.find(e.id)) it->y = e.y + pos;
    }
    void on_step() override {
        auto* s = static_cast<scroller*>(eng::world().find(scroll));
        if (!s) return;
        transient().levelup_scroll_pos = s->scrollPos;
        place(s->scrollPos);
    }
    void on_key(eng::key k) override {
        if (k != eng::key::back) return;
        sc_sound_click();
        eng::world().goto_scene("room_menu");
    }
    void on_draw() override {
        eng::draw_sprite("spr_levelup_point_box", 0, 95, 38);
        sc_font(9, 1, 1);
        sc_print(110, 38, point_text, 0xffffff, true, 0x000000);
    }
};

// The level-up screen's background, below everything.
struct levelup_bg : eng::entity {
    void on_create() override {
        depth = 1000;
        sprite = "spr_levelup_bg";
    }
};

// The home page's button to the level-up screen, with the news badge while points wait to be spent.
struct menu_levelup : menu_page_button {
    news_badge badge;

    void on_create() override {
        button::on_create();
        if (player_tutorial() < tutorial_step::done) {
            destroy();
            return;
        }
        depth = 400;
        sprite = "spr_menu_levelup";
        badge.on = sc_gt(player().xp_point, 0);
        expose("badge", &badge.on);
    }
    void on_button_step() override {
        menu_page_button::on_button_step();
        badge.step();
    }
    void on_page_click() override { eng::world().goto_scene("room_levelup"); }
    void on_draw() override {
        if (!menu_page_drawn(*this)) return;
        button::on_draw();
        if (c <= 0) badge.draw(x, y);
    }
};

// The hub buttons' place on the home page.
constexpr double menu_levelup_x = 60, menu_levelup_y = 140;

}  // namespace

double& levelup_perk_level(int i) { return player().*perks[std::clamp(i, 0, levelup_perk_count - 1)].level; }

std::string levelup_perk_line1(int i) { return perks[std::clamp(i, 0, levelup_perk_count - 1)].line1; }

std::string levelup_perk_line2(int i) {
    const char* rest = i == 0 ? "درصد بیشتر می شود" : "درصد افزایش پیدا می کند";
    return sc_number_text(player().levelup_percent) + " " + rest;
}

void news_badge::step() {
    frame += 0.5;
    if (frame > 5) frame = 0;
}

void news_badge::draw(double button_x, double button_y) const {
    if (on) eng::draw_sprite("spr_news_badge", static_cast<int>(frame), button_x, button_y + 40);
}

void levelup_build_scene(eng::game& g) {
    g.create<levelup_bg>(0, 0);
    g.create<levelup_controller>(0, 0);
}

void menu_levelup_create(eng::game& g) { g.create<menu_levelup>(menu_levelup_x, menu_levelup_y); }
