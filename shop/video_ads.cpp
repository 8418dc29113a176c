// The rewarded-video buttons and the networks' answers: Tapsell asks, is told an ad is there, shows it and
// pays; Chartboost polls its readiness and pays its own amount; AdMob pays when told.
#include "shop/video_ads.h"

#include <cmath>

#include "core/compare.h"
#include "core/mission_draw.h"
#include "core/player.h"
#include "core/save.h"
#include "core/settings.h"
#include "core/transient.h"
#include "engine/device.h"
#include "engine/gfx.h"
#include "engine/http.h"
#include "engine/video_ads.h"
#include "text/helpers.h"
#include "text/persian.h"
#include "ui/page.h"
#include "ui/sound_cues.h"

namespace {

constexpr double F = eng::frame_rate;
constexpr double bounce_height = 20;  // pixels above the start before the button sinks again
constexpr double label_below = 48;    // the label's centre under the button's, at full size

const char* const text_free_coins = "دریافت سکه رایگان";
const char* const text_one_million = "یک میلیون";
const char* const text_wait = "لطفا صبر کنید";
const char* const text_no_network = "برای مشاهده ویدیو باید به اینترنت متصل باشید";
const char* const text_no_ad = "متاسفانه در حال حاضر ویدیوی تبلیغاتی موجود نیست";
const char* const text_coins_received = " سکه دریافت کردی";

enum request_kind { request_tapsell = 2, request_chartboost = 3 };

bool network() { return eng::http().network_present(); }

std::string value_of(const eng::callback_map& event, const char* key) {
    const auto it = event.find(key);
    return it == event.end() ? std::string() : it->second;
}

constexpr double chartboost_most = 10000;  // the largest reward a Chartboost answer may name

// The coins a Chartboost answer names. The text comes from outside: only a plain whole number from 1 to
// chartboost_most is a reward; anything else is none (0).
double reward_amount(const std::string& text) {
    if (text.empty() || text.size() > 5) return 0;
    double v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return 0;
        v = v * 10 + (c - '0');
    }
    return v >= 1 && v <= chartboost_most ? v : 0;
}

// The videos asked for and not paid yet, one a network (transient video_asked_tapsell and
// video_asked_chartboost): 1 asked, and for Tapsell 2 once the announced ad was shown. A network's answer
// pays only while its own request is out, and only once.
double& asked_tapsell() { return transient().video_asked_tapsell; }
double& asked_chartboost() { return transient().video_asked_chartboost; }

bool starts_with(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

template <class T>
void remove_all() {
    for (T* b : eng::world().each<T>()) b->destroy();
}

void tapsell_answer(const eng::callback_map& event) {
    if (asked_tapsell() == 0) return;
    const std::string type = value_of(event, "type");
    if (type == "TAPSELL_AD_AVAILABLE") {
        // A second announcement for the same request shows nothing more.
        if (asked_tapsell() == 2) return;
        asked_tapsell() = 2;
        eng::ads().tapsell_show(value_of(event, "adId"), "true", "true", "3", "true");
    } else if (type == "TAPSELL_AD_SHOW_FINISHED") {
        // A video closed early or not rewarded pays nothing, and the button keeps waiting.
        if (value_of(event, "completed") == "true" && value_of(event, "rewarded") == "true") {
            asked_tapsell() = 0;
            sc_do_video_reward();
            remove_all<ui_video_ads_tapsell>();
        }
    } else {
        asked_tapsell() = 0;
        remove_all<ui_video_ads_tapsell>();
        transient().message = text_no_ad;
    }
}

void chartboost_answer(const eng::callback_map& event) {
    if (asked_chartboost() == 0 || value_of(event, "type") != "video_watched") return;
    // An answer that names no sane reward is ignored; the request stays out.
    const double reward = reward_amount(value_of(event, "reward"));
    if (reward == 0) return;
    asked_chartboost() = 0;
    player_state& p = player();
    p.money += reward;
    p.ads_value += 1;
    sc_do_mission_add(mission_watch_videos);
    sc_save();
    eng::device_services().message_box(sc_number_text(reward));
}

}  // namespace

void ui_video_ads::on_create() {
    depth = 300;
    sprite = "spr_video_button";
    hit_w = hit_h = 80;
    wait_text = sc_persian(text_wait);
    expose("request", &request);
    expose("effect", &effect);
    expose("effect_state", &effect_state.number);
    expose("effect_t", &effect_t);
    expose("menu_translate", &menu_translate);
}

