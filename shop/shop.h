// The shop, page 0 of the menu: coin packs, gem packs and the special offer, paid with purchase vouchers
// or through the store's billing, whose answer comes back to `controller`; and the offer's renewal.
#pragma once
#include <string>

#include "engine/game.h"

// One pack as its card sells it: what it grants (coins or gems) and what it costs in Toman.
struct shop_pack {
    double special = 0;  // 0 a coin or gem pack, 1 the special offer
    double index = 0;    // 0 to 4, or 0 to 3 for an offer
    double price = 0;
    double value = 0;    // coins or gems, the shop perk included; 0 for offer 3
    bool gem = false;    // a gem pack
};

// Coin pack `index` (0 to 4) at the player's level and shop perk.
shop_pack shop_coin_pack(int index);
// Gem pack `index` (0 to 4) with the shop perk.
shop_pack shop_gem_pack(int index);
// Special offer `index` (0 to 3) at the player's level and shop perk.
shop_pack shop_offer_pack(int index);
// The store's product id of a pack: "kelvaro_2", "kelvaro_gem_2", "kelvaro_offer_2".
std::string shop_product_id(const shop_pack& pack);
// The experience a paid pack brings before sc_do_add_xp's own perk: price/50, plus the offer's base,
// with the shop perk added.
double shop_pack_xp(double special, double index, double price);

// Grants a coin pack (special 0) or a special offer (special 1), saves, shows its message and restarts
// the scene.
void sc_do_iap(double special, double index, double price, double value);
// Grants a gem pack, saves, shows its message and restarts the scene.
void sc_do_iap2(double index, double price, double value);

// What a buy press does: vouchers pay the whole price when they cover it, else a store purchase starts
// when none is pending, else the refusal message.
void shop_buy(const shop_pack& pack);

// The store's answer to the pending purchase: "onConsumablePurchased" grants the pack, "onPurchaseFail"
// frees the store with a message; anything else is ignored.
void shop_store_answer(const eng::callback_map& event);

// The special offer's clock runs on reported absence: s seconds (a negative s counts as 1, 0 skips it);
// once it runs out, with the tutorial done, a different offer is drawn for another 12 hours.
void sc_do_offer_renewal(double s);

// Builds the shop page at offset −1600: its background, iap_info, the pack row, the offer card, the
// coin/gem switch and the video buttons, as the tutorial allows.
void shop_build_page(eng::game& g);
