// The choice between two copies, on the message board's picture with the game's buttons and font.
#include "online/cloud_board.h"

#include <cmath>
#include <ctime>
#include <string>
#include <vector>

#include "core/transient.h"
#include "engine/clock.h"
#include "engine/gfx.h"
#include "text/helpers.h"
#include "text/persian.h"
#include "ui/button.h"
#include "ui/popup.h"
#include "ui/sound_cues.h"

namespace {

constexpr double W = eng::screen_w;
constexpr double H = eng::screen_h;
constexpr double F = eng::frame_rate;

// Above the menu's own popups.
constexpr double board_depth = -1100;
// The buttons use the same offset as the text, so each stands under the copy it keeps.
constexpr double column = 130;      // each side's centre, this far right (this device) or left of the middle
// The seven rows of cloud_board_lines run from 104 to 104 + 6 * 28 = 272, which leaves room for
// the notes at 308 and 330 above the buttons at 388. Another row would end at 300 and crowd the
// first note.
constexpr double title_y = 64, rows_top = 104, row_step = 28;
constexpr double buttons_y = 388;
// The message board's picture, drawn taller to hold both sides.
constexpr double board_yscale = 1.4;

const char* const title_line = "بازیت روی دو تا دستگاه جلو رفته، کدوم رو نگه داریم؟";
const char* const here_title = "این دستگاه";
const char* const there_title = "روی سرور";
const char* const kept_line = "اون یکی هم روی سرور میمونه";
const char* const bought_line = "خریدهای اون یکی به این که نگه میداری اضافه میشه";

}  // namespace

// Each unit is rounded down: 3599 seconds gives 59 minutes, 90000 gives 1 day. A negative age,
// from a server time ahead of this device's clock, falls into the first case and reads as just
// now.
std::string cloud_ago_text(double seconds) {
    if (seconds < 60) return "همین الان";
    if (seconds < 3600) return sc_number_text(std::floor(seconds / 60)) + " دقیقه پیش";
    if (seconds < 86400) return sc_number_text(std::floor(seconds / 3600)) + " ساعت پیش";
    return sc_number_text(std::floor(seconds / 86400)) + " روز پیش";
}

namespace {

struct cloud_choice;

// A button under one side: keeps that copy.
struct cloud_keep : button {
    bool server = false;
    double grow_timer = 0;
    void on_create() override {
        button::on_create();
        // In front of the board, which would otherwise cover it.
        depth = board_depth - 10;
        xscale = yscale = 0;
        alpha = 0;
        expose("grow_timer", &grow_timer);
    }
    void on_button_step() override {
        // Size and opacity grow together from 0 to 1 over half a second of steps, then stay put.
        if (grow_timer >= F / 2) return;
        grow_timer += 1;
        xscale = yscale = alpha = grow_timer / (F / 2);
    }
    // Defined below cloud_choice, whose members it needs, while cloud_choice needs the button
    // types complete to add them.
    void on_click() override;
};
struct cloud_keep_here : cloud_keep {
    void on_create() override {
        cloud_keep::on_create();
        sprite = "spr_button_lime";
        caption = sc_persian(here_title);
    }
};
struct cloud_keep_server : cloud_keep {
    void on_create() override {
        cloud_keep::on_create();
        // This flag travels through on_click and the board to the callback, where true means the
        // server's copy is taken.
        server = true;
        sprite = "spr_button_blue";
        caption = sc_persian(there_title);
    }
};

// The board itself: the captured menu, the veil, the board's picture and both sides.
struct cloud_choice : eng::entity {
    menu_popup popup;
    popup_state_field state;
    std::vector<std::string> here, there;  // shaped lines
    std::string title, kept, bought;       // shaped
    std::function<void(bool)> choose;
    bool chose_server = false;
    double chosen = 0;  // 1 once a button was pressed