void ui_video_ads::set_label(const std::string& first, const std::string& second) {
    label = sc_persian(first);
    label2 = second.empty() ? std::string() : sc_persian(second);
}

void ui_video_ads::on_step() {
    if (menu_translate != 0) sc_do_translate_menu(*this);
    if (effect == 1) {
        if (effect_state == bounce::pausing) {
            if (++effect_t > effect_time) {
                effect_t = 0;
                effect_state = bounce::rising;
            }
        } else if (effect_state == bounce::rising) {
            y -= spd;
            if (ystart - y > bounce_height) effect_state = bounce::sinking;
        } else {
            y += spd;
            if (y >= ystart) {
                y = ystart;
                effect_state = bounce::pausing;
            }
        }
    } else {
        if (y < ystart) y = std::fmin(y + spd, ystart);
        if (angle > 0) angle = std::fmax(angle - spd, 0.0);
        else if (angle < 0) angle = std::fmin(angle + spd, 0.0);
    }
}

void ui_video_ads::on_draw() {
    if (menu_translate != 0 && !menu_page_drawn(*this)) return;
    const double reduce = transient().button_size_reduce;
    eng::draw_sprite(sprite, 0, x, y, xscale / reduce, yscale / reduce, angle, 0xffffff, alpha);
    // The label hangs under the button and turns with it.
    const double a = angle * M_PI / 180;
    const double d = label_below * yscale;
    const double lx = x + d * std::sin(a), ly = y + d * std::cos(a);
    sc_font(2, 1, 1);
    if (request == 1) {
        sc_print(lx, ly, wait_text, 0xffffff, true, 0x000000, xscale, angle);
        return;
    }
    sc_print(lx, ly, label, 0xffffff, true, 0x000000, xscale, angle);
    if (!label2.empty()) {
        const double d2 = d + 16 * yscale;
        sc_print(x + d2 * std::sin(a), y + d2 * std::cos(a), label2, 0xffffff, true, 0x000000, xscale, angle);
    }
}

void ui_video_ads_tapsell::on_create() {
    ui_video_ads::on_create();
    set_label(text_free_coins);
}

void ui_video_ads_tapsell::on_press() {
    if (!menu_on_screen(*this)) return;
    if (request == 1) {
        sc_sound_wrong();
        return;
    }
    if (!network()) {
        transient().message = text_no_network;
        return;
    }
    transient().social_request = request_tapsell;
    request = 1;
    effect = 0;
    asked_tapsell() = 1;
    eng::ads().tapsell_request(settings().tapsell_zone, "false");
    sc_sound_click();
}

void ui_video_ads_chartboost::on_create() {
    ui_video_ads::on_create();
    set_label(text_one_million, transient().money_unit);
    expose("result2", &result2);
    visible = false;
    alarm[0] = static_cast<int>(F);
}

void ui_video_ads_chartboost::on_step() {
    ui_video_ads::on_step();
    visible = result2 == "READY";
}

void ui_video_ads_chartboost::on_alarm(int index) {
    if (index != 0) return;
    result2 = eng::ads().chartboost_ready();
    alarm[0] = static_cast<int>(3 * F);
}

void ui_video_ads_chartboost::on_press() {
    if (!visible) return;
    if (request == 1) {
        sc_sound_wrong();
        return;
    }
    if (!network()) {
        transient().message = text_no_network;
        return;
    }
    if (result2 != "READY") return;
    transient().social_request = request_chartboost;
    request = 1;
    effect = 0;
    asked_chartboost() = 1;
    sc_sound_click();
    eng::ads().chartboost_show();
}

void ui_video_ads_admob::on_create() {
    ui_video_ads::on_create();
    set_label(text_free_coins);
}

void sc_do_video_reward() {
    player_state& p = player();
    p.ads_value += 1;
    const double reward = p.ads_value * 100;
    p.money += reward;
    sc_do_mission_add(mission_watch_videos);
    // Plain digits, no thousands separator.
    transient().message = sc_number_text(reward) + text_coins_received;
    sc_save();
}

void video_ads_answer(const eng::callback_map& event) {
    // Each network's answer goes to its own request, whichever was asked last, so one network's answer
    // is never read as another's. AdMob is never asked for a video in this build, so "admob_rewarded"
    // pays nothing.
    const std::string type = value_of(event, "type");
    if (starts_with(type, "TAPSELL_")) tapsell_answer(event);
    else if (type == "video_watched") chartboost_answer(event);
}
