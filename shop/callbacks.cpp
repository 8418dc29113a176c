// What reaches controller from outside: the store's answers to a purchase and the ad networks' answers.
#include <string>

#include "core/compare.h"
#include "ui/global.h"
#include "core/transient.h"
#include "shop/callbacks.h"
#include "shop/shop.h"
#include "shop/video_ads.h"

namespace {

bool store_answer_type(const eng::callback_map& event) {
    const auto it = event.find("type");
    return it != event.end() && (it->second == "onConsumablePurchased" || it->second == "onPurchaseFail");
}

}  // namespace

void shop_callback(controller&, const eng::callback_map& event) {
    // The store's answer is known by its type, so a video asked for while a purchase is pending neither
    // loses the paid pack nor reads the store's answer as its own.
    if (store_answer_type(event)) {
        shop_store_answer(event);
        return;
    }
    if (sc_eq(transient().social_request, 1)) return;
    video_ads_answer(event);
}
