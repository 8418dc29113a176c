// The mine office: the yard with waiting mines, digging workers and the store, the four purchases with
// their popup, and collecting the stored gold into coins.
#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "core/compare.h"
#include "core/mission_draw.h"
#include "core/player.h"
#include "core/save.h"
#include "core/transient.h"
#include "core/tutorial.h"
#include "core/world.h"
#include "engine/easing.h"
#include "engine/gfx.h"
#include "engine/random.h"
#include "mines/amount.h"
#include "mines/mines.h"
#include "progression/levelup.h"
#include "text/helpers.h"
#include "text/persian.h"
#include "ui/caption.h"
#include "ui/footer.h"
#include "ui/overlays.h"
#include "ui/page.h"
#include "ui/sound_cues.h"

namespace {

constexpr double W = eng::screen_w;
constexpr double H = eng::screen_h;
constexpr double F = eng::frame_rate;
constexpr double page_x = (page_mine - 2) * W;

// Layout in page pixels.
constexpr double store_x = 400, store_y = 220;
constexpr double buttons_y = 298;
constexpr double worker_button_x = 105, mine_button_x = 245, efficiency_button_x = 555,
                 capacity_button_x = 695;
constexpr double yard_left = 100, yard_right = 700, yard_top = 100, yard_bottom = 360;
// The yard is seen in depth: a mine or a worker at the back (yard_top, by the hills) is drawn at
// far_scale, one at the front (yard_bottom) at near_scale. The far scale keeps the tallest pose (a
// sleeping worker, 134 px above his feet) under the header, the near one keeps the feet over the footer.
constexpr double far_scale = 0.36, near_scale = 0.6;
// Random places tried for a mine or a worker before it takes the last one; ten mines with their workers
// find room apart at these scales.
constexpr int yard_spot_tries = 1000;
// Moves after which a mine or a worker stays where it is, in a yard with no room left.
constexpr double yard_moves_max = 30;

// Where the collected amount starts, in pixels above the store's origin (the building's foot); it rises
// 80 more.
constexpr double collect_rise_start = 60;

// The store's bar under the building, in pixels from the store's origin.
constexpr double bar_width = 150, bar_height = 18, bar_dy = 26;

constexpr int effect_gold = 0x00caff;   // red 255, green 202, blue 0
constexpr int effect_brown = 0x0d5a8e;  // red 142, green 90, blue 13
constexpr int dust_colour = 0xa0d2e2;   // red 226, green 210, blue 160

const char* const headline_efficiency = "افزایش بازدهی کارگرها به سطح ";
const char* const headline_capacity = "افزایش ظرفیت انبار به سطح ";
const char* const headline_worker = "استخدام کارگر جدید";
const char* const headline_mine = "خرید معدن جدید";
const char* const headline_character_mine = "افزایش بازدهی کار به سطح ";
// Each colon is followed by the kasra sign U+0650 and a space.
const char* const label_upgrade = "هزینه ارتقا:ِ ";
const char* const label_hire = "هزینه استخدام:ِ ";
const char* const label_buy = "هزینه خرید:ِ ";
const char* const caption_upgrade = "ارتقا";
const char* const caption_buy = "خرید";

const char* const message_no_gold = "متاسفانه طلای کافی نداری";
const char* const message_no_free_mine = "متاسفانه معدن خالی نداری";
const char* const message_no_free_mine2 = "ابتدا یک معدن جدید بخر";
const char* const message_too_many_mines = "بیشتر از این نمی تونی معدن داشته باشی";
const char* const message_level_too_low = "برای خرید معدن بیشتر، سطح بالاتری نیاز داری";

// The full store's mark over its bar: the mines stop digging until gold is taken out.
const char* const store_full_mark = "انبار پُره، کندن وایستاده";
constexpr int store_full_colour = 0x1c1cb4;  // red 180, green 28, blue 28: white on it reads at 6:1

double store_capacity() { return world_effective_values().finance_capacity; }
double full_mine() { return sc_do_apply_levelup(player().mine_value, player().levelup_mine_gold); }

// Each purchase's grant once paid: true when granted, false when refused with its message set.
bool grant_efficiency(player_state& p, transient_state&) {
    p.finance_efficiency += 1;
    return true;
}
bool grant_capacity(player_state& p, transient_state&) {
    p.finance_capacity += 1;
    return true;
}
bool grant_worker(player_state& p, transient_state& t) {
    // The new worker starts on entry finance_worker of mine; a count beyond the ten entries (an edited
    // file) has no mine to give him.
    const int slot = sc_int(p.finance_worker);
    if (sc_gt(p.finance_mine, 0) && slot >= 0 && slot < finance_mines_max) {
        p.mine[static_cast<std::size_t>(slot)] = full_mine();
        p.finance_worker += 1;
        p.finance_mine -= 1;
        return true;
    }
    t.message = message_no_free_mine;
    t.message2 = message_no_free_mine2;
    return false;
}
bool grant_mine(player_state& p, transient_state& t) {
    if (sc_lt(p.finance_mine + p.finance_worker, finance_mines_max)) {
        p.finance_mine += 1;
        sc_do_mission_add(mission_buy_mines);
        return true;
    }
    t.message = message_too_many_mines;
    return false;
}
bool grant_character_mine(player_state& p, transient_state&) {
    p.character_mine += 1;
    return true;
}

// One purchase of the office: the controller's popup state and headline for it (both shown to the driver
// under `name` and `name`_text), the headline's text, the price line's label, the price, the confirm
// button's caption and the grant.
struct finance_purchase {
    const char* name;
    popup_state_field finance_controller::*state;
    std::string finance_controller::*headline;
    std::string (*headline_text)(const player_state&);
    const char* label;
    double (*price)(const player_state&);
    const char* confirm;
    bool (*grant)(player_state&, transient_state&);
};

// The purchases in the order the controller checks their popups.
const finance_purchase purchases[] = {
    {"efficiency", &finance_controller::efficiency, &finance_controller::efficiency_text,
     [](const player_state& p) { return headline_efficiency + sc_number_text(p.finance_efficiency + 1); },
     label_upgrade, [](const player_state& p) { return finance_price_efficiency(p.finance_efficiency); },
     caption_upgrade, grant_efficiency},
    {"capacity", &finance_controller::capacity, &finance_controller::capacity_text,
     [](const player_state& p) { return headline_capacity + sc_number_text(p.finance_capacity + 1); },
     label_upgrade, [](const player_state& p) { return finance_price_capacity(p.finance_capacity); },
     caption_upgrade, grant_capacity},
    {"worker", &finance_controller::worker, &finance_controller::worker_text,
     [](const player_state&) { return std::string(headline_worker); }, label_hire,
     [](const player_state&) { return finance_price_worker; }, caption_buy, grant_worker},
    {"mine", &finance_controller::mine, &finance_controller::mine_text,
     [](const player_state&) { return std::string(headline_mine); }, label_buy,
     [](const player_state&) { return finance_price_mine; }, caption_buy, grant_mine},
    {"character_mine", &finance_controller::character_mine, &finance_controller::character_mine_text,
     [](const player_state& p) { return headline_character_mine + sc_number_text(p.character_mine + 1); },
     label_upgrade, [](const player_state& p) { return finance_price_efficiency(p.character_mine); },
     caption_buy, grant_character_mine},
};

// The purchase whose popup is open, first in the checking order, or null.
const finance_purchase* open_purchase(const finance_controller& c) {
    for (const finance_purchase& u : purchases)
        if (c.*u.state == popup_state::shown) return &u;
    return nullptr;
}

// Closer than two screen widths to the view's left edge.
bool near_view(const eng::entity& e) { return std::fabs(e.x) < 2 * W; }

// The ground an entity of the yard takes, in page pixels; what must not overlap.
struct footprint {
    double left = 0, top = 0, right = 0, bottom = 0;
    bool overlaps(const footprint& o) const {
        return left < o.right && o.left < right && top < o.bottom && o.top < bottom;
    }
};
footprint around(const eng::entity& e, double half_w, double above, double below) {
    return {e.xstart - half_w, e.ystart - above, e.xstart + half_w, e.ystart + below};
}

// Whatever stands in the yard and keeps the others off its ground.
struct finance_yard_part : menu_page_entity {
    virtual footprint ground() const = 0;
    // All that it draws: what a mine or a worker must not hide, or hide behind.
    virtual footprint picture() const { return ground(); }
};

struct finance_furniure : finance_yard_part {
    void on_create() override {
        sprite = "spr_finance_decoration";
        frame_speed = 0;
        depth = 600 - y;
    }
    footprint ground() const override { return around(*this, 32, 50, 6); }
    footprint picture() const override { return around(*this, 42, 86, 4); }
};

// A page button's picture, and its caption below it in white.
struct finance_button : menu_page_button {
    void on_create() override {
        button::on_create();
        page = page_mine;
        depth = 100;
        frame_speed = 0;
        caption_font = 4;
    }
    void on_draw() override {
        if (!menu_page_drawn(*this)) return;
        frame = xscale < 1 ? 1 : 0;
        sc_draw_button(*this, "", caption_font);
        sc_font(caption_font, 1, 0);
        // Outlined: white on the sand alone reads at under 4:1.
        sc_print(x, y + 44 * yscale, caption, 0xffffff, true, 0x000000, xscale);
        if (arrow_due()) sc_draw_tutorial_arrow(*this, x, y - 60, 0.75, 270, 1);
    }
    footprint ground() const { return around(*this, 45, 45, 55); }
    virtual bool arrow_due() const { return false; }
    // Its popup state on the controller.
    virtual popup_state_field* state(finance_controller& c) = 0;
    void on_page_click() override {
        if (auto* c = eng::world().first<finance_controller>()) *state(*c) = popup_state::requested;
    }
};

// The step-9 arrow points at the mine button until a mine is bought, then at the worker button.
bool step9_arrow(bool mine_button) {
    const player_state& p = player();
    return player_tutorial() == tutorial_step::worker_hired && footer_shows(page_mine) &&
           (sc_eq(p.finance_mine, 0) == mine_button);
}

struct finance_button_worker : finance_button {
    void on_create() override {
        finance_button::on_create();
        if (player_tutorial() < tutorial_step::worker_hired) return destroy();
        sprite = "spr_finance_button_worker";
        caption = sc_persian(sc_number_text(player().finance_worker) + " نفر");
    }
    bool arrow_due() const override { return step9_arrow(false); }
    popup_state_field* state(finance_controller& c) override { return &c.worker; }
};

struct finance_button_mine : finance_button {
    void on_create() override {
        finance_button::on_create();
        if (player_tutorial() < tutorial_step::worker_hired) return destroy();
        sprite = "spr_finance_button_mine";
        caption = sc_persian(sc_number_text(player().finance_mine) + " معدن");
    }
    bool arrow_due() const override { return step9_arrow(true); }
    popup_state_field* state(finance_controller& c) override { return &c.mine; }
    // The n-th mine needs level 2n − 1.
    void on_page_click() override {
        const player_state& p = player();
        if (sc_lt(p.finance_mine + p.finance_worker, p.xp_level / 2)) {
            finance_button::on_page_click();
            return;
        }
        transient().message = message_level_too_low;
        sc_sound_wrong();
    }
};

struct finance_button_efficiency : finance_button {
    void on_create() override {
        finance_button::on_create();
        if (player_tutorial() < tutorial_step::done) return destroy();
        sprite = "spr_finance_button_efficiency";
        caption = sc_persian("سطح " + sc_number_text(player().finance_efficiency));
    }
    popup_state_field* state(finance_controller& c) override { return &c.efficiency; }
};

struct finance_button_capacity : finance_button {
    void on_create() override {
        finance_button::on_create();
        if (player_tutorial() < tutorial_step::done) return destroy();
        sprite = "spr_finance_button_capacity";
        caption = sc_persian("سطح " + sc_number_text(player().finance_capacity));
    }
    popup_state_field* state(finance_controller& c) override { return &c.capacity; }
};

// The store's bar is drawn above the yard, so that no mine or worker in front of the building hides it.
struct finance_store_bar : menu_page_entity {
    eng::entity_id store_id = 0;
    void on_create() override { depth = 150; }
    void on_draw() override;
};

// How full the store is, 0 to 1; a store without capacity is full, and the ratio is never NaN.
double store_filled(double store, double capacity) {
    const double r = capacity > 0 ? store / capacity : 1;
    return r >= 0 ? std::min(r, 1.0) : 0;
}

// The store building: it fills up, shows a bar and the amount against the capacity, and gives its gold
// up as coins on a press.
struct finance_store : touch_control<finance_yard_part> {
    double C = 0;
    double bar_colour = 0;
    std::string text;       // shaped
    std::string full_text;  // shaped mark while the store is full, else empty
    double refresh = F;     // frames since the display was refreshed; F refreshes at once

