// Achievements: the counters, the stage table, the home page's button and the room_achievements screen
// with its boards, claims, pins, social steps and sibling-app downloads.
#include "progression/achievements.h"

#include <algorithm>
#include <cmath>

#include "core/compare.h"
#include "core/player.h"
#include "core/save.h"
#include "core/settings.h"
#include "core/transient.h"
#include "engine/device.h"
#include "engine/gfx.h"
#include "progression/levelup.h"
#include "text/helpers.h"
#include "text/persian.h"
#include "ui/caption.h"
#include "ui/footer.h"
#include "ui/scroller.h"
#include "ui/sound_cues.h"

namespace {

constexpr double W = eng::screen_w;
constexpr double H = eng::screen_h;

// Where the achievements button stands on the home page.
constexpr double menu_button_x = 740, menu_button_y = 215;

// These two values are row positions in achievement_table and slots of the player's ach, so moving
// a row there means changing them here. Both rows pay fixed rewards, show no progress bar and get
// a button of their own while their stage is unfinished.
constexpr int social_achievement = 7;
constexpr int install_achievement = 8;

// Thresholds of stages 1 to 3 and their texts, in achievement order. Achievement 8's text is followed by
// the sibling app's name.
struct achievement_row {
    // Slot 0 belongs to stage 1 and slot 2 to stage 3; clamp_stage makes that shift for the
    // functions below.
    double threshold[3];
    const char* text[3];
};
// A row's position is its achievement number. sc_read_achievement_num lists the counters in the
// same order, and the stage reached is saved under the same number in ach, so a row moved here
// alone would be measured against another row's counter.
const achievement_row achievement_table[achievement_count] = {
    {{3, 10, 30}, {"رسیدن به سطح 3", "رسیدن به سطح 10", "رسیدن به سطح 30"}},
    {{1, 5, 25}, {"انجام اولین ماموریت", "انجام 5 ماموریت", "انجام 25 ماموریت"}},
    {{10, 100, 1000}, {"نابود کردن 10 مانع", "نابود کردن 100 مانع", "نابود کردن 1000 مانع"}},
    {{1, 2, 3}, {"نابودی تمام موانع اولین فضا", "نابودی تمام موانع دومین فضا", "نابودی تمام موانع سومین فضا"}},
    {{1, 3, 10}, {"یک ساعت بازی", "سه ساعت بازی", "ده ساعت بازی"}},
    {{3, 10, 30}, {"تماشای 3 ویدیوی تبلیغاتی", "تماشای 10 ویدیوی تبلیغاتی", "تماشای 30 ویدیوی تبلیغاتی"}},
    {{10000, 100000, 500000}, {"خرید 10،000 سکه از فروشگاه", "خرید 100،000 سکه از فروشگاه", "خرید 500،000 سکه از فروشگاه"}},
    {{1, 2, 3}, {"تکمیل اطلاعات پروفایل", "عضویت در کانال تلگرام", "دنبال کردن صفحه اینستاگرام"}},
    {{1, 2, 3}, {"نصب بازی ", "نصب بازی ", "نصب بازی "}},
    {{5000, 50000, 500000}, {"برداشت 5000 طلا از انبار معدن", "برداشت 50،000 طلا از انبار معدن", "برداشت 500،000 طلا از انبار معدن"}},
    {{3, 7, 20}, {"رساندن مهارت مشت به سطح 3", "رساندن مهارت مشت به سطح 7", "رساندن مهارت مشت به سطح 20"}},
    {{3, 7, 20}, {"رساندن مهارت لگد به سطح 3", "رساندن مهارت لگد به سطح 7", "رساندن مهارت لگد به سطح 20"}},
    {{3, 7, 20}, {"رساندن مهارت کله به سطح 3", "رساندن مهارت کله به سطح 7", "رساندن مهارت کله به سطح 20"}},
    {{100, 1000, 10000}, {"100 تا مشت زدن", "1000 تا مشت زدن", "10،000 تا مشت زدن"}},
    {{100, 1000, 10000}, {"100 تا لگد زدن", "1000 تا لگد زدن", "10،000 تا لگد زدن"}},
    {{100, 1000, 10000}, {"100 تا کله زدن", "1000 تا کله زدن", "10،000 تا کله زدن"}},
    {{3, 7, 15}, {"رساندن انبار به سطح 3", "رساندن انبار به سطح 7", "رساندن انبار به سطح 15"}},
    {{3, 5, 10}, {"رساندن بازدهی کارگرها به سطح 3", "رساندن بازدهی کارگرها به سطح 5", "رساندن بازدهی کارگرها به سطح 10"}},
    {{500, 5000, 50000}, {"جمع کردن 500 طلا با کلنگ", "جمع کردن 5000 طلا با کلنگ", "جمع کردن 50،000 طلا با کلنگ"}},
    {{3, 5, 10}, {"رساندن بازدهی کار به سطح 3", "رساندن بازدهی کار به سطح 5", "رساندن بازدهی کار به سطح 10"}},
};

// Indexed by clamp_stage's result: stage 2 of an ordinary row pays 5000 coins and 200 experience.
constexpr double stage_coins[3] = {1000, 5000, 25000};
constexpr double stage_xp[3] = {50, 200, 1000};

// Turns a stage counted from 1 into an array slot and pulls strays in: 0 and 1 give slot 0, 3 and
// 4 give slot 2.
int clamp_stage(int stage) { return std::clamp(stage, 1, 3) - 1; }
bool valid_index(int i) { return i >= 0 && i < achievement_count; }

// Colours, red in the lowest byte.
constexpr int rgb(int r, int g, int b) { return r | (g << 8) | (b << 16); }
constexpr int ink = rgb(0x5a, 0x34, 0x14);
constexpr int ink_soft = rgb(0x8e, 0x5a, 0x2a);

// The finger over the footer band belongs to the footer, not to the boards scrolled under it.
bool above_footer(double py) { return py < H - 100; }

// Layout of a board around its centre.
constexpr double button_dx = -104, gift_dy = 20, step_dy = 22;
// The claim button's picture: the gift's right edge and the button's, in frame pixels.
constexpr double gift_icon_right = 41, gift_button_right = 122;
constexpr double text_dx = 180;
// The bar ends at the same right edge as the texts, so it covers x + 40 to x + 180 of a board.
constexpr double bar_w = 140, bar_h = 30;

// The stage and reward texts run from the claim slot to the right edge of the board.
constexpr double text_room = 196;

// The fonts of the stage and reward texts.
constexpr int row_text_font = 5, row_reward_font = 2;

// The next row's y of twenty boards in two columns, rows 100 px apart from y = 50.
constexpr double first_row_y = 50, row_step = 100;

}  // namespace

