// Desktop stand-ins for the app store's billing and the rewarded-video networks, which do not exist on a
// desktop: a purchase asks the player through a hook, a video "plays" for a few seconds, then each answers
// with the callback map the real service would send.
#pragma once
#include <functional>
#include <memory>
#include <string>

#include "engine/store_billing.h"
#include "engine/video_ads.h"

namespace eng {

// Asks the player whether to pay for a product and calls answer(true) to pay or answer(false) to refuse,
// at once (a blocking dialog) or later (a dialog drawn over the game); only the first answer counts.
using purchase_confirm =
    std::function<void(const std::string& product_id, std::function<void(bool paid)> answer)>;

// Answers every purchase with "onConsumablePurchased" or "onPurchaseFail" (and its "productId") one frame
// after the player has answered. Without a confirm hook every purchase fails: nothing is handed out
// unasked. A paid purchase is kept, one product id a line, in owned_file (none kept when it is empty)
// until the game consumes it, and handed over again at every initialisation until then.
std::unique_ptr<store_billing> make_desktop_billing(purchase_confirm confirm, std::string owned_file = "");

struct desktop_ads_options {
    int video_frames = 180;                  // how long a video "plays": three seconds at 60 frames
    std::string chartboost_reward = "10000";   // the most a Chartboost answer may pay
};

// Tapsell always has an ad at the next frame and finishes it completed and rewarded; Chartboost is always
// "READY" and pays its reward; AdMob answers "admob_rewarded". Every call is also recorded.
std::unique_ptr<video_ads> make_desktop_ads(desktop_ads_options options = {});

}  // namespace eng
