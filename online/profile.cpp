// The profile screen: seven boxes over the player's own data; a press changes a value (a text dialog, the
// gender switch, a step of the birth date), checks whether the profile is complete, saves and clicks.
#include <optional>
#include <string>

#include "core/compare.h"
#include "ui/global.h"
#include "core/player.h"
#include "core/save.h"
#include "core/transient.h"
#include "engine/device.h"
#include "engine/gfx.h"
#include "online/profile.h"
#include "online/protocol.h"
#include "text/helpers.h"
#include "text/persian.h"
#include "text/utf8.h"
#include "ui/footer.h"
#include "ui/page.h"
#include "ui/sound_cues.h"

namespace {

constexpr double W = eng::screen_w;

// The birth date's ranges.
constexpr double day_low = 1, day_high = 31;
constexpr double month_low = 1, month_high = 12;
constexpr double year_low = 1300, year_high = 1396;

// The label stands above the box centre; the birth date's year and day stand either side of the month.
constexpr double label_rise = 45;
constexpr int value_font = 7;
constexpr double date_spread = 100;
// A press on the birth date picks the day or the year beyond this distance from the centre.
constexpr double date_part_edge = 50;
// A value wider than the box less this margin on each side is drawn smaller, so it stays inside its box.
constexpr double value_margin = 14;

// A box of the screen: its label and centre, in the order of the screen's index.
struct box_layout {
    const char* label;
    double x, y;
};

constexpr box_layout boxes[7] = {
    {"شناسه کاربری", W / 2, 70},
    {"نام و نام خانوادگی", W / 2 + 200, 165},
    {"جنسیت", W / 2 - 200, 165},
    {"تاریخ تولد", W / 2 + 200, 260},
    {"شهر محل سکونت", W / 2 - 200, 260},
    {"شماره تلفن همراه", W / 2 + 200, 355},
    {"آدرس ایمیل", W / 2 - 200, 355},
};

// Asks for a text with the current value as default; a cancelled dialog keeps what was there, and so
// does a text longer than the server takes, with the reason on the message board.
// False for the refusal.
bool ask_text(const char* prompt, std::string& field) {
    std::optional<std::string> typed = eng::device_services().text_input(prompt, field);
    if (!typed) return true;
    if (utf8_to_codepoints(*typed).size() > profile_text_max) {
        transient().message = "متن وارد شده نباید بیشتر از " + std::to_string(profile_text_max) + " حرف باشد";
        sc_sound_wrong();
        return false;
    }
    field = *typed;
    return true;
}

struct profile_box : touch_control<eng::entity> {
    double index = 0;
    std::string label, value;            // shaped
    std::string year, month, day;        // shaped, the birth date's three parts
    double value_scale = 1;              // at most 1: a long value shrinks to fit its box

    void on_create() override {
        depth = 0;
        sprite = "spr_profile_box";
        expose("index", &index);
        expose("label", &label);
        expose("value", &value);
        expose("year", &year);
        expose("month", &month);
        expose("day", &day);
        expose("value_scale", &value_scale);
    }

    int which() const { return sc_int(index); }

    // Takes the box's label and value from the player state.
    void refresh() {
        const player_state& p = player();
        label = sc_persian(boxes[which()].label);
        switch (which()) {
        case 0: value = sc_persian(p.php_name); break;
        case 1: value = sc_persian(p.profile_name); break;
        case 2: value = sc_persian(sc_get_gender(p.profile_sex)); break;
        case 3:
            year = sc_persian(sc_number_text(p.profile_birth_year));
            month = sc_persian(sc_get_month(p.profile_birth_month));
            day = sc_persian(sc_number_text(p.profile_birth_day));
            break;
        case 4: value = sc_persian(p.profile_city); break;
        case 5: value = sc_persian(p.profile_phone); break;
        default: value = sc_persian(p.profile_email); break;
        }
        value_scale = 1;
        const eng::sprite_info* box = eng::sprite_get(sprite);
        const double room = (box ? box->width : 320) - 2 * value_margin;
        const double wide = eng::text_width(value_font, value);
        if (wide > room) value_scale = room / wide;
    }

