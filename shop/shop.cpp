// The shop's rules: pack values and prices, the grants, paying with vouchers or through the store, the
// store's answer and the offer's renewal.
#include "shop/shop.h"

#include <array>
#include <cmath>
#include <string>

#include "core/compare.h"
#include "ui/global.h"
#include "core/mission_draw.h"
#include "core/player.h"
#include "core/save.h"
#include "core/transient.h"
#include "core/tutorial.h"
#include "engine/random.h"
#include "engine/store_billing.h"
#include "progression/levelup.h"
#include "text/helpers.h"
#include "ui/sound_cues.h"

namespace {

// Packs in card order, index 0 first. Amounts are before the level multiplier and the shop perk.
constexpr std::array<double, 5> coin_amounts = {5000, 11000, 24000, 64000, 135000};
constexpr std::array<double, 5> gem_amounts = {500, 1100, 2400, 6400, 13500};
constexpr std::array<double, 5> pack_prices = {5000, 10000, 20000, 50000, 100000};
// Special offers: coins before the multiplier (offer 3 gives three storage levels instead), the base
// experience the card names, and the price.
constexpr std::array<double, 4> offer_coins = {2500, 25000, 250000, 0};
constexpr std::array<double, 4> offer_xp = {250, 2500, 25000, 3000};
constexpr std::array<double, 4> offer_prices = {2500, 19000, 148000, 9000};
constexpr double offer_renewed_for = 43200;  // seconds of absence an offer stays on sale
constexpr double offer_bought_for = 3600;

const char* const text_refused = "در حال حاضر امکان خرید بسته وجود ندارد";
const char* const text_failed = "خرید بسته با مشکل مواجه شد";
const char* const text_offer_applied = "بسته پیشنهاد ویژه اعمال شد";
const char* const text_received = " دریافت کردید";
const char* const text_gems_received = " الماس دریافت کردید";

// The amount at the player's level: level/5, and never below 1 (level 7 gives 1.4). Multiplying before
// dividing keeps whole amounts whole.
double level_scaled(double amount) {
    const double level = player().xp_level;
    return sc_lt(level, 5) ? amount : amount * level / 5;
}

double with_shop_perk(double v) { return sc_do_apply_levelup(v, player().levelup_iap); }

int clamp_index(double index, int count) {
    int i = sc_int(index);
    return i < 0 ? 0 : i >= count ? count - 1 : i;
}

// The purchase under way. The controller holds it as well, but a scene change makes a new controller,
// and the store's answer must still find the pack it was paid for.
struct pending_pack {
    shop_pack pack;
    bool held = false;
};
pending_pack& pending() {
    static pending_pack p;
    return p;
}

// The pack a product id names, with the amount its card showed; false for an id that is none of ours.
bool pack_of_product(const std::string& id, double value, shop_pack& pack) {
    const std::string& game = transient().game_name;
    if (id.rfind(game + "_", 0) != 0) return false;
    const std::string rest = id.substr(game.size() + 1);
    auto index = [](const std::string& digit, int count, int& out) {
        if (digit.size() != 1 || digit[0] < '0' || digit[0] >= '0' + count) return false;
        out = digit[0] - '0';
        return true;
    };
    int i = 0;
    if (rest.rfind("gem_", 0) == 0) {
        if (!index(rest.substr(4), 5, i)) return false;
        pack = {0, double(i), pack_prices[i], value, true};
    } else if (rest.rfind("offer_", 0) == 0) {
        if (!index(rest.substr(6), 4, i)) return false;
        pack = {1, double(i), offer_prices[i], value, false};
    } else {
        if (!index(rest, 5, i)) return false;
        pack = {0, double(i), pack_prices[i], value, false};
    }
    return true;
}

// Grants a paid pack once: the purchase's record leaves the save in the same save as the grant, and only
// then is the store told to forget it.
void grant_paid(const shop_pack& pack, const std::string& product) {
    player_state& p = player();
    p.iap_pending.clear();
    p.iap_pending_value = 0;
    if (pack.gem) sc_do_iap2(pack.index, pack.price, pack.value);
    else sc_do_iap(pack.special, pack.index, pack.price, pack.value);
    eng::billing().consume(product);
    sc_sound_buy();
}

void finish_grant(const std::string& message) {
    sc_save();
    transient().message = message;
    transient().in_menu = 0;
    eng::world().restart_scene();
}

}  // namespace

shop_pack shop_coin_pack(int index) {
    const int i = clamp_index(index, 5);
    return {0, double(i), pack_prices[i], with_shop_perk(level_scaled(coin_amounts[i])), false};
}

shop_pack shop_gem_pack(int index) {
    const int i = clamp_index(index, 5);
    return {0, double(i), pack_prices[i], with_shop_perk(gem_amounts[i]), true};
}

shop_pack shop_offer_pack(int index) {
    const int i = clamp_index(index, 4);
    const double value = i == 3 ? 0 : with_shop_perk(level_scaled(offer_coins[i]));
    return {1, double(i), offer_prices[i], value, false};
}

std::string shop_product_id(const shop_pack& pack) {
    const std::string n = std::to_string(sc_int(pack.index));
    const std::string& game = transient().game_name;
    if (sc_ne(pack.special, 0)) return game + "_offer_" + n;
    return game + (pack.gem ? "_gem_" : "_") + n;
}

