// The leaderboard screen: a name registered through the text-input dialog, the signed score post, the top
// list and the player's own row, the three prizes, and the refresh by rebuilding the screen every 10 s.
#include "online/leaderboard.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string_view>

#include "core/compare.h"
#include "core/player.h"
#include "core/save.h"
#include "core/settings.h"
#include "core/transient.h"
#include "engine/device.h"
#include "engine/gfx.h"
#include "engine/http.h"
#include "online/device.h"
#include "online/protocol.h"
#include "text/helpers.h"
#include "text/persian.h"
#include "ui/sound_cues.h"

namespace {

constexpr double F = eng::frame_rate;

// Where the leaderboard button stands on the home page.
constexpr double menu_button_x = 740, menu_button_y = 318;

constexpr std::size_t max_name_length = 20;

// The three columns, the rows and the player's own row.
constexpr double rank_x = 125, name_x = 338, score_x = 625;
constexpr double podium_rows_y[3] = {58, 102, 146};
constexpr double own_row_y = 401;
constexpr int rows_that_fit = 12;
double row_y(int n) { return n < 3 ? podium_rows_y[n] : 99 + 26.0 * n; }

// Colours, red in the lowest byte.
constexpr int rgb(int r, int g, int b) { return r | (g << 8) | (b << 16); }
constexpr int ink = rgb(0x3a, 0x23, 0x10);
constexpr int gold = rgb(0xff, 0xcf, 0x2e);

const char* const no_internet = "متاسفانه اتصال به اینترنت قطع شد";

// One prize's request scripts, field, unit and message (r is grouped with sc_triple).
struct prize_row {
    double unit;
    double player_state::*credited_to;
    double player_state::*cashed;
    double player_state::*unacked;
    const char* before;
    const char* after;
};
const prize_row prize_table[3] = {
    {1000, &player_state::money, &player_state::reward1_cashed, &player_state::reward1_unacked, "شما ",
     " سکه به عنوان هدیه دریافت کردید"},
    {100, &player_state::gem, &player_state::reward2_cashed, &player_state::reward2_unacked, "شما ",
     " الماس به عنوان هدیه دریافت کردید"},
    {1000, &player_state::iap_reward, &player_state::reward3_cashed, &player_state::reward3_unacked, "شما ",
     " تومان، بن خرید دریافت کردید"},
};

const prize_row& row_of(int prize) { return prize_table[std::clamp(prize, 1, 3) - 1]; }

bool unacknowledged(int prize) { return player().*row_of(prize).unacked != 0; }

// The server has answered an acknowledgement: it holds the prize as paid (or had already), so it is no
// longer ours to acknowledge.
void acknowledged(int prize) {
    player_state& p = player();
    if (p.*row_of(prize).unacked == 0) return;
    p.*row_of(prize).unacked = 0;
    sc_save();
}

// The acknowledgements sent at start-up, one handle per prize kind.
std::array<long long, 3>& start_acks() {
    static std::array<long long, 3> handles{};
    return handles;
}

long long send(const std::string& request) { return eng::http().get(transient().server_directory + request); }

bool online() { return eng::http().network_present(); }

coding_key score_key() {
    coding_key k;
    k.mycode = transient().mycode;
    k.positions = settings().coding_positions;
    return k;
}

bool is_handle(double stored, long long id) { return stored != 0 && static_cast<long long>(stored) == id; }

std::string trimmed(std::string_view s) {
    const auto b = s.find_first_not_of(" \t\r\n");
    if (b == std::string_view::npos) return "";
    const auto e = s.find_last_not_of(" \t\r\n");
    return std::string(s.substr(b, e - b + 1));
}


// Whether this visit has told the player that the score post failed; a visit starts at the menu button.
bool& score_failure_told() {
    static bool told = false;
    return told;
}

// The best score whose post the server refused and the player has been told of (-1: none yet).
double& score_refusal_told() {
    static double best = -1;
    return best;
}

}  // namespace

std::size_t leaderboard_name_length(const std::string& text) {
    std::size_t n = 0;
    for (unsigned char ch : text)
        if ((ch & 0xC0) != 0x80) ++n;
    return n;
}