    void on_create() override {
        sprite = "spr_finance_store";
        frame_speed = 0;
        depth = 600 - y;
        C = store_capacity();
        expose("C", &C);
        expose("bar_colour", &bar_colour);
        expose("text", &text);
        expose("full_text", &full_text);
        expose("refresh", &refresh);
        eng::world().create<finance_store_bar>(x, y)->store_id = id();
    }
    footprint ground() const override { return around(*this, 95, 140, bar_dy + bar_height + 2); }
    footprint picture() const override { return around(*this, 95, 180, bar_dy + bar_height + 2); }

    void on_step() override {
        sc_do_translate_menu(*this);
        if (refresh < F) refresh += 1;
        if (refresh >= F && near_view(*this)) {
            refresh = 0;
            refresh_display();
        }
    }

    void refresh_display() {
        const double store = player().finance_store;
        const double last = eng::sprite_frames(sprite) - 1;
        // After an absence the store may hold far more than C; the building is then simply full.
        const double filled = store_filled(store, C);
        frame = sc_floor(filled * last);
        full_text = sc_ge(store, C) ? sc_persian(store_full_mark) : std::string();
        if (sc_ge(store, C)) {
            bar_colour = 0x00ffff;
        } else {
            const int k = static_cast<int>(filled * 255);
            bar_colour = (255 - k) | (k << 8);
        }
        text = sc_persian(sc_number_text(sc_floor(store)) + "/" + sc_number_text(sc_floor(C)));
    }

