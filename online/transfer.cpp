// The transfer screen: three boxes on the profile screen's pictures. A press on the first makes a transfer
// code (valid 15 minutes, once); on the second asks for a code from another device and brings its
// progress here; on the third makes a new recovery code, replacing the one before.
#include "online/transfer.h"

#include <optional>
#include <string>

#include "core/transient.h"
#include "engine/device.h"
#include "engine/gfx.h"
#include "online/cloud.h"
#include "text/helpers.h"
#include "text/persian.h"
#include "ui/footer.h"
#include "ui/sound_cues.h"
#include "ui/touch.h"

namespace {

constexpr double W = eng::screen_w;

constexpr double label_rise = 45;
constexpr double note_drop = 48;

const char* const title_text = "انتقال بازی";
const char* const wait_text = "صبر کن...";
const char* const tap_text = "برای گرفتن کد بزن";
const char* const enter_text = "برای وارد کردن کد بزن";
const char* const enter_prompt = "کد انتقال یا کد بازیابی رو وارد کن";

struct box_layout {
    const char* label;
    const char* note;
    double x, y;
};

constexpr box_layout boxes[3] = {
    {"کد انتقال به یه دستگاه دیگه", "این کد ۱۵ دقیقه و فقط یه بار کار میکنه", W / 2 + 200, 150},
    {"کد از یه دستگاه دیگه", "بازی اون دستگاه میاد اینجا", W / 2 - 200, 150},
    {"کد بازیابی", "یه جا یادداشتش کن؛ اگه دستگاهت گم شد بازیت رو برمیگردونه. دوباره بزنی کد تازه میگیری", W / 2,
     300},
};

// The codes on show, kept while the screen is left and entered again in this run.
struct shown_codes {
    std::string transfer, recovery;
};
shown_codes& codes() {
    static shown_codes c;
    return c;
}

// A line of the server's answer on the message board; a line break starts its second line.
void tell(const std::string& line) {
    if (line.empty()) return;
    const auto cut = line.find('\n');
    transient().message = line.substr(0, cut);
    transient().message2 = cut == std::string::npos ? "" : line.substr(cut + 1);
}

struct transfer_box : touch_control<eng::entity> {
    double index = 0;
    std::string label, value, note;  // shaped
    std::string code;                // the code on show, as the server gave it

    void on_create() override {
        depth = 0;
        sprite = "spr_profile_box";
        expose("index", &index);
        expose("label", &label);
        expose("value", &value);
        expose("code", &code);
    }

    int which() const { return static_cast<int>(index); }

    void refresh() {
        label = sc_persian(boxes[which()].label);
        note = sc_persian(boxes[which()].note);
        code = which() == 0 ? codes().transfer : which() == 2 ? codes().recovery : "";
        if (cloud_busy()) value = sc_persian(wait_text);
        else if (which() == 1) value = sc_persian(enter_text);
        else value = code.empty() ? sc_persian(tap_text) : code;
    }

    void on_press() override {
        if (cloud_busy()) return;
        sc_sound_click();
        const int kind = which();
        if (kind == 0) {
            cloud_make_code([](const std::string& line, const std::string& c) {
                if (!c.empty()) codes().transfer = c;
                tell(line);
            });
        } else if (kind == 2) {
            cloud_make_recovery([](const std::string& line, const std::string& c) {
                if (!c.empty()) codes().recovery = c;
                tell(line);
            });
        } else {
            std::optional<std::string> typed = eng::device_services().text_input(enter_prompt, "");
            if (!typed) return;
            cloud_take_code(*typed, [](const std::string& line, const std::string& c) {
                if (!c.empty()) codes().recovery = c;
                codes().transfer.clear();
                tell(line);
                // The screen is built again over the progress that came.
                if (line == cloud_line_taken) eng::world().goto_scene("room_transfer");
            });
        }
    }

    void on_step() override { refresh(); }

    void on_draw() override {
        eng::draw_sprite(sprite, 0, x, y);
        sc_font(5, 1, 1);
        sc_print(x, y - label_rise, label, 0xffffff, true, 0x000000);
        sc_font(7, 1, 1);
        sc_print(x, y, value, 0x000000);
        sc_font(2, 1, 1);
        sc_print(x, y + note_drop, note, 0xffffff, true, 0x000000);
    }
};

// Where the progress stands on the server, read again twice a second.
constexpr double status_every = eng::frame_rate / 2;
constexpr double status_y = 76;

struct transfer_controller : eng::entity {
    std::string title;
    std::string status, status_shaped;
    double status_timer = 0;
    void on_create() override {
        depth = 1000;
        eng::game& g = eng::world();
        g.create<ui_footer>(W / 2, eng::screen_h);
        title = sc_persian(title_text);
        expose("status", &status);
        read_status();
        for (int k = 0; k < 3; ++k) {
            auto* b = g.create<transfer_box>(boxes[k].x, boxes[k].y);
            b->index = k;
            b->refresh();
        }
    }
    void read_status() {
        const std::string now = cloud_status_line();
        if (now == status) return;
        status = now;
        status_shaped = sc_persian(now);
    }
    void on_step() override {
        if (++status_timer < status_every) return;
        status_timer = 0;
        read_status();
    }
    void on_draw() override {
        eng::draw_sprite("spr_levelup_bg", 0, 0, 0);
        sc_font(9, 1, 1);
        sc_print(W / 2, 42, title, 0xffffff, true, 0x000000);
        sc_font(2, 1, 1);
        sc_print(W / 2, status_y, status_shaped, 0xffffff, true, 0x000000);
    }
    void on_key(eng::key k) override {
        if (k != eng::key::back) return;
        sc_sound_click();
        eng::world().goto_scene("room_menu");
    }
};

}  // namespace

void transfer_build_scene(eng::game& g) { g.create<transfer_controller>(0, 0); }