// An unknown achievement gives 0, while a stage out of range gives the nearest stage's threshold.
double achievement_threshold(int i, int stage) {
    return valid_index(i) ? achievement_table[i].threshold[clamp_stage(stage)] : 0;
}

// The two special rows pay the same at each stage; the others pay by stage alone, whatever the
// row.
double achievement_reward(int i, int stage) {
    if (i == social_achievement) return 500;
    if (i == install_achievement) return 1000;
    return stage_coins[clamp_stage(stage)];
}

double achievement_xp(int i, int stage) {
    if (i == social_achievement || i == install_achievement) return 50;
    return stage_xp[clamp_stage(stage)];
}

// For the install row the same slot picks the text and the app, so the order of sibling_apps in
// the settings is the order of the stages.
std::string achievement_text(int i, int stage) {
    if (!valid_index(i)) return "";
    const int s = clamp_stage(stage);
    std::string text = achievement_table[i].text[s];
    if (i == install_achievement) text += settings().sibling_apps[s].name;
    return text;
}

void sc_read_achievement_num(achievement_nums& num) {
    const player_state& p = player();
    // The order must stay that of achievement_table, since num[i] is compared with row i. Play
    // time is kept in minutes and counted in whole hours: 179 minutes give 2, still short of the
    // second stage's 3.
    num = {p.xp_level,
           p.stats_completed_missions,
           p.stats_destroyed_snags,
           p.perfect_game,
           std::floor(p.stats_time_min / 60),
           p.ads_value,
           p.stats_inject,
           p.perfect_social,
           p.install_games,
           p.stats_finance,
           p.level_punch,
           p.level_kick,
           p.level_head,
           p.stats_punch,
           p.stats_kick,
           p.stats_head,
           p.finance_capacity,
           p.finance_efficiency,
           p.stats_work,
           p.character_mine};
}

