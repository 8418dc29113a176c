// Login, server time and user id: the login and time-update scenes, their requests and their time limits.
#include "online/login.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

#include "core/compare.h"
#include "core/player.h"
#include "core/save.h"
#include "core/transient.h"
#include "core/world.h"
#include "engine/clock.h"
#include "engine/device.h"
#include "engine/gfx.h"
#include "engine/http.h"
#include "engine/random.h"
#include "online/protocol.h"
#include "shop/special_offer.h"
#include "text/helpers.h"
#include "text/persian.h"
#include "ui/sound_cues.h"

namespace {

constexpr int F = eng::frame_rate;
constexpr double wait_limit = 3 * F;        // frames a login or an id request is waited for
constexpr double presence_delay = 2 * F;    // frames the time-update scene stays after newupdate
constexpr double login_cap = 28800;         // seconds of absence the login catches up at most
constexpr double show_off_after = 5 * F;    // frames of standing before the fighter shows off

const char* const text_offline = "برای دریافت درآمد بیرون بازی";
const char* const text_no_server = "عدم اتصال به سرور. برای دریافت درآمد بیرون بازی";
const char* const text_be_online = "هنگام ورود، باید به اینترنت متصل باشی";
const char* const text_try_again = "عدم اتصال به سرور. لطفا دوباره امتحان کنید";

// "لطفا صبر کنید" with zero to three dots, the dots moving on every quarter second.
struct login_wait_text : eng::entity {
    double wait_t = 0;
    double wait_time = F / 4.0;
    std::array<std::string, 4> texts;
    double shown = 0;

    void on_create() override {
        const std::string base = "لطفا صبر کنید";
        const std::array<std::string, 4> plain{base, base + " .", base + " ..", base + " ..."};
        for (std::size_t i = 0; i < plain.size(); ++i) texts[i] = sc_persian(plain[i]);
        expose("wait_t", &wait_t);
        expose("shown", &shown);
    }
    void on_step() override {
        wait_t += 1;
        if (wait_t > wait_time) {
            wait_t = 0;
            shown = std::fmod(shown + 1, 4);
        }
    }
    void on_draw() override {
        sc_font(8, 1, 1);
        sc_print(x, y, texts[static_cast<std::size_t>(shown)], 0xffffff, true, 0);
    }
};

// The idle fighter and the please-wait text, where both waiting scenes show them.
void create_waiting_screen(eng::game& g) {
    const double cx = transient().screen_width / 2, cy = transient().screen_height / 2;
    g.create<character>(cx + 50, cy + 100);
    g.create<login_wait_text>(cx, cy + 150);
}

std::string server_url(const std::string& request) { return transient().server_directory + request; }

// The request texts put the id into the query as it stands, so an id that is not plain digits (a damaged
// or edited save) goes out empty instead and counts as no id at all.
player_state with_safe_id(const player_state& p) {
    player_state q = p;
    if (!std::all_of(q.user_id.begin(), q.user_id.end(), [](char c) { return c >= '0' && c <= '9'; }))
        q.user_id.clear();
    return q;
}

}  // namespace