    void on_press() override {
        player_state& p = player();
        if (!sc_gt(p.finance_store, 0)) return;
        const double gold = p.finance_store;
        p.money += gold;
        // It rises from the building's middle and stops over its roof, clear below the header.
        auto* e = eng::world().create<finance_effect>(x, y - collect_rise_start);
        e->text = sc_persian(sc_triple(sc_floor(gold)));
        sc_do_mission_add(mission_take_gold, gold);
        p.stats_finance += gold;
        p.finance_store = 0;
        sc_save();
        sc_sound_sell();
        refresh = F;
    }

    void on_draw() override {
        if (!menu_page_drawn(*this)) return;
        eng::draw_sprite(sprite, frame, x, y);
        if (player_tutorial() == tutorial_step::gold_taken && footer_shows(page_mine))
            sc_draw_tutorial_arrow(*this, x, y - 80, 0.75, 270, 1);
    }

    // The bar and the amount under the building, while the store holds gold.
    void draw_bar() const {
        if (!menu_page_drawn(*this) || !sc_gt(player().finance_store, 0)) return;
        const double left = x - bar_width / 2, top = y + bar_dy;
        eng::draw_rectangle(left - 2, top - 2, left + bar_width + 2, top + bar_height + 2, 0x000000, 0.85);
        eng::draw_rectangle(left, top, left + bar_width, top + bar_height, 0xb4d8e8);
        const double fill = store_filled(player().finance_store, C) * bar_width;
        eng::draw_rectangle(left, top, left + fill, top + bar_height, static_cast<int>(bar_colour));
        sc_font(1, 1, 1);
        sc_print(x, top + bar_height / 2, text, 0x000000);
        if (full_text.empty()) return;
        // The mark hangs under the bar on a red tag, as wide as the bar and a little more.
        const double tag_top = top + bar_height + 4, tag_h = 22;
        const double scale = caption_fit_scale(1, full_text, bar_width + 36, 1);
        const double half = std::min(eng::text_width(1, full_text) * scale, bar_width + 36) / 2 + 8;
        eng::draw_rectangle(x - half - 1, tag_top - 1, x + half + 1, tag_top + tag_h + 1, 0x000000, 0.85);
        eng::draw_rectangle(x - half, tag_top, x + half, tag_top + tag_h, store_full_colour);
        sc_print(x, tag_top + tag_h / 2, full_text, 0xffffff, false, 0, scale);
    }
};

void finance_store_bar::on_draw() {
    if (const auto* s = dynamic_cast<const finance_store*>(eng::world().find(store_id))) s->draw_bar();
}

// The depth scale of a mine or a worker whose feet stand at page y.
double yard_scale_at(double y) {
    const double t = std::clamp((y - yard_top) / (yard_bottom - yard_top), 0.0, 1.0);
    return far_scale + (near_scale - far_scale) * t;
}

// All that a mine or a worker at his mine draws with its feet at (x, y): the tallest pose over the widest
// picture, the mine's.
footprint walker_picture_at(double x, double y) {
    const double s = yard_scale_at(y);
    return {x - 64 * s, y - 134 * s, x + 64 * s, y + 8 * s};
}

// Whether a mine or a worker drawn over `drawn` would hide or stand behind nothing else of the yard: no
// other mine or worker, the store with its bar, a decoration or a page button. `self` does not count.
bool yard_free(const footprint& drawn, const eng::entity* self);

// A random place in the yard whose picture is free, tried a good many times; the last one tried when the
// yard has no room left.
std::pair<double, double> free_yard_spot(const eng::entity* self);

// A mine or a worker: it fades in, and moves to a fresh random place while its picture overlaps another's.
struct finance_yard_walker : finance_yard_part {
    double moves = 0;  // how often it has been moved already; a yard with no room left stops moving it
    double scale = 1;  // its depth scale, fixed where it stands