    void on_create() override {
        depth = board_depth;
        expose("state", &state.number);
        expose("chosen", &chosen);
    }
    void on_step() override {
        if (state == popup_state::requested) {
            popup.open(*this, state, false, [](menu_popup& p) {
                p.add<cloud_keep_here>(W / 2 + column, buttons_y);
                p.add<cloud_keep_server>(W / 2 - column, buttons_y);
            });
        } else if (state == popup_state::shown) {
            popup.animate();
        } else if (state == popup_state::closing) {
            popup.close(state);
            // The callback and the answer are copied out before destroy, so nothing is read from
            // the board afterwards. The callback comes last because it may change the scene.
            const auto then = choose;
            const bool server = chose_server;
            destroy();
            if (then) then(server);
        }
    }
    void on_draw() override {
        if (state != popup_state::shown) return;
        eng::draw_image(popup.image, 0, 0);
        eng::draw_rectangle(0, 0, W, H, 0x000000, 0.8);
        const double s = popup.board_scale;
        // The opacity follows the scale but is capped at 1, in case the scale goes beyond it.
        eng::draw_sprite("spr_board", 0, W / 2, H / 2, s, s * board_yscale, 0, 0xffffff, std::min(1.0, s));
        const double a = popup.text_alpha;
        sc_font(5, 1, 1);
        sc_print(W / 2, title_y, title, 0x000000, false, 0, 1, 0, a);
        for (std::size_t i = 0; i < here.size(); ++i) {
            sc_font(i == 0 ? 5 : 3, 1, 1);
            const double y = rows_top + row_step * static_cast<double>(i);
            sc_print(W / 2 + column, y, here[i], 0x000000, false, 0, 1, 0, a);
            // Both lists come from cloud_board_lines and match row for row; the check keeps a
            // shorter one from being read past its end.
            if (i < there.size()) sc_print(W / 2 - column, y, there[i], 0x000000, false, 0, 1, 0, a);
        }
        sc_font(2, 1, 1);
        sc_print(W / 2, buttons_y - 80, kept, 0x000000, false, 0, 1, 0, a);
        if (!bought.empty()) sc_print(W / 2, buttons_y - 58, bought, 0x000000, false, 0, 1, 0, a);
    }
    // Done here and not in the closing branch, so a board destroyed without a choice gives up its
    // capture too.
    void on_destroy() override { popup.release_capture(); }
};

void cloud_keep::on_click() {
    auto* b = eng::world().first<cloud_choice>();
    // Only the first press on a fully opened board counts; a press on the other button afterwards
    // changes nothing.
    if (!b || b->state != popup_state::shown || b->chosen != 0) return;
    b->chosen = 1;
    b->chose_server = server;
    b->state = popup_state::closing;
}

}  // namespace

std::vector<std::string> cloud_board_lines(const char* title, const player_state& p, double ago) {
    // Whole minutes first, so the split below has no fraction: 135.7 becomes 135, shown as 2 hours
    // and 15 minutes.
    const double minutes = std::floor(p.stats_time_min);
    return {
        title,
        "سطح " + sc_number_text(p.xp_level),
        sc_triple(std::floor(p.money)) + " " + transient().money_unit,
        sc_triple(std::floor(p.gem)) + " الماس",
        "بهترین امتیاز " + sc_triple(std::floor(p.best_score)),
        sc_number_text(std::floor(minutes / 60)) + " ساعت و " + sc_number_text(std::fmod(minutes, 60)) +
            " دقیقه بازی",
        cloud_ago_text(ago < 0 ? 0 : ago),
    };
}

void cloud_board_show(eng::game& g, const player_state& here, const player_state& there, double there_at,
                      bool bought, std::function<void(bool)> choose) {
    // With a board already up the call does nothing, and the new copies and callback are dropped.
    if (g.exists<cloud_choice>()) return;
    auto* b = g.create<cloud_choice>(0, 0);
    // date_exit counts days, so it is scaled to seconds first: half a day is 43200. The server's
    // time is already in Unix seconds, hence the other clock below.
    const double here_ago = eng::clock_now() - here.date_exit * 86400.0;
    const double there_ago = static_cast<double>(std::time(nullptr)) - there_at;
    for (const auto& line : cloud_board_lines(here_title, here, here_ago)) b->here.push_back(sc_persian(line));
    for (const auto& line : cloud_board_lines(there_title, there, there_ago)) b->there.push_back(sc_persian(line));
    b->title = sc_persian(title_line);
    b->kept = sc_persian(kept_line);
    // Left empty otherwise, which on_draw takes as no note to print.
    if (bought) b->bought = sc_persian(bought_line);
    b->choose = std::move(choose);
    // on_step opens the board when it sees this state, with the texts and callback already in
    // place.
    b->state = popup_state::requested;
}