double leaderboard_prize_amount(const std::string& body) {
    double r = 0;
    for (char ch : body)
        if (ch >= '0' && ch <= '9') r = r * 10 + (ch - '0');
    return r;
}

// The menu button

void menu_leaderboard::on_create() {
    menu_page_button::on_create();
    if (sc_lt(player().best_score, 3)) {
        destroy();
        return;
    }
    depth = 400;
    sprite = "spr_menu_leaderboard";
}

void menu_leaderboard::on_page_click() {
    if (online()) {
        score_failure_told() = false;
        eng::world().goto_scene("room_leaderboard");
    } else transient().message = "لطفا به اینترنت متصل شوید";
}

void menu_create_leaderboard(eng::game& g) { g.create<menu_leaderboard>(menu_button_x, menu_button_y); }

// The screen

void leaderboard_controller::on_create() {
    depth = -100;
    expose("vis", &vis);
    expose("refresh", &refresh);
    player_state& p = player();
    transient_state& t = transient();
    eng::game& g = eng::world();

    online_ensure_device();
    if (p.php_name.empty()) {
        vis = 1;
        const auto typed = eng::device_services().text_input("لطفا نام خود را به انگلیسی وارد کنید", "");
        t.php_name_get = typed.value_or("");
        t.php_register = static_cast<double>(send(request_register(t.php_name_get, p)));
    } else {
        vis = 0;
    }
    if (leaderboard_name_length(p.php_name) > max_name_length) {
        p.php_name.clear();
        t.php_name_get.clear();
        t.message = "نام شما نباید بیشتر از 20 حرف باشد";
        g.goto_scene("room_menu");
    }
    t.php_highscore = static_cast<double>(send(request_high_score()));
    t.php_get_rank = static_cast<double>(send(request_my_rank(p)));
    t.php_get_score = static_cast<double>(send(request_get_score(p)));
    t.php_set_score = static_cast<double>(send(request_set_score(p, score_key())));
    posted_named = p.php_name.empty() ? 0 : 1;
    refresh = 0;
    g.create<leaderboard_reward_1>(0, 0);
    g.create<leaderboard_reward_2>(0, 0);
    g.create<leaderboard_reward_3>(0, 0);
    sc_backup_save();
    shape_rows();
}

void leaderboard_controller::ask_list() {
    transient_state& t = transient();
    const player_state& p = player();
    t.php_highscore = static_cast<double>(send(request_high_score()));
    t.php_get_rank = static_cast<double>(send(request_my_rank(p)));
    t.php_get_score = static_cast<double>(send(request_get_score(p)));
}

void leaderboard_controller::on_step() {
    transient_state& t = transient();
    // The failure waits for the message board to be free, so no prize message is written over.
    if (score_failure_owed != 0 && t.message.empty()) {
        t.message = "متاسفانه ثبت امتیاز شما موفقیت آمیز نبود";
        // A post that got no answer goes again at the next visit; a refused one is not news again.
        t.message2 = score_failure_owed == 1 ? "در مراجعه بعدی دوباره ارسال می شود" : "";
        score_failure_owed = 0;
    }
    if (!player().php_name.empty()) vis = 0;
    // A pending registration holds the screen as it is.
    if (vis != 0) return;
    if (++refresh > 10 * F) {
        refresh = 0;
        eng::world().restart_scene();
    }
}