    void on_create() override {
        alpha = -1;
        depth = 600 - y;
        scale = yard_scale_at(ystart);
        expose("moves", &moves);
        expose("scale", &scale);
    }
    footprint ground() const override { return picture(); }
    footprint picture() const override { return walker_picture_at(xstart, ystart); }
    double yard_scale() const { return scale; }

    // A new one of the same kind at (x, y), one move further.
    virtual finance_yard_walker* replace_at(double x, double y) = 0;

    void on_step() override {
        sc_do_translate_menu(*this);
        if (alpha < 1) alpha = std::min(1.0, alpha + 0.05);
        if (moves < yard_moves_max && !yard_free(picture(), this)) {
            const auto [nx, ny] = free_yard_spot(this);
            replace_at(nx, ny)->moves = moves + 1;
            destroy();
        }
    }
};

double yard_x() { return page_x + yard_left + eng::random_real(yard_right - yard_left); }
double yard_y() { return yard_top + eng::random_real(yard_bottom - yard_top); }

// What a mine or a worker must keep off: every other yard part's picture and the page buttons' ground.
std::vector<footprint> yard_taken(const eng::entity* self) {
    std::vector<footprint> taken;
    for (const auto* other : eng::world().each<finance_yard_part>())
        if (other != self) taken.push_back(other->picture());
    for (const auto* b : eng::world().each<finance_button>()) taken.push_back(b->ground());
    return taken;
}

bool clear_of(const footprint& drawn, const std::vector<footprint>& taken) {
    return std::none_of(taken.begin(), taken.end(), [&](const footprint& t) { return t.overlaps(drawn); });
}

bool yard_free(const footprint& drawn, const eng::entity* self) { return clear_of(drawn, yard_taken(self)); }

std::pair<double, double> free_yard_spot(const eng::entity* self) {
    const std::vector<footprint> taken = yard_taken(self);
    double x = 0, y = 0;
    for (int i = 0; i < yard_spot_tries; ++i) {
        x = yard_x();
        y = yard_y();
        if (clear_of(walker_picture_at(x, y), taken)) break;
    }
    return {x, y};
}

// A bought mine that waits for a worker: always a full one.
struct finance_mine : finance_yard_walker {
    void on_create() override {
        finance_yard_walker::on_create();
        sprite = "spr_finance_mine";
        frame_speed = 0;
        frame = eng::sprite_frames(sprite) - 1;
    }
    finance_yard_walker* replace_at(double nx, double ny) override {
        return eng::world().create<finance_mine>(nx, ny);
    }
    void on_draw() override {
        if (!menu_page_drawn(*this) || alpha <= 0) return;
        const double s = yard_scale();
        eng::draw_sprite(sprite, frame, x, y, s, s, 0, 0xffffff, alpha);
    }
};

// A hired worker at his mine: he digs while the store has room and sleeps while it is full, waking now and
// then between naps.
struct finance_worker : finance_yard_walker {
    enum class pose : int { awake = 0, digging = 1, asleep = 2 };
    static constexpr const char* pose_sprites[3] = {"spr_worker_idle", "spr_worker_dig", "spr_worker_sleep"};

