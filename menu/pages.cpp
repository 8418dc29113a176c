// The pages around the home page: until each page's own screen arrives it shows its background, so the
// menu slides over five real pages from the first day.
#include "core/player.h"
#include "core/transient.h"
#include "engine/gfx.h"
#include "menu/menu.h"
#include "menu/pages.h"
#include "training/practice.h"

namespace {

constexpr double W = eng::screen_w;

// The background of a page whose own entities are still to come.
struct menu_page_frame : menu_page_entity {
    bool mirrored_pair = false;  // a half-page picture drawn twice, the second time mirrored

    void on_create() override { depth = 1000; }
    void on_draw() override {
        if (!menu_page_drawn(*this) || sprite.empty()) return;
        if (!mirrored_pair) {
            eng::draw_sprite(sprite, 0, x, y);
            return;
        }
        eng::draw_sprite(sprite, 0, x, y);
        eng::draw_sprite(sprite, 0, x + W, y, -1, 1);
    }
};

menu_page_frame* frame_at(eng::game& g, int page, const char* picture) {
    auto* f = g.create<menu_page_frame>((page - 2) * W, 0);
    f->sprite = picture;
    return f;
}

}  // namespace

// The shop's packs, its information and its switch (iap_info, iap_buy, iap_buy2, the offer card,
// iap_change) are built here by the shop.
void menu_build_shop_page(eng::game& g) { frame_at(g, page_shop, "spr_levelup_bg"); }

// The practice page's controller, background, cage, fighter, poster and blow buttons are built here by
// the training screen.
void menu_build_practice_page(eng::game& g) { practice_build_page(g); }

// The work page's background, miner, efficiency, spider and buy-mine button are built here by the work
// page.
void menu_build_work_page(eng::game& g) { frame_at(g, page_work, "spr_work_bg"); }

// The mine office's controller, yard and four buttons are built here by the mine office.
void menu_build_mine_page(eng::game& g) { frame_at(g, page_mine, "spr_finance_bg")->mirrored_pair = true; }

// The review prompt joins with the review screen.
void menu_create_app_review(eng::game&) {}

// Music and sound, gift code and credits, Telegram and Instagram join with the settings screen.
void menu_add_setting_controls(menu_popup&) {}

