// The view the menu's pages follow: where a page entity stands this frame, and the finger's drag.
#include "ui/page.h"

#include <cmath>

#include "core/compare.h"
#include "core/transient.h"

namespace {

constexpr double W = eng::screen_w;

}  // namespace

void sc_do_translate_menu(eng::entity& e) {
    const menu_view* m = eng::world().first<menu_view>();
    const transient_state& t = transient();
    // While dragging, x comes from the current page's rest plus the finger's displacement, not
    // from `pos`. An entity with xstart 1200 on page 3, swiped by -50, stands at 1200 - 800 - 50 =
    // 350.
    if (m && m->click_down > 0) e.x = e.xstart - (t.page - 2) * W + m->x_swipe;
    else if (m && t.in_menu == 1) e.x = e.xstart - m->pos;
}

bool menu_at_rest(const eng::entity& e, int page) {
    const double rest = e.xstart - (page - 2) * W;
    return std::fabs(e.x - rest) < 10;
}

bool menu_page_drawn(const eng::entity& e) { return e.x > -W && e.x < 2 * W; }

bool menu_on_screen(const eng::entity& e) { return e.x > 0 && e.x < W; }

void menu_view::drag(double finger_x) {
    // The first press after a freeze begins a drag of its own.
    if (was_frozen()) cancel_drag();
    last_live_frame = eng::world().frame_count();
    click_down = 1;
    if (click_press == 0) {
        click_press = 1;
        click_start = finger_x;
        pos_drag_start = pos;
    }
    const double previous = x_swipe;
    x_swipe = finger_x - click_start;
    spd = x_swipe - previous;
    // Kept in step with the finger so that entities switching back to `pos` after the drag carry
    // on from where they stand.
    pos = pos_drag_start - x_swipe;
}

void menu_view::resolve_swipe() {
    transient_state& t = transient();
    click_press = 0;
    // Exactly 80 px either way keeps the page, and the ends clamp at 0 and 4. From page 2 a swipe
    // of -81 gives page 3 and a target of -1600 + 3 * 800 = 800.
    if (x_swipe > swipe_change) t.page = std::fmax(0, t.page - 1);
    else if (x_swipe < -swipe_change) t.page = std::fmin(4, t.page + 1);
    target = rest_of(t.page);
}

void menu_view::cancel_drag() {
    if (click_press == 0 && click_down <= 0) return;
    click_press = 0;
    click_down = 0;
    spd = 0;
    target = rest_of(transient().page);
}

// Consecutive frames differ by one: after a last live frame of 10, frame 11 is no gap but frame 12
// is.
bool menu_view::was_frozen() const { return eng::world().frame_count() > last_live_frame + 1; }
