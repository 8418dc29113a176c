// The shop page: background, voucher balance, the row of five packs, the special-offer card, the coin/gem
// switch and the video buttons, each following the menu's view.
#include <algorithm>
#include <cmath>
#include <string>

#include "core/compare.h"
#include "core/player.h"
#include "core/transient.h"
#include "core/tutorial.h"
#include "engine/gfx.h"
#include "shop/shop.h"
#include "shop/video_ads.h"
#include "text/helpers.h"
#include "text/persian.h"
#include "ui/button.h"
#include "ui/caption.h"
#include "ui/footer.h"
#include "ui/overlays.h"
#include "ui/page.h"
#include "ui/sound_cues.h"

namespace {

constexpr double W = eng::screen_w;
constexpr double page_x = (page_shop - 2) * W;  // the page's left edge in layout positions

// Layout, in page pixels. The row stands between the header and the counter, index 0 at the right.
constexpr double row_y = 178;
constexpr double row_right = 670, row_step = 135;
constexpr double offer_x = 400, offer_y = 326;
constexpr double voucher_y = 78;
constexpr double change_x = 72, change_y = 322, change_scale = 0.65;
constexpr double tapsell_x = 730, chartboost_x = 180, video_y = 298;

// Pictures are drawn at 1/button_size_reduce of their size, like every control.
double reduce() { return transient().button_size_reduce; }

const char* const text_buy = "خرید";
const char* const text_offer_title = "پیشنهاد ویژه";
const char* const text_voucher = "بن خرید";
const char* const text_no_offer = "در حال حاضر پیشنهادی وجود ندارد";
const char* const text_toman = " تومان";

// Prints a shaped text centred at (x, y), shrunk to fit a width when it is wider (never below the floor).
void print_fit(double x, double y, const std::string& shaped, int font, int colour, bool outline, double scale,
               double max_width) {
    sc_font(font, 1, 1);
    sc_print(x, y, shaped, colour, outline, 0x000000, caption_fit_scale(font, shaped, max_width, scale));
}

// The shop's background. The shop is the first page: a mirrored copy carries the room on past its left
// edge, so a drag or the spring's overshoot beyond it shows more of the shop, never the void.
struct shop_bg : menu_page_entity {
    void on_create() override {
        depth = 1000;
        sprite = "spr_shop_bg";
    }
    void on_draw() override {
        if (!menu_page_drawn(*this)) return;
        eng::draw_sprite(sprite, 0, x, y);
        eng::draw_sprite(sprite, 0, x, y, -1, 1);
    }
};

// The voucher balance while there is one, and the line that stands for a missing offer.
struct iap_info : menu_page_entity {
    std::string voucher_label, voucher_balance, no_offer;  // shaped when the page is built
    bool show_voucher = false, show_no_offer = false;

    void on_create() override {
        depth = 200;
        const player_state& p = player();
        show_voucher = sc_gt(p.iap_reward, 0);
        show_no_offer = sc_eq(p.special_offer_active, 0);
        voucher_label = sc_persian(text_voucher);
        voucher_balance = sc_persian(sc_triple(sc_floor(p.iap_reward)) + text_toman);
        no_offer = sc_persian(text_no_offer);
        expose("show_voucher", &show_voucher);
        expose("show_no_offer", &show_no_offer);
        expose("voucher_balance", &voucher_balance);
    }
    void on_draw() override {
        if (!menu_page_drawn(*this)) return;
        if (show_voucher) {
            // Right to left: the voucher, its label, the balance.
            const double cy = y + voucher_y;
            eng::draw_sprite("spr_iap_voucher_band", 0, x + 400, cy);
            eng::draw_sprite("spr_iap_voucher", 0, x + 520, cy, 0.55, 0.55);
            sc_font(8, 2, 1);
            sc_print(x + 485, cy - 2, voucher_label, 0x000000);
            sc_font(8, 0, 1);
            sc_print(x + 265, cy - 2, voucher_balance, 0xffffff, true, 0x000000);
        }
        if (show_no_offer) print_fit(x + offer_x, y + offer_y, no_offer, 8, 0xffffff, true, 1, 420);
    }
};

// A card of the shop: its picture is its buy button. Fields as the driver sees them.
struct iap_card : menu_page_button {
    double index = 0, special = 0, value = 0, price = 0;
    bool gem = false;
    std::string info, price_draw, buy_text;  // shaped

    void on_create() override {
        button::on_create();
        page = page_shop;
        depth = 100;
        expose("index", &index);
        expose("special", &special);
        expose("value", &value);
        expose("price", &price);
        expose("info", &info);
        expose("price_draw", &price_draw);
        buy_text = sc_persian(text_buy);
    }

    // Takes the pack it sells and makes its texts.
    void sell(const shop_pack& pack, const std::string& contents) {
        index = pack.index;
        special = pack.special;
        value = pack.value;
        price = pack.price;
        gem = pack.gem;
        info = sc_persian(contents);
        price_draw = sc_persian(sc_triple(price) + text_toman);
    }

    void on_page_click() override { shop_buy({special, index, price, value, gem}); }
};

// A pack of the row: the card, its icon, the contents above it, the price near its foot, the buy caption.
struct iap_pack_card : iap_card {
    const char* icons = "spr_iap_coin_icons";