    named_state<pose> state = pose::awake;
    double value = 0;       // the gold left in his mine when the page was built
    double mine_index = 0;  // the frame of his mine's picture
    double C = 0;
    double idle_t = 0, idle_time = 0;
    double refresh = F;  // F checks at once

    void on_create() override {
        finance_yard_walker::on_create();
        C = store_capacity();
        idle_time = 3 + eng::random_real(4);
        xscale = eng::random_whole(0, 1) == 0 ? -1 : 1;
        sprite = pose_sprites[static_cast<int>(pose::awake)];
        frame_speed = 0;
        expose("state", &state.number);
        expose("value", &value);
        expose("mine_index", &mine_index);
        expose("idle_t", &idle_t);
        expose("idle_time", &idle_time);
    }
    finance_yard_walker* replace_at(double nx, double ny) override {
        auto* w = eng::world().create<finance_worker>(nx, ny);
        w->value = value;
        w->mine_index = mine_index;
        return w;
    }

    bool digging() const { return state == pose::digging; }
    // Takes pose p, its animation from the start.
    void show(pose p) {
        state = p;
        sprite = pose_sprites[static_cast<int>(p)];
        frame = 0;
        frame_speed = 0.5;
    }

    void on_step() override {
        finance_yard_walker::on_step();
        if (!alive()) return;
        if (refresh < F) refresh += 1;
        if (refresh < F || !near_view(*this)) return;
        refresh = 0;
        const double store = player().finance_store;
        if (sc_lt(store, C)) {
            if (!digging()) show(pose::digging);
        } else if (sc_lt(idle_t, idle_time)) {
            if (state != pose::asleep) show(pose::asleep);
            idle_t += 1;
            if (sc_ge(idle_t, idle_time)) show(pose::awake);
        } else {
            show(pose::asleep);
            idle_t = 0;
            idle_time = 4 + eng::random_real(3);
        }
    }