bool user_id_complete(const std::string& id) {
    return static_cast<double>(id.size()) == transient().user_id_length &&
           std::all_of(id.begin(), id.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::optional<double> login_reply_number(std::string_view body) {
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!body.empty() && blank(body.front())) body.remove_prefix(1);
    while (!body.empty() && blank(body.back())) body.remove_suffix(1);
    if (!body.empty() && body.front() == '+') body.remove_prefix(1);
    if (body.empty()) return std::nullopt;
    double v = 0;
    const char* end = body.data() + body.size();
    auto [stop, ec] = std::from_chars(body.data(), end, v, std::chars_format::fixed);
    if (ec != std::errc{} || stop != end || !std::isfinite(v)) return std::nullopt;
    return v;
}

double seconds_since_exit() {
    const double s = (eng::clock_now_days() - player().date_exit) * 86400;
    return s > 0 ? s : 0;
}

void login::on_create() {
    expose("ok", &ok);
    expose("reply", &reply);
    expose("failed", &failed);
    expose("wait", &wait);
    expose("handle", &handle);
    ok = 0;
    reply = "0";
    wait = 0;
    if (eng::http().network_present()) {
        handle = static_cast<double>(eng::http().get(server_url(request_newlogin(with_safe_id(player())))));
    } else {
        done_ = true;
        sc_do_offline(seconds_since_exit());
        transient().message = text_offline;
        transient().message2 = text_be_online;
        eng::world().next_scene();
    }
    create_waiting_screen(eng::world());
}

void login::on_http(const eng::http_event& ev) {
    if (ok != 0 || done_ || handle == 0 || static_cast<double>(ev.id) != handle) return;
    if (ev.status == eng::http_done) {
        reply = ev.result;
    } else {
        reply = "0";
        failed = 1;
    }
    ok = 1;
}

// The server did not answer: energy is caught up from the local save time only, and the menu follows at
// once without the time update.
void login::server_missed() {
    done_ = true;
    sc_do_offline(seconds_since_exit());
    transient().message = text_no_server;
    transient().message2 = text_be_online;
    eng::world().goto_scene("room_menu");
}

void login::on_step() {
    if (done_) return;
    if (ok == 0) {
        wait += 1;
        if (wait > wait_limit) server_missed();
        return;
    }
    // A request that failed, or a body that is no number at all, did not come from a working server:
    // it is the time limit's case, not the server's "0" that sends a player with an id back to start.
    const std::optional<double> number = failed ? std::nullopt : login_reply_number(reply);
    if (!number) {
        server_missed();
        return;
    }
    double r = *number < 0 ? 1 : *number;
    if (sc_gt(r, 0)) {
        done_ = true;
        sc_do_special_offer_renewal(r);
        sc_do_login(std::min(r, login_cap));
        return;
    }
    done_ = true;
    if (user_id_complete(player().user_id)) {
        eng::device_services().message_box(text_try_again);
        eng::world().restart_game();
    } else {
        eng::world().next_scene();
    }
}

void update_time::on_create() {
    expose("alarm", &alarm[0]);
    eng::game& g = eng::world();
    if (eng::http().network_present()) {
        if (user_id_complete(player().user_id)) {
            alarm[0] = static_cast<int>(presence_delay);
            eng::http().get(server_url(request_newupdate(player())));
        } else {
            g.create<get_id>(0, 0);
            destroy();
        }
    } else {
        g.goto_scene("room_menu");
    }
    if (!g.exists<login_wait_text>()) create_waiting_screen(g);
}

void update_time::on_alarm(int index) {
    if (index == 0) eng::world().next_scene();
}

void get_id::on_create() {
    expose("reply", &reply);
    expose("wait", &wait);
    expose("handle", &handle);
    reply = "0";
    wait = 0;
    handle = static_cast<double>(eng::http().get(server_url(request_time())));
}

void get_id::on_step() {
    if (done_) return;
    wait += 1;
    if (wait > wait_limit) {
        // The player stays without an id until the next start.
        done_ = true;
        eng::world().goto_scene("room_menu");
    }
}

void get_id::on_http(const eng::http_event& ev) {
    if (done_ || handle == 0 || static_cast<double>(ev.id) != handle || ev.status != eng::http_done) return;
    reply = ev.result;
    eng::random_seed(static_cast<std::uint64_t>(std::llround(eng::clock_now() * 1000.0)));
    // Six digits, 100000 to 999998: the real is below 999999 before it is rounded down.
    const double digits = std::floor(100000 + eng::random_real(999999 - 100000));
    const std::string id = reply + sc_number_text(digits);
    if (!user_id_complete(id)) return;  // the wait runs out
    done_ = true;
    player().user_id = id;
    sc_save();
    eng::world().create<update_time>(0, 0);
    destroy();
}

void character::on_create() {
    expose("tired", &tired);
    expose("counter", &counter);
    xscale = yscale = 1.25;
    frame_speed = 0.5;
    sprite = "spr_fighter_stand";
    frame = 0;
}

void character::on_step() {
    const double energy = player().energy;
    if (tired == 0) {
        if (sprite == "spr_fighter_stand") {
            counter += 1;
            if (counter >= show_off_after) {
                counter = 0;
                sprite = "spr_fighter_idle";
                frame = 0;
                sc_sound("sound_roar");
            }
        }
        if (sc_le(energy, 1)) {
            tired = 1;
            sprite = "spr_fighter_tired";
            frame = 0;
        }
    } else if (sc_gt(energy, 1)) {
        tired = 0;
        counter = 0;
        sprite = "spr_fighter_stand";
        frame = 0;
    }
}

void character::on_animation_end() {
    if (tired == 0 && sprite != "spr_fighter_stand") {
        sprite = "spr_fighter_stand";
        frame = 0;
    }
}

void build_login_scene(eng::game& g) { g.create<login>(0, 0); }

void build_update_time_scene(eng::game& g) { g.create<update_time>(0, 0); }
