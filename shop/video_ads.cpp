// The rewarded-video buttons and the networks' answers: Tapsell asks, is told an ad is there, shows it and
// pays; Chartboost polls its readiness and pays its own amount; AdMob pays when told.
#include "shop/video_ads.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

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

enum request_kind { request_tapsell = 2, request_chartboost = 3, request_admob = 4 };

bool network() { return eng::http().network_present(); }

std::string value_of(const eng::callback_map& event, const char* key) {
    const auto it = event.find(key);
    return it == event.end() ? std::string() : it->second;
}

// The coins a Chartboost answer names. The text comes from outside: anything but a plain finite number
// of zero or more pays nothing.
double reward_amount(const std::string& text) {
    if (text.empty()) return 0;
    errno = 0;
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    if (errno != 0 || end != text.c_str() + text.size() || !std::isfinite(v) || v < 0) return 0;
    return v;
}

template <class T>
void remove_all() {
    for (T* b : eng::world().each<T>()) b->destroy();
}

void tapsell_answer(const eng::callback_map& event) {
    const std::string type = value_of(event, "type");
    if (type == "TAPSELL_AD_AVAILABLE") {
        eng::ads().tapsell_show(value_of(event, "adId"), "true", "true", "3", "true");
    } else if (type == "TAPSELL_AD_SHOW_FINISHED") {
        // A video closed early or not rewarded pays nothing, and the button keeps waiting.
        if (value_of(event, "completed") == "true" && value_of(event, "rewarded") == "true") {
            sc_do_video_reward();
            remove_all<ui_video_ads_tapsell>();
        }
    } else {
        remove_all<ui_video_ads_tapsell>();
        transient().message = text_no_ad;
    }
}

void chartboost_answer(const eng::callback_map& event) {
    if (value_of(event, "type") != "video_watched") return;
    player_state& p = player();
    const double reward = reward_amount(value_of(event, "reward"));
    p.money += reward;
    p.ads_value += 1;
    if (sc_eq(p.mission_index, mission_watch_videos)) p.mission_value += 1;
    sc_save();
    eng::device_services().message_box(sc_number_text(reward));
}

void admob_answer(const eng::callback_map& event) {
    if (value_of(event, "type") != "admob_rewarded") return;
    sc_do_video_reward();
    remove_all<ui_video_ads_admob>();
}

}  // namespace

void ui_video_ads::on_create() {
    depth = 300;
    sprite = "spr_video_button";
    hit_w = hit_h = 80;
    wait_text = sc_persian(text_wait);
    expose("request", &request);
    expose("effect", &effect);
    expose("effect_state", &effect_state);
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
        if (effect_state == 0) {
            if (++effect_t > effect_time) {
                effect_t = 0;
                effect_state = 1;
            }
        } else if (effect_state == 1) {
            y -= spd;
            if (ystart - y > bounce_height) effect_state = 2;
        } else {
            y += spd;
            if (y >= ystart) {
                y = ystart;
                effect_state = 0;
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
    if (!on_screen()) return;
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
    if (sc_eq(p.mission_index, mission_watch_videos)) p.mission_value += 1;
    // Plain digits, no thousands separator.
    transient().message = sc_number_text(reward) + text_coins_received;
    sc_save();
}

void video_ads_answer(const eng::callback_map& event) {
    const double kind = transient().social_request;
    if (sc_eq(kind, request_tapsell)) tapsell_answer(event);
    else if (sc_eq(kind, request_chartboost)) chartboost_answer(event);
    else if (sc_eq(kind, request_admob)) admob_answer(event);
}