    // After the animation has moved: the stroke's sound on its last half-frame, the dust on frame 13.
    void on_end_step() override {
        if (!digging() || !menu_on_screen(*this)) return;
        const double n = eng::sprite_frames(sprite);
        if (sc_eq(frame, n - 0.5)) sc_sound_mine();
        const double s = yard_scale();
        if (sc_eq(frame, 13)) eng::effect_smoke(x + 30 * xscale * s, y - 4 * s, dust_colour, 0.6 * s);
    }

    void on_draw() override {
        if (!menu_page_drawn(*this) || alpha <= 0) return;
        const double s = yard_scale();
        eng::draw_sprite("spr_finance_mine", mine_index, x, y, s, s, 0, 0xffffff, alpha);
        eng::draw_sprite(sprite, frame, x, y, xscale * s, yscale * s, 0, 0xffffff, alpha);
    }
};

// The yard's background: a half-page picture, then its mirror image right beside it. The mine office is
// the last page: the pair repeats once more past its right edge, so a drag or the spring's overshoot
// beyond it shows more of the yard, never the void.
struct finance_bg : menu_page_entity {
    void on_create() override {
        sprite = "spr_finance_bg";
        depth = 1000;
    }
    void on_draw() override {
        if (!menu_page_drawn(*this)) return;
        for (double left : {x, x + W}) {
            eng::draw_sprite(sprite, 0, left, y);
            eng::draw_sprite(sprite, 0, left + W, y, -1, 1);
        }
    }
};

void settle_purchase(finance_controller* c);

// The popup's confirm settles the open purchase.
struct finance_upgrade : menu_yes_button {
    void on_click() override {
        if (auto* c = eng::world().first<finance_controller>()) settle_purchase(c);
    }
};
struct finance_cancel : menu_no_button {
    void on_create() override {
        menu_no_button::on_create();
        caption = sc_persian("لغو");
    }
    void on_click() override {
        if (auto* c = eng::world().first<finance_controller>())
            if (popup_state_field* s = c->open_state()) *s = popup_state::closing;
    }
};

// Pays and grants the open purchase, or refuses; the menu restarts either way.
void settle_purchase(finance_controller* c) {
    const finance_purchase* open = open_purchase(*c);
    if (!open) return;
    player_state& p = player();
    transient_state& t = transient();
    const double cost = c->upgrade_cost;
    if (sc_ge(p.money, cost)) {
        p.money -= cost;
        if (open->grant(p, t)) {
            sc_sound_buy();
        } else {
            p.money += cost;
            sc_sound_wrong();
        }
        sc_save();
    } else {
        t.message = message_no_gold;
        sc_sound_wrong();
    }
    eng::world().restart_scene();
}

std::string price_line(const char* label, double price) {
    return sc_persian(label + sc_triple(price) + " " + transient().money_unit);
}

}  // namespace

