// Rewarded videos of Tapsell, Chartboost and AdMob: the bouncing buttons a scene places, and the
// networks' answers that reach `controller`, routed by the transient social_request (2, 3, 4).
#pragma once
#include <string>

#include "core/named_state.h"
#include "engine/game.h"
#include "ui/touch.h"

// What the three buttons share: the idle bounce, the settling after a press, and the picture with its
// label below it (the waiting text while a request is out).
struct ui_video_ads : eng::entity {
    double request = 0;         // 1 once a request has gone out
    double effect = 1;          // 1 the idle bounce, 0 settling after a press
    enum class bounce : int { pausing = 0, rising = 1, sinking = 2 };
    named_state<bounce> effect_state = bounce::pausing;  // the idle bounce
    double effect_t = 0;        // frames of the pause so far
    double effect_time = 3.0 * eng::frame_rate;
    double spd = 2;             // pixels, or degrees, a frame
    double menu_translate = 0;  // 1 on a menu page: the button follows the page sliding
    std::string label, label2;  // shaped; label2 is a second line under the first, or empty
    std::string wait_text;      // shaped "please wait"

    void on_create() override;
    void on_step() override;  // follows the page, then the bounce or the settling
    void on_draw() override;

    // Sets the label texts (logical order); the second line may be empty.
    void set_label(const std::string& first, const std::string& second = "");
};

// Asks Tapsell for a rewarded ad on a press while on screen; without a network, a message instead.
struct ui_video_ads_tapsell : touch_control<ui_video_ads> {
    void on_create() override;
    void on_press() override;
};

// Asks Chartboost one second after creation and then every three seconds whether a video is ready, and is
// visible only while it is; a press shows the video.
struct ui_video_ads_chartboost : touch_control<ui_video_ads> {
    std::string result2;  // the last readiness answer
    void on_create() override;
    void on_step() override;
    void on_alarm(int index) override;
    void on_press() override;
};

// The AdMob button: it bounces and draws like the others and pays on "admob_rewarded"; it asks nothing.
struct ui_video_ads_admob : ui_video_ads {
    void on_create() override;
};

// Makes a video button of type T at (x, y); menu_translate 1 lets it follow a menu page.
template <class T>
T* video_ads_place(eng::game& g, double x, double y, bool on_menu_page) {
    T* b = g.create<T>(x, y);
    b->menu_translate = on_menu_page ? 1 : 0;
    return b;
}

// The reward of a Tapsell or AdMob video: the n-th video of the game's life pays 100·n coins; saves.
void sc_do_video_reward();

// An ad network's answer, read as the answer to the request kind in social_request (2 Tapsell,
// 3 Chartboost, 4 AdMob); other kinds are not read here.
void video_ads_answer(const eng::callback_map& event);
