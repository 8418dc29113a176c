// The callback queue, the recorded service calls, and the desktop stand-ins for the store and the networks.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

#include "engine/review.h"
#include "engine/service_events.h"
#include "engine/store_billing.h"
#include "engine/video_ads.h"
#include "platform/desktop/desktop_services.h"

#include <nlohmann/json.hpp>

namespace {

// Every case starts and ends with an empty queue and recording services. A case may install a
// desktop service in between, whose hook captures the case's local variables by reference.
class services : public ::testing::Test {
protected:
    void SetUp() override {
        eng::service_reset();
        eng::billing_install(eng::make_recording_billing());
        eng::ads_install(std::make_unique<eng::recording_video_ads>());
        eng::review_install(eng::make_recording_review());
    }
    // Running SetUp again replaces whatever the case installed, so no hook that refers to its
    // finished locals stays behind for the next one.
    void TearDown() override { SetUp(); }

    // Runs frames as the loop does and returns the callbacks drained after each.
    static std::vector<std::vector<eng::callback_map>> run_frames(int n) {
        // Entry i holds what was drained after update i + 1. Callbacks that were queued before the
        // call come out in entry 0 together with the first update's own.
        std::vector<std::vector<eng::callback_map>> out;
        for (int i = 0; i < n; ++i) {
            eng::services_update_frame();
            out.push_back(eng::service_events_drain());
        }
        return out;
    }
};

TEST_F(services, the_queue_hands_out_callbacks_once_in_order) {
    eng::service_event_push({{"type", "onPurchaseFail"}});
    eng::service_event_push({{"type", "TAPSELL_AD_AVAILABLE"}, {"adId", "7"}});
    const auto got = eng::service_events_drain();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].at("type"), "onPurchaseFail");
    EXPECT_EQ(got[1].at("adId"), "7");
    EXPECT_TRUE(eng::service_events_drain().empty());
}

TEST_F(services, recording_services_record_every_call_and_answer_nothing) {
    // Six calls are recorded below, in order: init, purchase, request, show, the chartboost query
    // and the review request. The query counts as a call too, although it only returns an empty
    // string.
    eng::billing().init("KEY", "kelvaro_0,kelvaro_1", "");
    eng::billing().purchase("kelvaro_gem_2", "");
    eng::ads().tapsell_request("0123456789abcdef01234567", "false");
    eng::ads().tapsell_show("ad1", "true", "true", "3", "true");
    EXPECT_EQ(eng::ads().chartboost_ready(), "");
    eng::review().request_review("com.example.kelvaro");

    const auto calls = eng::service_calls_take();
    ASSERT_EQ(calls.size(), 6u);
    EXPECT_EQ(calls[0].service, "billing");
    EXPECT_EQ(calls[0].call, "init");
    EXPECT_EQ(calls[0].args, (std::vector<std::string>{"KEY", "kelvaro_0,kelvaro_1", ""}));
    EXPECT_EQ(calls[1].args, (std::vector<std::string>{"kelvaro_gem_2", ""}));
    EXPECT_EQ(calls[3].args, (std::vector<std::string>{"ad1", "true", "true", "3", "true"}));
    EXPECT_EQ(calls[4].service, "chartboost");
    EXPECT_EQ(calls[5].service, "review");
    EXPECT_EQ(calls[5].args, std::vector<std::string>{"com.example.kelvaro"});
    // The library's default JSON object sorts its keys, so args comes before call and service
    // whatever order the fields are written in.
    EXPECT_EQ(nlohmann::json(calls[1]).dump(),
              R"({"args":["kelvaro_gem_2",""],"call":"purchase","service":"billing"})");
    // take hands out only what is new; the full record stays for tests.
    EXPECT_TRUE(eng::service_calls_take().empty());
    EXPECT_EQ(eng::service_calls_all().size(), 6u);

    // Ten seconds of frames at 60 a second: a recorder never answers a purchase or a video by
    // itself.
    for (const auto& frame : run_frames(600)) EXPECT_TRUE(frame.empty());

    // The cast holds only because SetUp installed a recording_video_ads; a case that installs
    // other ads must not do this.
    static_cast<eng::recording_video_ads&>(eng::ads()).set_chartboost_ready("READY");
    EXPECT_EQ(eng::ads().chartboost_ready(), "READY");
}

TEST_F(services, a_desktop_purchase_answers_one_frame_after_the_player_decides) {
    std::function<void(bool)> pending;
    std::string asked;
    // The hook stands for the confirm dialog. It keeps the answer function, so the case decides in
    // which frame the player makes up his mind.
    eng::billing_install(eng::make_desktop_billing([&](const std::string& id, std::function<void(bool)> answer) {
        asked = id;
        pending = std::move(answer);
    }));
    eng::billing().purchase("kelvaro_3", "");
    EXPECT_EQ(asked, "kelvaro_3");
    for (const auto& frame : run_frames(5)) EXPECT_TRUE(frame.empty());  // the player is still deciding

    // Answering does not push to the queue directly: the drain right after it is still empty, and
    // the callback appears with the next update.
    pending(true);
    pending(false);  // only the first answer counts
    EXPECT_TRUE(eng::service_events_drain().empty());
    auto frames = run_frames(3);
    ASSERT_EQ(frames[0].size(), 1u);
    EXPECT_EQ(frames[0][0].at("type"), "onConsumablePurchased");
    EXPECT_TRUE(frames[1].empty());
    EXPECT_TRUE(frames[2].empty());

    // The hook overwrites pending with this purchase's own answer, so the used-up one from above
    // no longer matters.
    eng::billing().purchase("kelvaro_offer_1", "");
    pending(false);
    frames = run_frames(1);
    ASSERT_EQ(frames[0].size(), 1u);
    EXPECT_EQ(frames[0][0].at("type"), "onPurchaseFail");
}

