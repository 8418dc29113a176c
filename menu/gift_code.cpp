// Gift codes: ten codes of the settings, each paid once per save, one in coins and nine in purchase
// vouchers, every amount times gift_code_ratio.
#include <cstddef>
#include <optional>
#include <string>

#include "core/compare.h"
#include "core/player.h"
#include "core/save.h"
#include "core/settings.h"
#include "core/transient.h"
#include "engine/device.h"
#include "menu/social.h"
#include "text/helpers.h"
#include "ui/sound_cues.h"

namespace {

// What slot k pays before the ratio: coins for slot 0, Toman of voucher for the others, and the words
// either side of the amount in its message.
struct gift_slot {
    double amount;
    bool coins;
    const char* before;
    const char* after;
};

constexpr const char* voucher_after = " تومان، بن خرید دریافت کردید";

constexpr gift_slot gift_slots[10] = {
    {1000, true, "شما ", " سکه هدیه دریافت کردید"},
    {500, false, "شما ", " تومان، خرید رایگان دریافت کردید"},
    {2000, false, "شما ", voucher_after},
    {2000, false, "شما ", voucher_after},
    {2000, false, "شما ", voucher_after},
    {2000, false, "شما ", voucher_after},
    {2000, false, "شما ", voucher_after},
    {3000, false, "شما ", voucher_after},
    {4000, false, "شما ", voucher_after},
    {2000, false, "شما ", voucher_after},
};

// The slot whose code is exactly the text, in slot order; none for any other text. A slot left without a
// code in the settings never matches, so a cancelled dialog cannot redeem it.
std::optional<std::size_t> gift_slot_of(const std::string& text) {
    const auto& codes = settings().gift_codes;
    for (std::size_t k = 0; k < codes.size(); ++k)
        if (!codes[k].empty() && codes[k] == text) return k;
    return std::nullopt;
}

}  // namespace

void sc_do_gift_code() {
    // A cancelled dialog counts as an empty text.
    const std::string typed =
        eng::device_services().text_input("کد هدیه را به زبان انگلیسی وارد کنید", "").value_or("");
    player_state& p = player();
    transient_state& t = transient();
    const auto slot = gift_slot_of(typed);
    if (!slot) {
        t.message = "کد وارد شده اشتباه است";
        sc_sound_wrong();
    } else if (sc_ne(p.gift_code[*slot], 0)) {
        t.message = "از این کد قبلا استفاده کردید";
        sc_sound_wrong();
    } else {
        const gift_slot& g = gift_slots[*slot];
        const double amount = g.amount * p.gift_code_ratio;
        if (g.coins) {
            p.money += amount;
        } else {
            // A pack paid with the voucher adds its price back, so vouchers leave the purchase total as it was.
            p.iap_reward += amount;
            p.iap_value -= amount;
        }
        p.gift_code[*slot] = 1;
        sc_save();
        t.message = std::string(g.before) + sc_triple(amount) + g.after;
        sc_sound_gift();
    }
    eng::world().restart_scene();
}