void leaderboard_controller::on_http(const eng::http_event& ev) {
    transient_state& t = transient();
    player_state& p = player();
    if (!online()) {
        t.message = "اینترنت قطع شد";
        eng::world().goto_scene("room_menu");
        return;
    }
    const std::string body = trimmed(ev.result);

    if (!t.php_name_get.empty() && is_handle(t.php_register, ev.id)) {
        t.php_register = 0;
        // A registration the server did not answer with 0, 1 or 2 failed all the same; the next visit
        // asks for the name again.
        if (ev.status != 0 || (body != "0" && body != "2")) {
            t.message = "متاسفانه عملیات ثبت نام شما موفقیت آمیز نبود";
            eng::world().goto_scene("room_menu");
        } else if (body == "0") {
            if (sc_standard(t.php_name_get)) {
                t.message = "ثبت نام شما با موفقیت انجام شد";
                p.php_name = t.php_name_get;
                // The server holds the name now: the save file must too, whatever happens next.
                sc_save();
                ask_list();
            } else {
                t.message = "عبارت وارد شده غیر مجاز است";
                t.message2 = "لطفا نام خود را به انگلیسی وارد کنید";
                eng::world().goto_scene("room_menu");
            }
        } else {
            t.message = "این نام قبلا ثبت شده است";
            t.message2 = "لطفا نام دیگری وارد کنید";
            eng::world().goto_scene("room_menu");
        }
        return;
    }

    // A registered player's score post that failed is told once a visit; every build of the screen
    // posts again. One the server answered and refused is told once for that best: the board's refresh
    // and the next visits post it again without a word, until a better one is posted.
    if (posted_named != 0 && is_handle(t.php_set_score, ev.id) && (ev.status != 0 || body != "1")) {
        t.php_set_score = 0;
        if (ev.status == 0) {
            if (score_refusal_told() != p.best_score) {
                score_refusal_told() = p.best_score;
                score_failure_owed = 2;
            }
        } else if (!score_failure_told()) {
            score_failure_told() = true;
            score_failure_owed = 1;
        }
        return;
    }

    if (ev.status != 0 || ev.result.empty()) return;

    if (is_handle(t.php_highscore, ev.id)) {
        const auto list = read_score_rows(ev.result);
        t.php_list_size = static_cast<double>(list.size());
        for (std::size_t n = 0; n < list.size() && n < t.Name.size(); ++n) {
            t.Name[n] = list[n].name;
            t.php_score[n] = list[n].score;
        }
        shape_rows();
        return;
    }

    // Replies about the player's own row mean nothing while no name is registered.
    if (p.php_name.empty()) return;
    if (is_handle(t.php_get_rank, ev.id)) {
        t.my_rank = ev.result;
        shape_rows();
    } else if (is_handle(t.php_get_score, ev.id)) {
        for (const auto& row : read_score_rows(ev.result)) {
            t.my_name = row.name;
            t.my_score = row.score;
        }
        shape_rows();
    } else if (is_handle(t.php_set_score, ev.id)) {
        if (body == "1") ask_list();
    }
}

void leaderboard_controller::shape_rows() {
    const transient_state& t = transient();
    // The transient list holds as many rows as its entries; twelve fit above the player's own row.
    const int received = sc_int(std::max(0.0, t.php_list_size));
    const int held = static_cast<int>(t.Name.size());
    rows_drawn = std::clamp(std::min(received, held), 3, std::min(rows_that_fit, held));
    for (int n = 0; n < rows_drawn; ++n) {
        rows[n].rank = sc_persian(std::to_string(n + 1));
        rows[n].name = sc_persian(t.Name[n]);
        rows[n].score = t.php_score[n].empty() ? "" : sc_persian(sc_triple(t.php_score[n]));
    }
    mine.rank = sc_persian(trimmed(t.my_rank));
    mine.name = sc_persian(t.my_name);
    mine.score = t.my_score.empty() ? "" : sc_persian(sc_triple(t.my_score));
}

void leaderboard_controller::on_global_press() {
    sc_sound_click();
    eng::world().goto_scene("room_menu");
}

void leaderboard_controller::on_key(eng::key k) {
    if (k != eng::key::back) return;
    sc_sound_click();
    eng::world().goto_scene("room_menu");
}