// The menu button

void menu_achievements::on_create() {
    menu_page_button::on_create();
    depth = 400;
    sprite = "spr_menu_achievements";
    expose("news", &news);
    player_state& p = player();

    // An app counts only after the ones before it; all three may count in one pass.
    const auto& apps = settings().sibling_apps;
    eng::device& dev = eng::device_services();
    // With the count at 0 and the three apps installed, the passes raise it to 1, 2 and 3. With
    // the second app absent it stops at 1, because the pass for the third app wants a count of 2.
    for (int k = 0; k < 3; ++k)
        if (sc_eq(p.install_games, k) && dev.app_installed(apps[k].package)) p.install_games = k + 1;

    achievement_nums num;
    // Read after the app check, so that an app counted just now can already light the badge.
    sc_read_achievement_num(num);
    for (int i = 0; i < achievement_count; ++i) {
        const double s = p.ach[i];
        // ach holds the stages already claimed, so the one to test is the next: with 1 claimed,
        // the counter is held against stage 2's threshold. At 3 nothing is left to claim and the
        // row is passed over.
        if (sc_lt(s, 3) && sc_ge(num[i], achievement_threshold(i, sc_int(s) + 1))) {
            news = 1;
            // The first reward that can be claimed unlocks the button for good. The flag is saved
            // at once, so the button stays later even when nothing is waiting.
            if (sc_eq(p.achievement_active, 0)) {
                p.achievement_active = 1;
                sc_save();
            }
            // One waiting reward is enough for the badge.
            break;
        }
    }
    // Must come after the loop, which may have set the flag in this very pass.
    if (sc_eq(p.achievement_active, 0)) destroy();
}

void menu_achievements::on_button_step() {
    menu_page_button::on_button_step();
    if (news == 0) return;
    // Half a frame a step, with the drawing rounding down: the value runs 0, 0.5 and so on to 5,
    // then 5.5 wraps to 0, a round of 11 steps.
    badge_frame += 0.5;
    if (badge_frame > 5) badge_frame = 0;
}

void menu_achievements::on_draw() {
    if (!menu_page_drawn(*this)) return;
    button::on_draw();
    if (news != 0 && c <= 0) eng::draw_sprite("spr_news_badge", std::floor(badge_frame), x, y + 40);
}

void menu_achievements::on_page_click() { eng::world().goto_scene("room_achievements"); }

void menu_create_achievements(eng::game& g) { g.create<menu_achievements>(menu_button_x, menu_button_y); }

// The screen