    void on_press() override {
        player_state& p = player();
        transient_state& t = transient();
        bool taken = true;
        switch (which()) {
        case 0:
            if (p.php_name.empty()) {
                t.message = "برای دریافت شناسه کاربری، لازم است";
                t.message2 = "امتیاز خود را به صورت آنلاین ثبت کنید";
            } else {
                t.message = "شناسه کاربری را نمیتوان تغییر داد";
            }
            break;
        case 1: taken = ask_text("نام و نام خانوادگی خود را وارد کنید", p.profile_name); break;
        case 2: p.profile_sex = sc_eq(p.profile_sex, 0) ? 1 : 0; break;
        case 3: step_date(eng::world().input().x, eng::world().input().y); break;
        case 4: taken = ask_text("نام شهر محل سکونت خود را وارد کنید", p.profile_city); break;
        case 5: taken = ask_text("شماره تلفن همراه خود را وارد کنید", p.profile_phone); break;
        default: taken = ask_text("آدرس ایمیل خود را وارد کنید", p.profile_email); break;
        }
        // A refused text changes nothing: no save, and the wrong cue instead of the click.
        if (!taken) return;
        // Gender and birth date play no part in completing the profile.
        if (sc_eq(p.perfect_social, 0) && !p.profile_name.empty() && !p.profile_city.empty() &&
            !p.profile_phone.empty() && !p.profile_email.empty())
            p.perfect_social = 1;
        refresh();
        sc_save();
        sc_sound_click();
    }

    // Right of the centre the day, left of it the year, between them the month; above the centre up, else
    // down.
    void step_date(double px, double py) {
        player_state& p = player();
        const bool up = py < y;
        if (px > x + date_part_edge)
            p.profile_birth_day = profile_date_step(p.profile_birth_day, up, day_low, day_high);
        else if (px < x - date_part_edge)
            p.profile_birth_year = profile_date_step(p.profile_birth_year, up, year_low, year_high);
        else
            p.profile_birth_month = profile_date_step(p.profile_birth_month, up, month_low, month_high);
    }

    void on_draw() override {
        eng::draw_sprite(sprite, 0, x, y);
        sc_font(5, 1, 1);
        sc_print(x, y - label_rise, label, 0xffffff, true, 0x000000);
        sc_font(value_font, 1, 1);
        if (which() == 3) {
            eng::draw_sprite("spr_profile_birth", 0, x, y, 1, 1, 0, 0xffffff, 0.2);
            sc_print(x - date_spread, y, year, 0x000000);
            sc_print(x, y, month, 0x000000);
            sc_print(x + date_spread, y, day, 0x000000);
        } else {
            sc_print(x, y, value, 0x000000, false, 0, value_scale);
        }
    }
};

// The screen's controller: the background, and the back key that leads to the menu.
struct profile_controller : eng::entity {
    void on_create() override {
        depth = 1000;
        eng::game& g = eng::world();
        g.create<ui_footer>(W / 2, eng::screen_h);
        for (int k = 0; k < 7; ++k) {
            auto* b = g.create<profile_box>(boxes[k].x, boxes[k].y);
            b->index = k;
            b->refresh();
        }
    }
    void on_draw() override { eng::draw_sprite("spr_levelup_bg", 0, 0, 0); }
    void on_key(eng::key k) override {
        if (k != eng::key::back) return;
        sc_sound_click();
        eng::world().goto_scene("room_menu");
    }
};

// The home page's profile button.
struct menu_profile : menu_page_button {
    void on_create() override {
        button::on_create();
        if (sc_eq(player().achievement_active, 0)) {
            destroy();
            return;
        }
        depth = 400;
        sprite = "spr_menu_profile";
    }
    void on_page_click() override { eng::world().goto_scene("room_profile"); }
};

// Where the profile button stands on the home page: beside the settings button at the top right.
constexpr double menu_profile_x = 645, menu_profile_y = 120;

}  // namespace

double profile_date_step(double value, bool up, double low, double high) {
    const double next = up ? value + 1 : value - 1;
    if (sc_gt(next, high)) return low;
    if (sc_lt(next, low)) return high;
    return next;
}

void profile_build_scene(eng::game& g) { g.create<profile_controller>(0, 0); }

void profile_build_menu_button(eng::game& g) { g.create<menu_profile>(menu_profile_x, menu_profile_y); }