    void on_create() override {
        iap_card::on_create();
        sprite = "spr_iap_card";
        hit_w = 150 / reduce();
        hit_h = 210 / reduce();
    }
    void on_draw() override {
        if (!menu_page_drawn(*this)) return;
        const double k = xscale;
        eng::draw_sprite(sprite, 0, x, y, k / reduce(), k / reduce());
        eng::draw_sprite(icons, index, x, y - 14 * k, 0.6 * k, 0.6 * k);
        print_fit(x, y - 64 * k, info, 2, 0xffffff, true, k, 112 * k);
        print_fit(x, y + 28 * k, price_draw, 0, 0x000000, false, k, 112 * k);
        sc_font(5, 1, 1);
        sc_print(x, y + 50 * k, buy_text, 0xffffff, true, 0x000000, k);
        // Tutorial step 8 points at the first pack's button while the shop tab is lit.
        if (sc_eq(index, 0) && player_tutorial() == tutorial_step::coins_bought) {
            const ui_footer* f = eng::world().first<ui_footer>();
            if (f && sc_eq(f->tab, page_shop)) sc_draw_tutorial_arrow(*this, x, y + 90, 0.7, 90, 1);
        }
    }
};

// A coin pack, or the special offer when special is 1.
struct iap_buy : iap_pack_card {
    std::string title;  // shaped, for the offer

    void on_draw() override {
        if (sc_eq(special, 0)) {
            iap_pack_card::on_draw();
            return;
        }
        if (!menu_page_drawn(*this)) return;
        const double k = xscale, s = k / reduce();
        eng::draw_sprite("spr_iap_offer_card", 0, x, y, s, s);
        eng::draw_sprite("spr_iap_offer_icons", index, x + 140 * s, y - 5 * s, 0.85 * s, 0.85 * s);
        // The texts keep to the left of the icon; the price stands right of the buy button.
        print_fit(x - 52 * s, y - 38 * s, title, 9, 0xffffff, true, k, 268 * s);
        print_fit(x - 52 * s, y + 2 * s, info, 6, 0xffffff, true, k, 268 * s);
        // White outlined: black on the offer's violet reads at only 4:1.
        print_fit(x + 21 * s, y + 38 * s, price_draw, 2, 0xffffff, true, k, 120 * s);
        sc_font(5, 1, 1);
        sc_print(x - 120 * s, y + 38 * s, buy_text, 0xffffff, true, 0x000000, k);
    }

    // Makes the card the offer: the wide board, hit on the whole of it.
    void make_offer() {
        sprite = "spr_iap_offer_card";
        hit_w = 420 / reduce();
        hit_h = 150 / reduce();
        title = sc_persian(text_offer_title);
    }
};

// A gem pack.
struct iap_buy2 : iap_pack_card {
    void on_create() override {
        iap_pack_card::on_create();
        icons = "spr_iap_gem_icons";
    }
};

// The coin/gem switch: names the set it leads to, and shows it on release.
struct iap_change : menu_page_button {
    std::string top, bottom;  // shaped: "buy" over "gems" or "coins"

    void on_create() override {
        button::on_create();
        page = page_shop;
        depth = 100;
        sprite = "spr_iap_change";
        hit_w = 140 * change_scale;
        hit_h = 100 * change_scale;
        frame = transient().shop_gem;
        frame_speed = 0;
        top = sc_persian(text_buy);
        bottom = sc_persian(sc_eq(transient().shop_gem, 1) ? "سکه" : "الماس");
        expose("bottom", &bottom);
    }
    void on_draw() override {
        if (!menu_page_drawn(*this)) return;
        // "buy" over the picture and the set's name under it.
        const double k = xscale, s = change_scale * k;
        eng::draw_sprite(sprite, frame, x, y, s, s);
        sc_font(5, 1, 1);
        sc_print(x, y - 40 * k, top, 0xffffff, true, 0x000000, k);
        sc_print(x, y + 40 * k, bottom, 0xffffff, true, 0x000000, k);
    }
    void on_page_click() override {
        transient_state& t = transient();
        t.shop_gem = 1 - t.shop_gem;
        sc_sound_notification();
        eng::world().restart_scene();
    }
};

// "5,000 سکه" or "500 الماس".
std::string pack_contents(const shop_pack& pack) {
    return sc_triple(pack.value) + (pack.gem ? " الماس" : " سکه");
}

std::string offer_contents(const shop_pack& offer) {
    switch (sc_int(offer.index)) {
        case 0: return "دریافت " + sc_triple(offer.value) + " سکه و 250 تجربه";
        case 1: return "دریافت " + sc_triple(offer.value) + " سکه و 2500 تجربه";
        case 2: return "دریافت " + sc_triple(offer.value) + " سکه و 25000 تجربه";
        default: return "افزایش 3 سطح ظرفیت انبار معدن و 3000 تجربه";
    }
}

}  // namespace

void shop_build_page(eng::game& g) {
    const player_state& p = player();
    g.create<shop_bg>(page_x, 0);
    g.create<iap_info>(page_x, 0);
    if (player_tutorial() > tutorial_step::shop_open) {
        const bool gems = sc_eq(transient().shop_gem, 1);
        for (int i = 0; i < 5; ++i) {
            const double cx = page_x + row_right - row_step * i;
            if (gems) {
                const shop_pack pack = shop_gem_pack(i);
                g.create<iap_buy2>(cx, row_y)->sell(pack, pack_contents(pack));
            } else {
                const shop_pack pack = shop_coin_pack(i);
                g.create<iap_buy>(cx, row_y)->sell(pack, pack_contents(pack));
            }
        }
    }
    if (player_tutorial() > tutorial_step::gold_taken) {
        if (sc_eq(p.special_offer_active, 1)) {
            const shop_pack offer = shop_offer_pack(sc_int(p.special_offer_index));
            iap_buy* card = g.create<iap_buy>(page_x + offer_x, offer_y);
            card->make_offer();
            card->sell(offer, offer_contents(offer));
        }
        g.create<iap_change>(page_x + change_x, change_y);
        video_ads_place<ui_video_ads_tapsell>(g, page_x + tapsell_x, video_y, true);
        video_ads_place<ui_video_ads_chartboost>(g, page_x + chartboost_x, video_y, true);
    }
}