void achievements_controller::on_create() {
    depth = -100;
    eng::game& g = eng::world();
    g.create<ui_footer>(W / 2, H);
    sc_read_achievement_num(num);
    const player_state& p = player();
    for (int i = 0; i < achievement_count; ++i) {
        // The right column first.
        const double bx = i % 2 == 0 ? W / 2 + 200 : W / 2 - 200;
        // The whole-number division puts two boards on a row: 0 and 1 at y = 50, 18 and 19 at y =
        // 950.
        const double by = first_row_y + row_step * (i / 2);
        const double level = std::clamp(p.ach[i], 0.0, 3.0);
        achievements_board* b = g.create<achievements_board>(bx, by);
        b->index = i;
        b->level = level;
        b->num = num[i];
        // The stage being worked on, one past those claimed. At level 3 this gives 4, which the
        // branch for finished rows does not use.
        const int stage = sc_int(level) + 1;
        if (sc_lt(level, 3)) {
            b->target = achievement_threshold(i, stage);
            b->reward = achievement_reward(i, stage);
            b->xp = achievement_xp(i, stage);
            b->text = sc_persian(achievement_text(i, stage));
            // Until the counter reaches the target, these two rows offer a button that leads to
            // the next step, in the slot where the gift stands once the reward can be claimed.
            if (sc_lt(b->num, b->target)) {
                if (i == social_achievement) {
                    auto* s = g.create<achievements_social>(bx + button_dx, by + step_dy);
                    // The social button counts its steps from 0, so it takes the level; the
                    // download button below counts apps from 1, so it takes the stage.
                    s->set_stage(level);
                } else if (i == install_achievement) {
                    g.create<achievements_download>(bx + button_dx, by + step_dy)->app = stage;
                }
            }
        } else {
            // A target of -1 marks a finished row; claimable and on_draw both test for it.
            b->target = -1;
            b->reward = 0;
            b->xp = 0;
            b->text = sc_persian(achievement_text(i, 3));
        }
        if (i != install_achievement)
            b->reward_text = sc_persian("جایزه " + sc_triple(b->reward) + " سکه و " + sc_triple(b->xp) + " تجربه");
        b->progress_text = sc_persian(sc_triple(b->num) + " / " + sc_triple(b->target));
    }
    // The rows read as one list: every stage text at the size the longest needs, and so the rewards.
    const auto boards = g.each<achievements_board>();
    // Starting from 1 means the shared scale can shrink the texts but not enlarge them.
    double text_scale = 1, reward_scale = 1;
    for (const achievements_board* b : boards) {
        text_scale = std::min(text_scale, caption_fit_scale(row_text_font, b->text, text_room));
        if (!b->reward_text.empty())
            reward_scale = std::min(reward_scale, caption_fit_scale(row_reward_font, b->reward_text, text_room));
    }
    // A second pass, since the smallest scale is known only after the last board has been
    // measured.
    for (achievements_board* b : boards) {
        b->text_scale = text_scale;
        b->reward_scale = reward_scale;
    }
    // The half is rounded up so that an odd last board would still get its row; twenty boards give
    // 50 + 10 * 100 = 1050.
    content_bottom = first_row_y + row_step * ((achievement_count + 1) / 2);
    scroller* s = sc_scroller_create(0, 0, W, H - 100, std::max(0.0, content_bottom + 40 - H), 0);
    // Takes up the position kept by on_end_step, so that the restart after a claim does not throw
    // the list back to its top.
    s->scrollPos = transient().achievement_scroll_pos;
    s->scrollMousePos = s->scrollPos;
    scroll = s->id();
    expose("content_bottom", &content_bottom);
}

void achievements_controller::on_end_step() {
    eng::game& g = eng::world();
    auto* s = dynamic_cast<scroller*>(g.find(scroll));
    if (!s) return;
    const double pos = s->scrollPos;
    transient().achievement_scroll_pos = pos;
    // Each position is worked out anew from the starting one rather than moved by a difference, so
    // no error builds up and the buttons keep their places on their boards.
    for (auto* e : g.each<achievements_board>()) e->y = e->ystart + pos;
    for (auto* e : g.each<achievements_gift>()) e->y = e->ystart + pos;
    for (auto* e : g.each<achievements_social>()) e->y = e->ystart + pos;
    for (auto* e : g.each<achievements_download>()) e->y = e->ystart + pos;
}

void achievements_controller::on_key(eng::key k) {
    if (k != eng::key::back) return;
    sc_sound_click();
    eng::world().goto_scene("room_menu");
}

