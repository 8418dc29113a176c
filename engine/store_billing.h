// The app store's in-app billing: initialisation with the key and the product list, and purchases whose
// outcome comes back later as a callback map with "type" "onConsumablePurchased" or "onPurchaseFail" and
// "productId". As real billing libraries do, a store keeps a paid purchase until the game consumes it,
// and hands every such purchase over again at initialisation until then.
#pragma once
#include <memory>
#include <string>

namespace eng {

class store_billing {
public:
    virtual ~store_billing() = default;
    // Hands the store its public key, the comma-separated product ids and an extra text; the store then
    // answers "onConsumablePurchased" again for every paid purchase not yet consumed.
    virtual void init(const std::string& public_key, const std::string& products, const std::string& extra) = 0;
    // Starts buying a product; exactly one callback answers it later.
    virtual void purchase(const std::string& product_id, const std::string& payload) = 0;
    // The game has credited the paid product: the store forgets it. A store that keeps nothing has
    // nothing to forget.
    virtual void consume(const std::string& /*product_id*/) {}
    // Called once a frame; a stand-in store answers from here.
    virtual void update_frame() {}
};

// The billing the game uses; until one is installed, a recording one that answers nothing.
store_billing& billing();
void billing_install(std::unique_ptr<store_billing> service);
// Records every call and delivers nothing by itself (headless runs: the driver delivers the callbacks).
std::unique_ptr<store_billing> make_recording_billing();

}  // namespace eng
