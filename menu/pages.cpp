// The pages around the home page: each page's own screen builds its entities, joined to the menu here.
#include "core/player.h"
#include "core/transient.h"
#include "engine/gfx.h"
#include "menu/menu.h"
#include "menu/pages.h"
#include "menu/social.h"
#include "mines/mines.h"
#include "shop/shop.h"
#include "training/practice.h"

// The shop's packs, its information and its switch (iap_info, iap_buy, iap_buy2, the offer card,
// iap_change) are built here by the shop.
void menu_build_shop_page(eng::game& g) { shop_build_page(g); }

// The practice page's controller, background, cage, fighter, poster and blow buttons are built here by
// the training screen.
void menu_build_practice_page(eng::game& g) { practice_build_page(g); }

void menu_build_work_page(eng::game& g) { work_build_page(g); }

void menu_build_mine_page(eng::game& g) { finance_build_page(g); }

// The review prompt joins with the review screen.
void menu_create_app_review(eng::game& g) { app_review_create(g); }

// Music and sound, gift code and credits, Telegram and Instagram join with the settings screen.
void menu_add_setting_controls(menu_popup& popup) { setting_add_controls(popup); }