void achievements_board::on_create() {
    depth = 100;
    expose("index", &index);
    expose("level", &level);
    expose("num", &num);
    expose("target", &target);
    expose("reward", &reward);
    expose("xp", &xp);
    expose("text_scale", &text_scale);
    // The board and its gift know each other by id. The index and target are filled in by the
    // controller after the board is created, so nothing here may rely on them.
    auto* g = eng::world().create<achievements_gift>(x + button_dx, y + gift_dy);
    g->owner = id();
    gift = g->id();
}

// The -1 must be ruled out first: a finished row's counter, say 30, is also at least -1 and would
// count as claimable.
bool achievements_board::claimable() const { return !sc_eq(target, -1) && sc_ge(num, target); }

void achievements_board::on_draw() {
    if (y < -50 || y > H + 50) return;
    eng::draw_sprite("spr_achievement_card", 0, x, y);
    const int i = sc_int(index);
    sc_font(row_text_font, 2, 1);
    sc_print(x + text_dx, y - 24, text, ink, false, 0, text_scale);
    const bool done = sc_eq(target, -1);
    if (!done) {
        sc_font(row_reward_font, 2, 1);
        sc_print(x + text_dx, y + 2, reward_text, ink_soft, false, 0, reward_scale);
        if (sc_lt(num, target) && i != social_achievement && i != install_achievement) {
            const double left = x + text_dx - bar_w, top = y + 14;
            const double sx = bar_w / 300.0, sy = bar_h / 26.0;
            eng::draw_sprite("spr_bar_empty", 0, left, top + bar_h / 2, sx, sy);
            const double ratio = std::clamp(target > 0 ? num / target : 0.0, 0.0, 1.0);
            // The full bar is cut from the 300 by 26 picture and then scaled: 25 of 100 takes 75
            // pixels of its width, drawn 35 wide over the empty bar's 140.
            if (ratio > 0) eng::draw_sprite_part("spr_bar_full", 0, 0, 0, 300 * ratio, 26, left, top, sx, sy);
            sc_font(1, 1, 1);
            sc_print(left + bar_w / 2, top + bar_h / 2, progress_text, 0xffffff, true, 0x000000);
        }
    } else {
        eng::draw_sprite("spr_achievement_done", 0, x + 110, y + 14, 0.6, 0.6, 12);
    }
    // The level serves as the frame number, hence the limit to 0 to 3.
    eng::draw_sprite("spr_achievement_stars", std::clamp(level, 0.0, 3.0), x + button_dx, y - 22, 0.8, 0.8);
}

// The claim button

achievements_board* achievements_gift::board() const {
    // Null when the owner is gone or is no board; the callers check for it.
    return dynamic_cast<achievements_board*>(eng::world().find(owner));
}

void achievements_gift::on_create() {
    button::on_create();
    depth = 50;
    sprite = "spr_achievement_gift";
    caption = sc_persian("دریافت جایزه");
    caption_words[0] = sc_persian("دریافت");
    caption_words[1] = sc_persian("جایزه");
    caption_font = 1;
    // Hidden until on_button_step finds the board claimable.
    visible = false;
}

void achievements_gift::on_button_step() {
    const achievements_board* b = board();
    const bool shown = b && b->claimable();
    // The gift and the social button share a slot, two pixels apart in height, so the social one
    // gives way at the moment the gift appears.
    if (shown && !visible && sc_int(b->index) == social_achievement)
        for (auto* s : eng::world().each<achievements_social>()) s->visible = false;
    visible = shown;
}

bool achievements_gift::hit(double px, double py) const {
    return visible && above_footer(py) && button::hit(px, py);
}

void achievements_gift::on_click() {
    achievements_board* b = board();
    // Checked again at the click, so that the reward is paid only for a target that is reached.
    if (!b || !b->claimable()) return;
    player_state& p = player();
    const int i = sc_int(b->index);
    p.money += b->reward;
    sc_do_add_xp(b->xp);
    // The counter itself is not reduced. A player at level 30 with nothing claimed can take stage
    // 1, then 2, then 3, one click each, as the restart rebuilds the board for the next stage.
    p.ach[i] += 1;
    sc_save();
    sc_sound_gift();
    eng::world().restart_scene();
}