double finance_price_efficiency(double level) { return std::floor(std::pow(2.0, level / 2) * 1000); }
double finance_price_capacity(double level) { return std::floor((1 + level / 2) * (1 + level / 2) * 1000); }

void finance_controller::on_create() {
    depth = -1000;
    const player_state& p = player();
    for (const finance_purchase& u : purchases) this->*u.headline = sc_persian(u.headline_text(p));

    eng::game& g = eng::world();
    g.create<finance_furniure>(page_x + 95, 145)->frame = 0;
    g.create<finance_furniure>(page_x + 725, 280)->frame = 1;
    g.create<finance_store>(page_x + store_x, store_y);
    // Each one is made where it stands free of those before it, so the yard comes up settled.
    for (int i = 0; i < p.finance_mine && i < finance_mines_max; ++i) {
        const auto [mx, my] = free_yard_spot(nullptr);
        g.create<finance_mine>(mx, my);
    }
    const double V = full_mine();
    const double last = eng::sprite_frames("spr_finance_mine") - 1;
    for (int i = 0; i < p.finance_worker && i < finance_mines_max; ++i) {
        const auto [wx, wy] = free_yard_spot(nullptr);
        auto* w = g.create<finance_worker>(wx, wy);
        w->value = p.mine[static_cast<std::size_t>(i)];
        w->mine_index = std::clamp(sc_floor(w->value / V * last), 0.0, last);
    }

    for (const finance_purchase& u : purchases) expose(u.name, &(this->*u.state).number);
    expose("upgrade_cost", &upgrade_cost);
    expose("upgrade_text", &upgrade_text);
    expose("text", &text);
    for (const finance_purchase& u : purchases) expose(std::string(u.name) + "_text", &(this->*u.headline));
    expose("board_scale", &popup.board_scale);
    expose("text_alpha", &popup.text_alpha);
}

