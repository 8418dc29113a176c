// The footer: five tabs at the bottom of the menu and of the achievements, profile and level-up scenes.
// In the menu it also carries the sideways drag of the pages and the back key.
#include "core/compare.h"
#include "core/player.h"
#include "core/transient.h"
#include "core/tutorial.h"
#include "engine/gfx.h"
#include "text/helpers.h"
#include "text/persian.h"
#include "ui/footer.h"
#include "ui/overlays.h"
#include "ui/page.h"
#include "ui/sound_cues.h"

namespace {

constexpr double H = eng::screen_h;

// Icon centres by highlighted tab (rows) and tab (columns).
constexpr double icon_x[5][5] = {{100, 275, 425, 575, 725},
                                 {75, 250, 425, 575, 725},
                                 {75, 225, 400, 575, 725},
                                 {75, 225, 375, 550, 725},
                                 {75, 225, 375, 525, 700}};

// Upper bounds (exclusive) of tabs 0 to 3 by highlighted tab; tab 4 takes the rest. The highlighted
// tab is 200 px wide, the others 150.
constexpr double band_end[5][4] = {{200, 350, 500, 650},
                                   {150, 350, 500, 650},
                                   {150, 300, 500, 650},
                                   {150, 300, 450, 650},
                                   {150, 300, 450, 600}};

const char* const tab_captions[5] = {"فروشگاه", "تمرین", "خانه", "کار", "معدن"};

// Where the arrow points in the footer while step `next` is the next to show, or 0 for no arrow: at the
// tab whose page brings the step about.
double arrow_x(tutorial_step next, int highlighted) {
    switch (next) {
    case tutorial_step::punch_full: return highlighted == page_practice ? 0 : (highlighted == page_shop ? 275 : 225);
    case tutorial_step::gold_dug: return highlighted == page_work ? 0 : (highlighted == page_mine ? 525 : 575);
    case tutorial_step::shop_open:
    case tutorial_step::coins_bought: return highlighted == page_shop ? 0 : 75;
    case tutorial_step::worker_hired:
    case tutorial_step::gold_taken: return highlighted == page_mine ? 0 : 725;
    default: return 0;
    }
}

int clamp_tab(double t) { return t < 0 ? 0 : (t > 4 ? 4 : sc_int(t)); }

}  // namespace

double footer_icon_x(int highlighted, int tab) { return icon_x[clamp_tab(highlighted)][clamp_tab(tab)]; }

int footer_tab_at(int highlighted, double x) {
    const double* ends = band_end[clamp_tab(highlighted)];
    for (int k = 0; k < 4; ++k)
        if (x < ends[k]) return k;
    return 4;
}

void ui_footer::on_create() {
    depth = -900;
    sprite = "spr_footer";
    frame_speed = 0;
    highlight(clamp_tab(transient().page));
    for (int k = 0; k < 5; ++k) captions[k] = sc_persian(tab_captions[k]);
    // A tab pressed in another scene leads here with the finger still down in the band.
    const eng::input_state& in = eng::world().input();
    band_press = in.held && in.y >= H - 100 ? 1 : 0;
    expose("tab", &tab);
    expose("band_press", &band_press);
}

void footer_follow_page() {
    if (auto* f = eng::world().first<ui_footer>()) f->highlight(sc_int(transient().page));
}

bool footer_shows(int page) {
    const ui_footer* f = eng::world().first<ui_footer>();
    return f && f->tab == page;
}

void ui_footer::highlight(int k) {
    tab = clamp_tab(k);
    frame = tab;
}

void ui_footer::on_draw() {
    const int lit = clamp_tab(tab);
    eng::draw_sprite(sprite, lit, x, y);
    for (int k = 0; k < 5; ++k) {
        if (k == lit) eng::draw_sprite("spr_footer_icons", k, icon_x[lit][k], y - 55);
        else eng::draw_sprite("spr_footer_icons", k, icon_x[lit][k], y - 40, 0.75, 0.75);
    }
    sc_font(5, 1, 2);
    sc_print(icon_x[lit][lit], y - 10, captions[lit], 0xffffff, true, 0x000000);
    const double ax = arrow_x(player_tutorial(), lit);
    if (ax != 0) sc_draw_tutorial_arrow(*this, ax, y - 100, 0.75, 270, 0);
}

// The footer acts on the press itself.
void ui_footer::on_press() {
    transient_state& t = transient();
    const int k = footer_tab_at(clamp_tab(tab), eng::world().input().x);
    t.page = k;
    highlight(k);
    if (t.last_room != "room_menu") {
        t.in_menu = 0;
        eng::world().goto_scene("room_menu");
    } else {
        t.in_menu = 1;
    }
    if (auto* m = eng::world().first<menu_view>()) m->target = m->rest_of(t.page);
    sc_sound_click();
}

void ui_footer::on_global_press() { band_press = eng::world().input().y >= H - 100 ? 1 : 0; }

// Only above the footer band does a held finger drag the pages, and never one that went down in the band:
// a press on a tab that slides up stays a press on the tab.
void ui_footer::on_global_hold() {
    const eng::input_state& in = eng::world().input();
    if (band_press == 1 || in.y >= H - 100) return;
    if (auto* m = eng::world().first<menu_view>()) m->drag(in.x);
}

void ui_footer::on_global_release() {
    band_press = 0;
    auto* m = eng::world().first<menu_view>();
    if (!m) return;
    m->click_down = 0;
    if (m->click_press == 1) {
        m->resolve_swipe();
        footer_follow_page();
    }
}

void ui_footer::on_key(eng::key k) {
    if (k != eng::key::back) return;
    auto* m = eng::world().first<menu_view>();
    if (m && m->close == popup_state::closed) m->close = popup_state::requested;
}