void achievements_gift::on_draw() {
    if (!visible) return;
    if (y > -50 && y < H + 50) {
        // The caption stands right of the gift on the picture, its two words one over the other, so that
        // no letter lies on the gift (frame x 11 to 41) and both keep a readable size in the room left
        // (to the button's right edge, frame x 122).
        sc_draw_button(*this, "", caption_font);
        // Screen pixels for one pixel of the button's picture.
        const double s = xscale / transient().button_size_reduce;
        const eng::sprite_info* info = eng::sprite_get(sprite);
        const double origin = info ? info->xorigin : 65;
        // Frame positions are measured from the picture's origin. With an origin of 65 and a scale
        // of 1, the room runs from x - 22 to x + 57, and the words are centred at x + 17.5.
        const double left = x + (gift_icon_right + 2 - origin) * s, right = x + (gift_button_right - origin) * s;
        const double pitch = 8.5 * xscale;
        sc_font(caption_font, 1, 1);
        for (int k = 0; k < 2; ++k) {
            const std::string& word = caption_words[k];
            sc_print((left + right) / 2, y - 3 + (k == 0 ? -pitch : pitch), word, 0xffffff, true, 0x000000,
                     caption_fit_scale(caption_font, word, right - left, xscale));
        }
    }
    // A gift scrolled out of sight leaves a pin at the near edge, in its own column: frame 0 above
    // the footer when it lies below, frame 1 at the top when it lies above. This stands outside
    // the test above because the gift itself may be too far off to be drawn.
    if (y > H - 80) eng::draw_sprite("spr_achievement_pin", 0, x, H - 150, 0.75, 0.75);
    else if (y < 0) eng::draw_sprite("spr_achievement_pin", 1, x, 70, 0.75, 0.75);
}

// The social steps

void achievements_social::on_create() {
    button::on_create();
    depth = 50;
    sprite = "spr_achievement_social";
    // The frame tells which step the button stands for, as set_stage picks it, so it must not run
    // on by itself.
    frame_speed = 0;
    caption_font = 4;
    expose("stage", &stage);
}

void achievements_social::set_stage(double k_stage) {
    static const char* const captions[3] = {"پروفایل", "تلگرام", "اینستاگرام"};
    stage = k_stage;
    const int k = std::clamp(sc_int(stage), 0, 2);
    frame = k;
    caption = sc_persian(captions[k]);
}

bool achievements_social::hit(double px, double py) const {
    return visible && above_footer(py) && button::hit(px, py);
}

void achievements_social::on_click() {
    player_state& p = player();
    const int k = sc_int(stage);
    // The profile step is not counted here; the click only leads to the profile page.
    if (k == 0) {
        eng::world().goto_scene("room_profile");
        return;
    }
    // Opening the link is the step; nothing checks that the player joined or followed.
    if (sc_eq(p.perfect_social, k)) {
        p.perfect_social = k + 1;
        sc_save();
        eng::world().restart_scene();
    }
    // Runs whether or not the step was counted, and chooses by the local k, not by the button's
    // own field, since the scene may have been restarted just before.
    eng::device_services().open_link(k == 1 ? settings().telegram_link : settings().instagram_link);
}

// The sibling-app downloads

void achievements_download::on_create() {
    button::on_create();
    depth = 50;
    sprite = "spr_achievement_download";
    expose("app", &app);
}

bool achievements_download::hit(double px, double py) const {
    return visible && above_footer(py) && button::hit(px, py);
}

void achievements_download::on_click() {
    // Apps are numbered from 1 here and from 0 in the settings. The click does not count the app
    // as installed; menu_achievements does that when it finds the package on the device.
    const int k = std::clamp(sc_int(app), 1, 3) - 1;
    eng::device_services().open_link(settings().sibling_apps[k].link);
}

// The controller is the only object placed here; its on_create makes the footer, the boards and
// the scroller.
void achievements_build_scene(eng::game& g) { g.create<achievements_controller>(0, 0); }