popup_state_field* finance_controller::open_state() {
    const finance_purchase* u = open_purchase(*this);
    return u ? &(this->*u->state) : nullptr;
}

void finance_controller::on_step() {
    const player_state& p = player();
    for (const finance_purchase& u : purchases) {
        popup_state_field& state = this->*u.state;
        if (state == popup_state::requested) {
            upgrade_cost = u.price(p);
            upgrade_text = price_line(u.label, upgrade_cost);
            text = this->*u.headline;
            const char* confirm = u.confirm;
            popup.open(*this, state, true, [confirm](menu_popup& m) {
                const double cx = W / 2, cy = H / 2 + menu_message_buttons_y();
                m.add<finance_upgrade>(cx + 100, cy)->caption = sc_persian(confirm);
                m.add<finance_cancel>(cx - 100, cy);
            });
            popup.board_scale = 0;
            popup.text_alpha = 0;
        } else if (state == popup_state::shown) {
            popup.animate();
        } else if (state == popup_state::closing) {
            popup.close(state);
        }
    }
}

void finance_controller::on_destroy() { popup.release_capture(); }

void finance_controller::on_draw() {
    if (!open_state()) return;
    const transient_state& t = transient();
    eng::draw_image(popup.image, 0, 0);
    eng::draw_rectangle(0, 0, W, H, 0x000000, 0.8);
    const double s = popup.board_scale;
    eng::draw_sprite("spr_board", 0, W / 2, H / 2, s, s, 0, 0xffffff, std::clamp(s, 0.0, 1.0));
    const int colour = sc_int(t.message_color);
    const int outline = sc_int(t.message_outline_color);
    sc_font(8, 1, 1);
    sc_print(W / 2, H / 2 - 35, text, colour, t.message_outline != 0, outline, 1, 0, popup.text_alpha);
    sc_font(7, 1, 1);
    sc_print(W / 2, H / 2 + 30, upgrade_text, colour, t.message_outline != 0, outline, 1, 0, popup.text_alpha);
}

void finance_effect::on_create() {
    depth = -950;
    sprite = "spr_finance_effect";
    alpha = 0;
    expose("text", &text);
    expose("phase", &phase);
    expose("timer", &timer);
}

// While rising the timer moves twice a frame: once for the height, once for the opacity.
void finance_effect::on_step() {
    if (phase == 0) {
        if (timer < F) {
            timer += 1;
            rise = eng::ease_out_expo(timer, 0, 80, F);
            timer += 1;
            alpha = eng::ease_out_expo(timer, 0, 1, F);
        }
        if (timer >= F) {
            phase = 1;
            timer = 0;
        }
    } else if (timer < F) {
        timer += 1;
        alpha = 1 - eng::ease_out_expo(timer, 0, 1, F);
    } else {
        destroy();
    }
}

void finance_effect::on_draw() { sc_draw_floating_amount(*this, text, rise); }

void sc_draw_floating_amount(const eng::entity& e, const std::string& text, double rise) {
    if (e.alpha <= 0) return;
    const double a = std::min(1.0, e.alpha);
    const int slot = 9;
    const double icon = 44, gap = 4;
    const double width = icon + gap + eng::text_width(slot, text);
    const double left = e.x - width / 2, y = e.y - rise;
    eng::draw_sprite(e.sprite, 0, left + icon / 2, y, 1, 1, 0, 0xffffff, a);
    sc_font(slot, 0, 1);
    sc_print(left + icon + gap, y, text, effect_gold, true, effect_brown, 1, 0, a);
}

void finance_build_page(eng::game& g) {
    g.create<finance_controller>(page_x, 0);
    g.create<finance_bg>(page_x, 0);
    g.create<finance_button_worker>(page_x + worker_button_x, buttons_y);
    g.create<finance_button_mine>(page_x + mine_button_x, buttons_y);
    g.create<finance_button_efficiency>(page_x + efficiency_button_x, buttons_y);
    g.create<finance_button_capacity>(page_x + capacity_button_x, buttons_y);
}