void leaderboard_controller::on_draw() {
    eng::draw_sprite("spr_leaderboard_bg", 0, 0, 0);
    eng::draw_sprite("spr_leaderboard_art", 0, 730, 250, 0.6, 0.6);
    const double row_x = (rank_x + score_x) / 2;
    for (int n = 0; n < rows_drawn; ++n) {
        const double y = row_y(n);
        const bool podium = n < 3;
        eng::draw_sprite("spr_leaderboard_row", 0, row_x, y, 1, podium ? 1.15 : 0.72);
        if (podium) eng::draw_sprite("spr_leaderboard_medal", n, rank_x - 40, y, 0.9, 0.9);
        sc_font(podium ? 8 : 4, 1, 1);
        sc_print(rank_x, y, rows[n].rank, 0xffffff, true, 0x000000);
        sc_print(name_x, y, rows[n].name, 0xffffff, true, 0x000000);
        sc_print(score_x, y, rows[n].score, gold, true, 0x000000);
    }
    eng::draw_sprite("spr_leaderboard_row_me", 0, row_x, own_row_y);
    sc_font(8, 1, 1);
    sc_print(rank_x, own_row_y, mine.rank, ink);
    sc_print(name_x, own_row_y, mine.name, ink);
    sc_print(score_x, own_row_y, mine.score, ink);
}

// The prizes

void leaderboard_send_acks() {
    if (unacknowledged(1) || unacknowledged(2) || unacknowledged(3)) online_ensure_device();
    for (int prize = 1; prize <= 3; ++prize)
        if (unacknowledged(prize)) start_acks()[prize - 1] = send(request_reward_done(prize, player()));
}

bool leaderboard_ack_reply(const eng::http_event& ev) {
    for (int prize = 1; prize <= 3; ++prize) {
        long long& h = start_acks()[prize - 1];
        if (h == 0 || ev.id != h) continue;
        h = 0;
        if (ev.status == 0) acknowledged(prize);
        return true;
    }
    return false;
}

void leaderboard_reward::on_create() {
    expose("pending", &pending);
    expose("armed", &armed);
    expose("credited", &credited);
    pending = "0";
    armed = 1;
    // A prize credited earlier and never acknowledged is acknowledged first; only then is the next one
    // asked for.
    if (unacknowledged(prize)) ack = send(request_reward_done(prize, player()));
    else ask();
}

void leaderboard_reward::ask() { handle = send(request_reward(prize, player())); }

void leaderboard_reward::on_http(const eng::http_event& ev) {
    if (ack != 0 && ev.id == ack) {
        ack = 0;
        // Without an answer the amount stays unacknowledged; the next build of the screen sends it again.
        if (ev.status != 0) return;
        acknowledged(prize);
        if (credited > 0) alarm[1] = static_cast<int>(2 * F);
        else ask();
        return;
    }
    if (handle == 0 || ev.id != handle) return;
    handle = 0;
    if (!online()) {
        transient().message = no_internet;
        return;
    }
    if (ev.status == 0) pending = ev.result;
    // Credited as the reply comes, even while the message board holds the screen.
    take_prize();
}

void leaderboard_reward::on_step() {
    if (!online()) {
        transient().message = no_internet;
        return;
    }
    // Several prizes at once show their messages one after another.
    if (!owed.empty() && transient().message.empty()) {
        transient().message = owed;
        owed.clear();
    }
    take_prize();
}

void leaderboard_reward::take_prize() {
    const prize_row& row = row_of(prize);
    const double r = leaderboard_prize_amount(pending);
    if (!(r > 0) || armed == 0) return;
    // An amount that is not a whole number of the unit is left alone.
    if (!sc_eq(std::fmod(r, row.unit), 0)) return;
    player_state& p = player();
    p.*row.credited_to += r;
    p.*row.cashed += r;
    p.*row.unacked += r;
    pending = "0";
    credited = r;
    armed = 0;
    // The credit and its unacknowledged amount reach the file together, before the server hears of it.
    sc_save();
    ack = send(request_reward_done(prize, p));
    owed = row.before + sc_triple(r) + row.after;
    if (transient().message.empty()) {
        transient().message = owed;
        owed.clear();
    }
}

void leaderboard_reward::on_alarm(int index) {
    if (index != 1) return;
    // A message not shown yet keeps the entity until it is.
    if (!owed.empty()) alarm[1] = 1;
    else destroy();
}

void leaderboard_build_scene(eng::game& g) { g.create<leaderboard_controller>(0, 0); }
