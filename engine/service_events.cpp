// The callback queue, the call record, and the recording store, ad and review services that are the
// defaults until the app installs others.
#include "engine/service_events.h"

#include "engine/review.h"
#include "engine/store_billing.h"
#include "engine/video_ads.h"

#include <nlohmann/json.hpp>

namespace eng {

namespace {

// Holds the traffic between the game and its outside services in one shared object: callbacks wait
// in a queue until drained, and outgoing calls are appended to a record. The default services only
// write to that record, so an answer arrives only when something else pushes a callback. Each
// service slot is filled on first use and can be replaced by an install at any time.
struct service_state {
    std::vector<callback_map> queue;
    std::vector<service_call> calls;
    std::size_t taken = 0;  // calls before this index were already handed out by service_calls_take
    std::unique_ptr<store_billing> billing;
    std::unique_ptr<video_ads> ads;
    std::unique_ptr<review_service> review;
};

service_state& state() {
    static service_state s;
    return s;
}

// Overrides consume, which the base class leaves empty, so that consumed purchases show up in the
// record too.
class recording_billing : public store_billing {
public:
    void init(const std::string& public_key, const std::string& products, const std::string& extra) override {
        service_call_record({"billing", "init", {public_key, products, extra}});
    }
    void purchase(const std::string& product_id, const std::string& payload) override {
        service_call_record({"billing", "purchase", {product_id, payload}});
    }
    void consume(const std::string& product_id) override {
        service_call_record({"billing", "consume", {product_id}});
    }
};

class recording_review : public review_service {
public:
    void request_review(const std::string& package_id) override {
        service_call_record({"review", "request_review", {package_id}});
    }
};

}  // namespace

void service_event_push(callback_map event) { state().queue.push_back(std::move(event)); }

std::vector<callback_map> service_events_drain() {
    std::vector<callback_map> out;
    // The queue is already empty when the caller starts on the events, so a callback pushed while
    // they are handled waits for the next drain instead of changing the list being walked.
    out.swap(state().queue);
    return out;
}

void to_json(nlohmann::json& out, const service_call& call) {
    // Each inner pair starts with a string, which makes the JSON library build an object rather
    // than an array.
    out = {{"service", call.service}, {"call", call.call}, {"args", call.args}};
}

void service_call_record(service_call call) { state().calls.push_back(std::move(call)); }

// Copies only the untaken tail and leaves the record whole for service_calls_all. With five calls
// and taken at 3, it returns the calls at indexes 3 and 4 and sets taken to 5; a second take
// returns nothing.
std::vector<service_call> service_calls_take() {
    auto& s = state();
    std::vector<service_call> out(s.calls.begin() + static_cast<std::ptrdiff_t>(s.taken), s.calls.end());
    s.taken = s.calls.size();
    return out;
}

// This is the live record, not a copy: later calls grow it and service_reset empties it, so
// iterators into it do not last.
const std::vector<service_call>& service_calls_all() { return state().calls; }

void service_reset() {
    auto& s = state();
    s.queue.clear();
    s.calls.clear();
    // Must go back to zero together with calls, or the next take would start past the end of the
    // record. The installed services stay in place.
    s.taken = 0;
}

void services_update_frame() {
    billing().update_frame();
    ads().update_frame();
}

// The reference holds until the next billing_install, which destroys the service it replaces.
// Installing null brings the recording one back at the next use.
store_billing& billing() {
    auto& s = state();
    if (!s.billing) s.billing = make_recording_billing();
    return *s.billing;
}
void billing_install(std::unique_ptr<store_billing> service) { state().billing = std::move(service); }
std::unique_ptr<store_billing> make_recording_billing() { return std::make_unique<recording_billing>(); }

video_ads& ads() {
    auto& s = state();
    // The video_ads interface has no set_chartboost_ready, so a caller that needs it keeps a
    // pointer to its own recording_video_ads before installing it.
    if (!s.ads) s.ads = std::make_unique<recording_video_ads>();
    return *s.ads;
}
void ads_install(std::unique_ptr<video_ads> service) { state().ads = std::move(service); }

void recording_video_ads::tapsell_request(const std::string& zone_id, const std::string& cached) {
    service_call_record({"tapsell", "request_ad", {zone_id, cached}});
}
void recording_video_ads::tapsell_show(const std::string& ad_id, const std::string& back_disabled,
                                       const std::string& immersive, const std::string& rotation,
                                       const std::string& show_dialog) {
    service_call_record({"tapsell", "show_ad", {ad_id, back_disabled, immersive, rotation, show_dialog}});
}
std::string recording_video_ads::chartboost_ready() {
    // Asking for readiness is itself recorded, so repeated polling adds an entry each time.
    service_call_record({"chartboost", "is_ready", {}});
    return ready_;
}
void recording_video_ads::chartboost_show() { service_call_record({"chartboost", "show", {}}); }
void recording_video_ads::admob_show() { service_call_record({"admob", "show", {}}); }

// Creates its default lazily, like billing() and ads(), so an install made before the first use
// means no recording service is built.
review_service& review() {
    auto& s = state();
    if (!s.review) s.review = make_recording_review();
    return *s.review;
}
void review_install(std::unique_ptr<review_service> service) { state().review = std::move(service); }
std::unique_ptr<review_service> make_recording_review() { return std::make_unique<recording_review>(); }

}  // namespace eng
