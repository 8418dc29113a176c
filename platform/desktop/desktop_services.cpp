// The desktop store and ad stand-ins: answers wait in a list counted down in frames, then go to the queue.
#include "platform/desktop/desktop_services.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <memory>
#include <vector>

#include "engine/ini.h"
#include "engine/service_events.h"

namespace eng {

namespace {

// Callbacks due after a number of frames.
class delayed_answers {
public:
    void add(int frames, callback_map answer) { pending_.push_back({frames, std::move(answer)}); }
    void update_frame() {
        std::vector<entry> still;
        for (entry& e : pending_) {
            if (--e.frames <= 0)
                service_event_push(std::move(e.answer));
            else
                still.push_back(std::move(e));
        }
        pending_.swap(still);
    }

private:
    struct entry {
        int frames;
        callback_map answer;
    };
    std::vector<entry> pending_;
};

// The purchases paid and not consumed, kept in a file so that they outlive the game.
class owned_purchases {
public:
    explicit owned_purchases(std::string file) : file_(std::move(file)) {
        if (file_.empty()) return;
        std::ifstream in(file_);
        for (std::string line; std::getline(in, line);)
            if (!line.empty()) ids_.push_back(line);
    }
    const std::vector<std::string>& ids() const { return ids_; }
    void add(const std::string& id) {
        ids_.push_back(id);
        write();
    }
    void remove(const std::string& id) {
        const auto it = std::find(ids_.begin(), ids_.end(), id);
        if (it == ids_.end()) return;
        ids_.erase(it);
        write();
    }

private:
    // Replaced in one step through the engine's file store, so a kill leaves the old list or the new one
    // (and where files live in memory, as in the browser, the list is copied to lasting storage).
    void write() const {
        if (file_.empty()) return;
        std::string text;
        for (const auto& id : ids_) text += id + '\n';
        eng::file_write_atomic(file_, text);
    }

    std::string file_;
    std::vector<std::string> ids_;
};

class desktop_billing : public store_billing {
public:
    desktop_billing(purchase_confirm confirm, std::string owned_file)
        : confirm_(std::move(confirm)),
          answers_(std::make_shared<delayed_answers>()),
          owned_(std::make_shared<owned_purchases>(std::move(owned_file))) {}

    void init(const std::string& public_key, const std::string& products, const std::string& extra) override {
        service_call_record({"billing", "init", {public_key, products, extra}});
        for (const auto& id : owned_->ids()) answers_->add(1, paid(id));
    }

    void purchase(const std::string& product_id, const std::string& payload) override {
        service_call_record({"billing", "purchase", {product_id, payload}});
        // The answer may come after this store is gone; then it is dropped.
        std::weak_ptr<delayed_answers> to = answers_;
        std::weak_ptr<owned_purchases> owned = owned_;
        auto answered = std::make_shared<bool>(false);
        auto answer = [to, owned, answered, product_id](bool ok) {
            if (*answered) return;
            *answered = true;
            auto answers = to.lock();
            auto keep = owned.lock();
            if (!answers || !keep) return;
            // Paid is paid: the purchase is kept before the game hears of it.
            if (ok) keep->add(product_id);
            answers->add(1, ok ? paid(product_id) : callback_map{{"type", "onPurchaseFail"}, {"productId", product_id}});
        };
        if (confirm_)
            confirm_(product_id, answer);
        else
            answer(false);
    }

    void consume(const std::string& product_id) override {
        service_call_record({"billing", "consume", {product_id}});
        owned_->remove(product_id);
    }

    void update_frame() override { answers_->update_frame(); }

private:
    static callback_map paid(const std::string& id) {
        return {{"type", "onConsumablePurchased"}, {"productId", id}};
    }

    purchase_confirm confirm_;
    std::shared_ptr<delayed_answers> answers_;
    std::shared_ptr<owned_purchases> owned_;
};

class desktop_ads : public video_ads {
public:
    explicit desktop_ads(desktop_ads_options options) : options_(std::move(options)) {}

    void tapsell_request(const std::string& zone_id, const std::string& cached) override {
        service_call_record({"tapsell", "request_ad", {zone_id, cached}});
        answers_.add(1, {{"type", "TAPSELL_AD_AVAILABLE"}, {"adId", "desktop_ad_" + std::to_string(++ad_count_)}});
    }

    void tapsell_show(const std::string& ad_id, const std::string& back_disabled, const std::string& immersive,
                      const std::string& rotation, const std::string& show_dialog) override {
        service_call_record({"tapsell", "show_ad", {ad_id, back_disabled, immersive, rotation, show_dialog}});
        answers_.add(options_.video_frames,
                     {{"type", "TAPSELL_AD_SHOW_FINISHED"}, {"adId", ad_id}, {"completed", "true"}, {"rewarded", "true"}});
    }

    std::string chartboost_ready() override {
        service_call_record({"chartboost", "is_ready", {}});
        return "READY";
    }

    void chartboost_show() override {
        service_call_record({"chartboost", "show", {}});
        answers_.add(options_.video_frames, {{"type", "video_watched"}, {"reward", options_.chartboost_reward}});
    }

    void admob_show() override {
        service_call_record({"admob", "show", {}});
        answers_.add(options_.video_frames, {{"type", "admob_rewarded"}});
    }

    void update_frame() override { answers_.update_frame(); }

private:
    desktop_ads_options options_;
    delayed_answers answers_;
    int ad_count_ = 0;
};

}  // namespace

std::unique_ptr<store_billing> make_desktop_billing(purchase_confirm confirm, std::string owned_file) {
    return std::make_unique<desktop_billing>(std::move(confirm), std::move(owned_file));
}

std::unique_ptr<video_ads> make_desktop_ads(desktop_ads_options options) {
    return std::make_unique<desktop_ads>(std::move(options));
}

}  // namespace eng