double shop_pack_xp(double special, double index, double price) {
    double xp = price / 50;
    if (sc_ne(special, 0)) xp += offer_xp[clamp_index(index, 4)];
    return with_shop_perk(xp);
}

void sc_do_iap(double special, double index, double price, double value) {
    player_state& p = player();
    if (sc_eq(special, 0)) {
        p.money += value;
        p.stats_inject += value;
        sc_do_add_xp(shop_pack_xp(special, index, price));
        p.iap_value += price;
        sc_do_mission_add(mission_buy_coins, value);
        // Set after the experience, so a level gained here shows only the purchase message.
        finish_grant(sc_triple(value) + " " + transient().money_unit + text_received);
        return;
    }
    if (clamp_index(index, 4) == 3) {
        p.finance_capacity += 3;
        sc_do_add_xp(shop_pack_xp(special, index, price));
    } else {
        p.money += value;
        p.stats_inject += value;
        sc_do_add_xp(shop_pack_xp(special, index, price));
        sc_do_mission_add(mission_buy_coins, value);
    }
    p.iap_value += price;
    p.special_offer_active = 0;
    p.special_offer_time = offer_bought_for;
    sc_do_mission_add(mission_buy_offer);
    finish_grant(text_offer_applied);
}

void sc_do_iap2(double index, double price, double value) {
    player_state& p = player();
    p.gem += value;
    p.bought_gems += value;
    sc_do_add_xp(shop_pack_xp(0, index, price));
    p.iap_value += price;
    finish_grant(sc_triple(value) + text_gems_received);
}

void shop_buy(const shop_pack& pack) {
    player_state& p = player();
    transient_state& t = transient();
    // Vouchers pay the whole price or nothing.
    if (sc_ge(p.iap_reward, pack.price)) {
        p.iap_reward -= pack.price;
        if (pack.gem) sc_do_iap2(pack.index, pack.price, pack.value);
        else sc_do_iap(pack.special, pack.index, pack.price, pack.value);
        return;
    }
    if (sc_eq(t.iap_free, 1)) {
        t.iap_free = 0;
        t.social_request = 1;
        pending() = {pack, true};
        if (auto* c = eng::world().first<controller>()) {
            c->iap_special = pack.special;
            c->iap_index = pack.index;
            c->iap_price = pack.price;
            c->iap_value = pack.value;
        }
        // The Cafe Bazaar build has no billing: the purchase only stands pending. In the Myket build the
        // purchase is in the save before the store hears of it, so a payment answered after a restart
        // still finds its pack.
        if (sc_eq(t.publish_market, 2)) {
            p.iap_pending = shop_product_id(pack);
            p.iap_pending_value = pack.value;
            sc_save();
            eng::billing().purchase(p.iap_pending, "");
        }
        return;
    }
    t.message = text_refused;
}

void shop_store_answer(const eng::callback_map& event) {
    const auto type = event.find("type");
    if (type == event.end()) return;
    transient_state& t = transient();
    player_state& p = player();
    const auto named = event.find("productId");
    const std::string product = named == event.end() ? std::string() : named->second;
    const bool waiting = pending().held && sc_eq(t.iap_free, 0);
    if (type->second == "onConsumablePurchased") {
        if (!product.empty()) {
            // The store names the product: it is paid for. It is credited when the save still holds its
            // purchase (this run's, or one a restart came between); otherwise it was credited already,
            // and the store is only told to forget it.
            shop_pack pack;
            if (product == p.iap_pending && pack_of_product(product, p.iap_pending_value, pack)) {
                if (waiting && shop_product_id(pending().pack) == product) {
                    pending().held = false;
                    t.iap_free = 1;
                }
                grant_paid(pack, product);
            } else {
                eng::billing().consume(product);
            }
            return;
        }
        // An answer naming no product is the answer to this run's purchase, if one is waiting.
        if (!waiting) return;
        const shop_pack pack = pending().pack;
        pending().held = false;
        t.iap_free = 1;
        grant_paid(pack, shop_product_id(pack));
    } else if (type->second == "onPurchaseFail") {
        // Only a pending purchase is answered: a repeated or stray answer changes nothing.
        if (!waiting || (!product.empty() && product != shop_product_id(pending().pack))) return;
        pending().held = false;
        t.iap_free = 1;
        if (p.iap_pending == shop_product_id(pending().pack)) {
            p.iap_pending.clear();
            p.iap_pending_value = 0;
            sc_save();
        }
        t.message = text_failed;
        sc_sound_lost();
    }
}

void sc_do_offer_renewal(double s) {
    if (!std::isfinite(s) || sc_eq(s, 0)) return;
    if (s < 0) s = 1;
    player_state& p = player();
    p.special_offer_time -= s;
    if (p.special_offer_time < 0 && player_tutorial() >= tutorial_step::done) {
        double index = eng::random_choose({0, 1, 2});
        while (sc_eq(index, p.special_offer_index)) index = eng::random_choose({0, 1, 2, 3});
        p.special_offer_index = index;
        p.special_offer_active = 1;
        p.special_offer_time = offer_renewed_for;
    }
}
