// The rewarded-video networks: Tapsell, Chartboost and AdMob. Their answers come back later as
// callback maps ("TAPSELL_AD_AVAILABLE", "TAPSELL_AD_SHOW_FINISHED", "video_watched", "admob_rewarded").
#pragma once
#include <memory>
#include <string>

namespace eng {

class video_ads {
public:
    virtual ~video_ads() = default;
    // Tapsell: asks for a rewarded ad in a zone; answered by "TAPSELL_AD_AVAILABLE" with "adId", or another type.
    virtual void tapsell_request(const std::string& zone_id, const std::string& cached) = 0;
    // Tapsell: shows an ad; answered by "TAPSELL_AD_SHOW_FINISHED" with "completed" and "rewarded".
    virtual void tapsell_show(const std::string& ad_id, const std::string& back_disabled,
                              const std::string& immersive, const std::string& rotation,
                              const std::string& show_dialog) = 0;
    // Chartboost: "READY" when a rewarded video can be shown, anything else when not.
    virtual std::string chartboost_ready() = 0;
    // Chartboost: shows the rewarded video; answered by "video_watched" with "reward" (coins).
    virtual void chartboost_show() = 0;
    // AdMob: shows a rewarded video; answered by "admob_rewarded" when it was watched.
    virtual void admob_show() = 0;
    // Called once a frame; a stand-in network answers from here.
    virtual void update_frame() {}
};

// The networks the game uses; until some are installed, recording ones that answer nothing.
video_ads& ads();
void ads_install(std::unique_ptr<video_ads> service);

// Records every call and delivers nothing by itself. Chartboost answers the readiness text it was given.
class recording_video_ads : public video_ads {
public:
    void tapsell_request(const std::string& zone_id, const std::string& cached) override;
    void tapsell_show(const std::string& ad_id, const std::string& back_disabled, const std::string& immersive,
                      const std::string& rotation, const std::string& show_dialog) override;
    std::string chartboost_ready() override;
    void chartboost_show() override;
    void admob_show() override;
    // What chartboost_ready answers from now on ("" at first, so no video is ready).
    void set_chartboost_ready(const std::string& answer) { ready_ = answer; }

private:
    std::string ready_;
};

}  // namespace eng
