// The login and time-update scenes: away time, the offer renewal, the user id and the presence report.
#include "online/login.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "core/player.h"
#include "core/save.h"
#include "core/transient.h"
#include "core/world.h"
#include "engine/clock.h"
#include "engine/device.h"
#include "engine/gfx.h"
#include "engine/http.h"
#include "engine/random.h"
#include "mines/away.h"
#include "online/device.h"
#include "online/leaderboard.h"
#include "online/protocol.h"
#include "shop/shop.h"
#include "ui/effects.h"
#include "ui/sound_cues.h"

namespace {

constexpr int F = eng::frame_rate;
constexpr double away_cap = 28800;  // seconds: the most a login catches up (8 hours)

const char* const income_line = "برای دریافت درآمد بیرون بازی";
const char* const server_income_line = "عدم اتصال به سرور. برای دریافت درآمد بیرون بازی";
const char* const online_line = "هنگام ورود، باید به اینترنت متصل باشی";
const char* const retry_box = "عدم اتصال به سرور. لطفا دوباره امتحان کنید";

std::string url(const std::string& request) { return transient().server_directory + request; }

bool all_digits(const std::string& s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The player as the requests see it: an id that is not plain digits (a damaged or edited save) goes out
// empty, so that nothing in it can change the request; the server then treats the player as new.
player_state with_safe_id(const player_state& p) {
    player_state q = p;
    if (!all_digits(q.user_id)) q.user_id.clear();
    return q;
}

// A reply body read as a decimal number, blanks around it allowed; nothing when it is not one.
std::optional<double> reply_number(std::string_view body) {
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

// Seconds since the last save before this start, never negative. The saves made since (a timed one
// during the login's wait) do not count: the time away is from before the start.
double seconds_since_save() {
    const double s = (eng::clock_now_days() - sc_loaded_date_exit()) * 86400.0;
    return s > 0 ? s : 0;
}

// Seconds of play this save has counted.
double play_seconds(const player_state& p) { return p.stats_time_min * 60 + p.stats_time_sec; }

// What this device played or paid by itself since the server last confirmed it saw the player: play whose
// presence reports did not arrive (offline, the server down) and a shown-again window's catch-up paid from
// the device's clock. The server counts a login's time away from its last sight of the player, so that
// time would otherwise be paid twice: once as it passed, again as time away.
double unseen_seconds() {
    const player_state& p = player();
    if (p.presence_play < 0) return 0;
    return std::max(0.0, play_seconds(p) - p.presence_play) + std::max(0.0, p.presence_paid);
}

// The server has just seen the player: nothing of this device is unseen from here on.
void server_saw_player() {
    player_state& p = player();
    p.presence_play = play_seconds(p);
    p.presence_paid = 0;
}

// The time away a login pays, given the server's figure and the seconds since the last save by the
// device's clock. The server's figure less what the device itself counted since the server's last sight;
// yet never less than the device's own absence where the server's figure allows it, for a presence that
// arrived unconfirmed (the one sent on leaving, whose answer the game never reads). A clock moved on
// changes nothing: the server's figure stays the upper bound.
double away_to_pay(double reported, double since_save) {
    const double unseen = unseen_seconds();
    if (!(unseen > 0)) return reported;
    return std::max(reported - unseen, std::min(reported, since_save));
}

// The seconds since the last save when the login scene began, before anything saves again.
double absence_at_login = 0;

// Presence reports in flight, whose "1" says the server saw the player.
std::vector<long long>& presence_requests() {
    static std::vector<long long> ids;
    return ids;
}

void send_presence() {
    auto& ids = presence_requests();
    if (ids.size() > 16) ids.erase(ids.begin());  // answers that never came
    ids.push_back(eng::http().get(url(request_newupdate(player()))));
}

// The entrance hall behind the waiting fighter.
struct login_backdrop : eng::entity {
    void on_create() override { depth = 1000; }
    void on_draw() override { eng::draw_sprite("spr_login_bg", 0, 0, 0); }
};

// The backdrop, the idle fighter and the please-wait text, unless the scene shows them already.
void make_character(eng::game& g) {
    if (g.exists<please_wait>()) return;
    g.create<login_backdrop>(0, 0);
    g.create<character>(eng::screen_w / 2.0 + 50, eng::screen_h / 2.0 + 100);
    g.create<please_wait>(eng::screen_w / 2.0, eng::screen_h / 2.0 + 150);
}

// A player with no user id whose save is from this very start (a new player: the load found no save and
// dated the fresh one now) has no income waiting anywhere, so a failed login has nothing to tell them.
// Taken when the login scene begins, before its wait moves the clock on.
bool nothing_to_catch_up = false;

// Without the server's word only energy catches up, from the local save time; the board tells why the
// income outside the game did not come, unless there was none to come, and a board of the game's own
// follows it with what the device's clock paid and what waits for the server.
void catch_up_offline(const char* first_line) {
    const away_before before = away_note();
    sc_do_offline(seconds_since_save());
    if (nothing_to_catch_up) return;
    transient().message = first_line;
    transient().message2 = online_line;
    away_tell_offline(before, online_complete_id(player().user_id));
}

}  // namespace

void character::on_create() {
    sprite = "spr_fighter_stand";
    xscale = yscale = 1.25;
    frame_speed = 0.5;
    expose("stand_t", &stand_t);
    expose("tired", &tired);
}

void character::on_step() {
    const double energy = player().energy;
    if (tired == 0) {
        if (energy <= 1) {
            tired = 1;
            sprite = "spr_fighter_tired";
            frame = 0;
            return;
        }
        if (sprite == "spr_fighter_stand" && ++stand_t > 5 * F) {
            stand_t = 0;
            sprite = "spr_fighter_idle";
            frame = 0;
            sc_sound("sound_roar");
        }
    } else if (energy > 1) {
        tired = 0;
        stand_t = 0;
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

void login::on_create() {
    expose("ok", &ok);
    expose("reply", &reply);
    expose("failed", &failed);
    expose("wait", &wait);
    eng::game& g = eng::world();
    nothing_to_catch_up = !online_complete_id(player().user_id) && seconds_since_save() < 1;
    absence_at_login = seconds_since_save();
    // A save from before the device counted what the server saw: from this start on, it counts.
    if (player().presence_play < 0) server_saw_player();
    if (eng::http().network_present()) {
        handle = eng::http().get(url(request_newlogin(with_safe_id(player()))));
    } else {
        catch_up_offline(income_line);
        ok = 2;
        g.next_scene();
    }
    make_character(g);
}

void login::on_http(const eng::http_event& ev) {
    if (ok != 0 || ev.id != handle) return;
    // A request that got no answer at all (refused, reset, no route) is not the server saying 0.
    if (ev.status == 0) {
        reply = ev.result;
    } else {
        reply = "0";
        failed = 1;
    }
    ok = 1;
}

void login::on_step() {
    eng::game& g = eng::world();
    if (ok == 0) {
        if (++wait > 3 * F) {
            catch_up_offline(server_income_line);
            ok = 2;
            g.goto_scene("room_menu");
        }
        return;
    }
    if (ok != 1) return;
    ok = 2;
    // A failed request, or a body that is no number at all (an error page on the way), is no word from
    // the server: as when it is too slow. Otherwise a returning player could never get past a server
    // that is down.
    const std::optional<double> number = failed == 1 ? std::nullopt : reply_number(reply);
    if (!number) {
        catch_up_offline(server_income_line);
        g.goto_scene("room_menu");
        return;
    }
    double r = *number < 0 ? 1 : *number;
    if (r > 0) {
        // The server has just seen the player, and what it counted is paid but for what was paid already.
        r = away_to_pay(r, absence_at_login);
        server_saw_player();
        // The offer's clock is charged the whole absence, the rest at most eight hours.
        sc_do_offer_renewal(r);
        const double reported = r;
        if (r > away_cap) r = away_cap;
        const away_before before = away_note();
        sc_do_login(r);
        away_tell(before, reported, r);
    } else if (online_complete_id(player().user_id)) {
        eng::device_services().message_box(retry_box);
        g.restart_game();
    } else {
        g.next_scene();
    }
}

void update_time::on_create() {
    expose("alarm", &alarm[0]);
    eng::game& g = eng::world();
    if (eng::http().network_present()) {
        if (online_complete_id(player().user_id)) {
            alarm[0] = 2 * F;
            send_presence();
            leaderboard_send_acks();
            // A player without a leaderboard name collects here what support granted to the user id:
            // the board's own prize requests, with the empty name, paid and acknowledged as there.
            if (player().php_name.empty()) {
                g.create<leaderboard_reward_1>(0, 0);
                g.create<leaderboard_reward_2>(0, 0);
                g.create<leaderboard_reward_3>(0, 0);
            }
        } else {
            g.create<get_id>(0, 0);
            destroy();
        }
    } else {
        g.goto_scene("room_menu");
    }
    make_character(g);
}

void update_time::on_http(const eng::http_event& ev) { leaderboard_ack_reply(ev); }

void update_time::on_alarm(int index) {
    if (index == 0) eng::world().next_scene();
}

void get_id::on_create() {
    expose("reply", &reply);
    expose("wait", &wait);
    handle = eng::http().get(url(request_time()));
}

void get_id::on_step() {
    if (++wait > 3 * F) {
        wait = -1e9;  // once
        eng::world().goto_scene("room_menu");
    }
}

void get_id::on_http(const eng::http_event& ev) {
    if (ev.id != handle || ev.status != 0) return;
    eng::random_seed(static_cast<std::uint64_t>(eng::clock_now() * 1000.0));
    reply = ev.result + std::to_string(static_cast<long long>(std::floor(100000 + eng::random_real(900000))));
    if (!online_complete_id(reply)) return;
    player().user_id = reply;
    sc_save();
    eng::world().create<update_time>(0, 0);
    destroy();
}

void online_presence() {
    if (!online_complete_id(player().user_id) || !eng::http().network_present()) return;
    send_presence();
}

void online_presence_install(eng::game& g) {
    auto inner = g.hooks.http_poll;
    g.hooks.http_poll = [inner] {
        std::vector<eng::http_event> in = inner ? inner() : std::vector<eng::http_event>{};
        auto& ids = presence_requests();
        for (const auto& ev : in) {
            const auto it = std::find(ids.begin(), ids.end(), ev.id);
            if (it == ids.end()) continue;
            ids.erase(it);
            if (ev.status == 0 && ev.result == "1") server_saw_player();
        }
        return in;
    };
}

void online_resume(double seconds) {
    if (!(seconds > 0)) return;
    const std::string scene = eng::world().scene();
    if (scene.empty() || scene == "room_load" || scene == "room_login" || scene == "room_update_time") return;
    sc_do_offer_renewal(seconds);
    const double counted = std::min(seconds, away_cap);
    const away_before before = away_note();
    world_catch_up(counted);
    // Paid here from the device's clock; the server counts it as away until it sees the player again.
    player().presence_paid += counted;
    sc_save();
    away_tell(before, seconds, counted);
    online_presence();
}