TEST_F(services, a_paid_desktop_purchase_is_kept_and_handed_over_at_every_start_until_consumed) {
    const std::string file = testing::TempDir() + "kelvaro_purchases";
    // A file left by an earlier run would be handed over as a purchase and spoil the first
    // comparison.
    std::remove(file.c_str());
    std::function<void(bool)> pending;
    // Stands for one start of the game: a new store over the same file, then init. Only the file
    // carries anything from one start to the next.
    auto store = [&] {
        eng::billing_install(eng::make_desktop_billing(
            [&](const std::string&, std::function<void(bool)> answer) { pending = std::move(answer); }, file));
        eng::billing().init("KEY", "kelvaro_0,kelvaro_3", "");
    };
    // Two frames are enough, as an answer takes one. Failures are passed over, so the refused
    // kelvaro_0 does not show up in the list.
    auto handed = [&] {
        std::vector<std::string> ids;
        for (const auto& frame : run_frames(2))
            for (const auto& m : frame)
                if (m.at("type") == "onConsumablePurchased") ids.push_back(m.at("productId"));
        return ids;
    };
    store();
    eng::billing().purchase("kelvaro_3", "");
    pending(true);
    eng::billing().purchase("kelvaro_0", "");
    pending(false);  // a refused purchase is not kept
    EXPECT_EQ(handed(), std::vector<std::string>{"kelvaro_3"});
    // The game ended before it credited the pack: every new store hands it over again.
    store();
    EXPECT_EQ(handed(), std::vector<std::string>{"kelvaro_3"});
    store();
    EXPECT_EQ(handed(), std::vector<std::string>{"kelvaro_3"});
    // Consuming goes to the store installed last, and it must reach the file: the store made next
    // reads it afresh and finds nothing to hand over.
    eng::billing().consume("kelvaro_3");
    store();
    EXPECT_TRUE(handed().empty());
    std::remove(file.c_str());
}

TEST_F(services, a_desktop_purchase_without_a_confirm_hook_fails) {
    // With nobody to ask, the purchase is refused rather than left open, and the refusal still
    // takes the usual one frame.
    eng::billing_install(eng::make_desktop_billing(nullptr));
    eng::billing().purchase("kelvaro_0", "");
    const auto frames = run_frames(1);
    ASSERT_EQ(frames[0].size(), 1u);
    EXPECT_EQ(frames[0][0].at("type"), "onPurchaseFail");
}

TEST_F(services, a_store_replaced_before_the_answer_drops_it) {
    std::function<void(bool)> pending;
    eng::billing_install(eng::make_desktop_billing(
        [&](const std::string&, std::function<void(bool)> answer) { pending = std::move(answer); }));
    eng::billing().purchase("kelvaro_0", "");
    // The case still holds the first store's answer function after that store has been replaced.
    // Calling it must neither queue a callback nor reach the new store.
    eng::billing_install(eng::make_recording_billing());
    pending(true);
    for (const auto& frame : run_frames(3)) EXPECT_TRUE(frame.empty());
}

TEST_F(services, desktop_videos_play_for_their_length_and_then_pay) {
    eng::ads_install(eng::make_desktop_ads({.video_frames = 10, .chartboost_reward = "1000000"}));
    eng::ads().tapsell_request("zone", "false");
    auto frames = run_frames(1);
    ASSERT_EQ(frames[0].size(), 1u);
    EXPECT_EQ(frames[0][0].at("type"), "TAPSELL_AD_AVAILABLE");
    const std::string ad_id = frames[0][0].at("adId");
    EXPECT_FALSE(ad_id.empty());

    // All three videos start between the same two updates, so with a length of 10 they end
    // together: frames[0] to frames[8] are empty, and frames[9] holds three callbacks in the order
    // of the show calls.
    eng::ads().tapsell_show(ad_id, "true", "true", "3", "true");
    eng::ads().chartboost_show();
    eng::ads().admob_show();
    EXPECT_EQ(eng::ads().chartboost_ready(), "READY");
    frames = run_frames(10);
    for (int i = 0; i < 9; ++i) EXPECT_TRUE(frames[i].empty()) << "frame " << i;
    ASSERT_EQ(frames[9].size(), 3u);
    EXPECT_EQ(frames[9][0].at("type"), "TAPSELL_AD_SHOW_FINISHED");
    EXPECT_EQ(frames[9][0].at("completed"), "true");
    EXPECT_EQ(frames[9][0].at("rewarded"), "true");
    EXPECT_EQ(frames[9][1].at("type"), "video_watched");
    EXPECT_EQ(frames[9][1].at("reward"), "1000000");
    EXPECT_EQ(frames[9][2].at("type"), "admob_rewarded");
    // The desktop ads record their calls as well: one request, three shows and the chartboost
    // query.
    EXPECT_EQ(eng::service_calls_take().size(), 5u);
}

}  // namespace
