// The server copy of the save: when it goes up, when it is taken back, and the two codes that carry it.
#include "online/cloud.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <map>
#include <optional>

#include <nlohmann/json.hpp>

#include "core/save.h"
#include "core/save_copy.h"
#include "core/transient.h"
#include "engine/clock.h"
#include "engine/http.h"
#include "online/cloud_board.h"
#include "online/device.h"
#include "online/protocol.h"

const char* const cloud_line_offline = "عدم اتصال به سرور. لطفا دوباره امتحان کنید";
const char* const cloud_line_taken = "بازی به این دستگاه اومد، از همونجا که بودی ادامه بده";
const char* const cloud_line_restored = "پشتیبانی بازی، بازی ذخیره شده ات رو برگردوند";

namespace {

const char* const line_bought = "خریدهای اون یکی هم به این بازی اضافه شد";
const char* const line_broken = "نسخه رسیده از سرور سالم نبود، چیزی عوض نشد";
const char* const line_refused = "سرور این درخواست رو نپذیرفت";
const char* const line_expired = "این کد دیگه اعتبار نداره، یه کد تازه بگیر";
const char* const line_used = "این کد قبلا استفاده شده";
const char* const line_unknown = "همچین کدی پیدا نشد، دوباره نگاهش کن";
const char* const line_limited = "زیادی امتحان کردی، کمی بعد دوباره بزن";
const char* const line_empty = "کدی وارد نشد";
// Two lines of the message board, split at the line break.
const char* const line_ahead_elsewhere = "بازیت روی یه دستگاه دیگه جلوتر رفته\nاول توی منو انتخاب کن کدوم بمونه";
const char* const line_all_up = "همه‌ی بازیت روی سرور هست";
const char* const line_none_up = "هنوز هیچ نسخه‌ای از بازیت به سرور نرسیده";
const char* const line_changes_not_up = "تغییرات تازه‌ی بازیت هنوز به سرور نرسیده";

// At most one upload a minute while playing; leaving and the transfer code send at once.
constexpr double upload_every = 55;

using reply_handler = std::function<void(const eng::http_event&)>;

// A server copy waiting for the player's choice, and where it stands.
struct waiting_choice {
    player_state copy;
    double generation = 0;
    double at = 0;  // when the server got it, Unix seconds
};

// What went up in the upload under way: its progress digest, its purchase counts and the base it was on.
struct sent_copy {
    std::string digest;
    double base = 0, coins = 0, gems = 0, paid = 0;
};

struct cloud_memory {
    bool asked = false;         // the start check was sent (or tried) this run
    bool checked = false;       // the server's answer to a check came this run
    bool check_due = false;     // an upload came back stale: check at the next menu
    bool put_in_flight = false;
    double last_put_at = -1e18;
    double base_at = 0;         // when the server got the copy this state stands on (Unix seconds), 0 unknown
    sent_copy sent;
    int busy = 0;               // the transfer screen's requests under way
    std::optional<waiting_choice> choice;
    std::map<long long, reply_handler> waiting;
};

cloud_memory& memory() {
    static cloud_memory m;
    return m;
}

std::string url(const char* route) { return transient().server_directory + route; }

// The copy goes up and comes back only for a player the server knows, while the network is there.
bool ready() {
    return online_complete_id(player().user_id) && !transient().server_directory.empty() &&
           eng::http().network_present();
}

long long send(const char* route, const std::string& form, reply_handler on_reply) {
    const long long id = eng::http().post(url(route), form);
    memory().waiting[id] = std::move(on_reply);
    return id;
}

// A reply's JSON object, or null when the request failed or the body is not one.
nlohmann::json reply_json(const eng::http_event& ev) {
    if (ev.status != eng::http_done) return nullptr;
    auto doc = nlohmann::json::parse(ev.result, nullptr, false);
    if (!doc.is_object()) return nullptr;
    return doc;
}

double number_of(const nlohmann::json& doc, const char* key) {
    const auto it = doc.find(key);
    return it != doc.end() && it->is_number() ? it->get<double>() : 0;
}

std::string text_of(const nlohmann::json& doc, const char* key) {
    const auto it = doc.find(key);
    return it != doc.end() && it->is_string() ? it->get<std::string>() : "";
}

bool ok_of(const nlohmann::json& doc) { return doc.is_object() && number_of(doc, "ok") == 1; }

// The copy's base: the generation, its progress digest and its purchase counts.
void based_on(player_state& p, const player_state& copy, double generation) {
    p.cloud_generation = generation;
    p.cloud_digest = save_progress_digest(copy);
    p.cloud_base_coins = copy.stats_inject;
    p.cloud_base_gems = copy.bought_gems;
    p.cloud_base_paid = copy.iap_value;
}

cloud_bought bought_here(const player_state& p) {
    return cloud_bought_since(p, p.cloud_base_coins, p.cloud_base_gems, p.cloud_base_paid);
}

// The server's copy becomes the state here, with this device's own id, secret and purchases since its
// base. True when such purchases were added.
bool apply_copy(const player_state& copy, double generation, const std::string& user_id) {
    const player_state here = player();
    player_state next = copy;
    next.user_id = user_id;
    next.device_id = here.device_id;
    next.device_secret = here.device_secret;
    based_on(next, copy, generation);
    // The server saw this device at the login just before: the copy's play counts as seen.
    next.presence_play = next.stats_time_min * 60 + next.stats_time_sec;
    next.presence_paid = 0;
    const cloud_bought b = bought_here(here);
    cloud_add_bought(next, b);
    player() = next;
    sc_save();
    return b.any();
}

void upload(bool leaving);

void on_put(const eng::http_event& ev, const sent_copy& sent) {
    cloud_memory& m = memory();
    m.put_in_flight = false;
    const nlohmann::json doc = reply_json(ev);
    if (doc.is_null()) return;  // no word: the next upload tries again
    player_state& p = player();
    if (ok_of(doc)) {
        // Nothing else moved the base meanwhile (a copy taken back, a code entered).
        if (p.cloud_generation != sent.base) return;
        p.cloud_generation = number_of(doc, "generation");
        p.cloud_digest = sent.digest;
        p.cloud_base_coins = sent.coins;
        p.cloud_base_gems = sent.gems;
        p.cloud_base_paid = sent.paid;
        m.base_at = static_cast<double>(std::time(nullptr));
        sc_save();
    } else if (text_of(doc, "why") == "stale") {
        m.check_due = true;
    } else {
        std::fprintf(stderr, "cloud: the server refused the copy\n");
    }
}

void upload(bool leaving) {
    cloud_memory& m = memory();
    if (!ready() || m.choice) return;
    player_state& p = player();
    const std::string digest = save_progress_digest(p);
    if (digest == p.cloud_digest) return;
    if (m.put_in_flight && !leaving) return;
    online_ensure_device();
    const sent_copy sent{digest, p.cloud_generation, p.stats_inject, p.bought_gems, p.iap_value};
    const std::string form = cloud_form_put(p, save_copy_text(p));
    m.last_put_at = eng::clock_now();
    p.cloud_sent = digest;
    if (leaving) {
        // The answer may never be read (the page goes): the next start knows the copy by its digest.
        sc_save();
        const eng::http_reply r = eng::http().post_leaving(url("save.php"), form);
        if (r.status == eng::http_in_flight)
            m.waiting[r.id] = [sent](const eng::http_event& ev) { on_put(ev, sent); };
        else
            on_put({r.id, r.status, r.result}, sent);
        return;
    }
    m.put_in_flight = true;
    m.sent = sent;
    send("save.php", form, [sent](const eng::http_event& ev) { on_put(ev, sent); });
}

// The server's copy becomes the state here; the board chose it.
void take_chosen(const waiting_choice& c, double generation) {
    memory().base_at = c.at;
    if (apply_copy(c.copy, generation, player().user_id)) transient().message = line_bought;
    // A base above the copy's own (this device's copy went up first): the chosen one goes up over it.
    if (generation != c.generation) {
        player().cloud_digest.clear();
        upload(false);
    }
    eng::world().goto_scene("room_menu");
}

// The player chose on the board: the server's copy here, or this device's up over it. Either way the
// copy left aside stays in the server's history: this device's goes up first, under the chosen one.
void choose(bool take_server) {
    cloud_memory& m = memory();
    if (!m.choice) return;
    const waiting_choice c = *m.choice;
    m.choice.reset();
    player_state& p = player();
    if (take_server) {
        if (!ready()) return take_chosen(c, c.generation);
        online_ensure_device();
        player_state here = p;
        here.cloud_generation = c.generation;
        ++m.busy;
        send("save.php", cloud_form_put(here, save_copy_text(here)), [c](const eng::http_event& ev) {
            --memory().busy;
            const nlohmann::json doc = reply_json(ev);
            take_chosen(c, ok_of(doc) ? number_of(doc, "generation") : c.generation);
        });
        return;
    }
    const cloud_bought b = cloud_bought_since(c.copy, p.cloud_base_coins, p.cloud_base_gems, p.cloud_base_paid);
    cloud_add_bought(p, b);
    based_on(p, c.copy, c.generation);
    m.base_at = c.at;
    // The base is the server's copy now, and this state moved on from it: up it goes.
    if (save_progress_digest(p) == p.cloud_digest) p.cloud_digest.clear();
    sc_save();
    upload(false);
    if (b.any()) {
        transient().message = line_bought;
        eng::world().goto_scene("room_menu");
    }
}

void show_choice(eng::game& g) {
    const cloud_memory& m = memory();
    if (!m.choice || g.scene() != "room_menu") return;
    const player_state& p = player();
    const bool bought = bought_here(p).any() ||
                        cloud_bought_since(m.choice->copy, p.cloud_base_coins, p.cloud_base_gems,
                                           p.cloud_base_paid).any();
    cloud_board_show(g, p, m.choice->copy, m.choice->at, bought, choose);
}

// The server's answer to a check: take its copy silently, take it with a board, or let the player choose.
void on_get(const eng::http_event& ev, bool at_start) {
    cloud_memory& m = memory();
    const nlohmann::json doc = reply_json(ev);
    if (!ok_of(doc)) return;  // no answer, or refused: the local save stands, nothing shown
    m.checked = true;
    m.check_due = false;
    player_state& p = player();
    const double generation = number_of(doc, "generation");
    const double at = number_of(doc, "at");
    if (generation <= p.cloud_generation) {
        // The server holds this state's base, or less than it (its copies went): the next upload
        // goes on the server's generation.
        m.base_at = at;
        if (generation < p.cloud_generation) {
            p.cloud_generation = generation;
            p.cloud_digest.clear();
            sc_save();
        }
        return;
    }
    player_state copy;
    if (!save_copy_read(text_of(doc, "save"), copy) || copy.user_id != p.user_id) {
        transient().message = line_broken;
        return;
    }
    const std::string theirs = save_progress_digest(copy);
    const std::string mine = save_progress_digest(p);
    const std::string& loaded = save_loaded_progress_digest();
    // The copy is this state itself, or the last one this device sent (its upload's answer never came
    // back): the base moves up to it, and what changed here since goes up over it.
    if (theirs == mine || (at_start && theirs == loaded) || theirs == p.cloud_sent) {
        based_on(p, copy, generation);
        m.base_at = at;
        sc_save();
        return;
    }
    const bool changed_here = at_start ? loaded != p.cloud_digest : mine != p.cloud_digest;
    if (number_of(doc, "restored") == 1) {
        m.base_at = at;
        if (apply_copy(copy, generation, p.user_id)) transient().message2 = line_bought;
        transient().message = cloud_line_restored;
        eng::world().goto_scene("room_menu");
        return;
    }
    if (!changed_here) {
        m.base_at = at;
        if (apply_copy(copy, generation, p.user_id)) transient().message = line_bought;
        eng::world().goto_scene("room_menu");
        return;
    }
    m.choice = waiting_choice{copy, generation, number_of(doc, "at")};
    show_choice(eng::world());
}

void check(bool at_start) {
    if (!ready()) return;
    online_ensure_device();
    memory().asked = true;
    send("save.php", cloud_form_get(player()), [at_start](const eng::http_event& ev) { on_get(ev, at_start); });
}

std::string line_of_why(const nlohmann::json& doc) {
    if (doc.is_null()) return cloud_line_offline;
    const std::string why = text_of(doc, "why");
    if (why == "expired") return line_expired;
    if (why == "used") return line_used;
    if (why == "unknown") return line_unknown;
    if (why == "limited") return line_limited;
    return line_refused;
}

using code_done = std::function<void(const std::string&, const std::string&)>;

// The screen's request: the busy count, and the reply's line and code.
void screen_request(const std::string& form, std::function<void(const nlohmann::json&, code_done)> on_ok,
                    code_done done) {
    cloud_memory& m = memory();
    ++m.busy;
    send("transfer.php", form, [on_ok, done](const eng::http_event& ev) {
        --memory().busy;
        const nlohmann::json doc = reply_json(ev);
        if (!ok_of(doc)) done(line_of_why(doc), "");
        else on_ok(doc, done);
    });
}

const auto code_reply = [](const nlohmann::json& doc, code_done done) {
    const std::string code = text_of(doc, "code");
    if (code.empty()) done(line_refused, "");
    else done("", code);
};

}  // namespace

namespace {
std::string proof(const player_state& p) {
    return "&userid=" + protocol_form_value(p.user_id) + "&device=" + protocol_form_value(p.device_id) +
           "&secret=" + protocol_form_value(p.device_secret);
}
}  // namespace

std::string cloud_form_put(const player_state& p, const std::string& copy) {
    return "type=put" + proof(p) + "&base=" + protocol_integer(p.cloud_generation) + "&save=" + protocol_form_value(copy);
}

std::string cloud_form_get(const player_state& p) { return "type=get" + proof(p); }

std::string cloud_form_make(const player_state& p) { return "type=make" + proof(p); }

std::string cloud_form_recovery_make(const player_state& p) { return "type=recovery_make" + proof(p); }

std::string cloud_form_take(const std::string& type, const std::string& code, const std::string& device,
                            const std::string& secret) {
    return "type=" + protocol_form_value(type) + "&code=" + protocol_form_value(code) + "&device=" +
           protocol_form_value(device) + "&secret=" + protocol_form_value(secret);
}

std::string cloud_code_typed(const std::string& typed) {
    std::string out;
    for (char c : typed) {
        if (c == ' ' || c == '-' || c == '\t') continue;
        out += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    }
    return out;
}

cloud_bought cloud_bought_since(const player_state& p, double base_coins, double base_gems, double base_paid) {
    return {std::max(0.0, p.stats_inject - base_coins), std::max(0.0, p.bought_gems - base_gems),
            std::max(0.0, p.iap_value - base_paid)};
}

void cloud_add_bought(player_state& p, const cloud_bought& b) {
    p.money += b.coins;
    p.stats_inject += b.coins;
    p.gem += b.gems;
    p.bought_gems += b.gems;
    p.iap_value += b.paid;
}

void cloud_install(eng::game& g) {
    auto inner = g.hooks.http_poll;
    g.hooks.http_poll = [inner] {
        std::vector<eng::http_event> in = inner ? inner() : std::vector<eng::http_event>{};
        std::vector<eng::http_event> out;
        for (auto& ev : in) {
            auto& waiting = memory().waiting;
            const auto it = waiting.find(ev.id);
            if (it == waiting.end()) {
                out.push_back(std::move(ev));
                continue;
            }
            const reply_handler handler = std::move(it->second);
            waiting.erase(it);
            handler(ev);
        }
        return out;
    };
}

void cloud_menu_started(eng::game& g) {
    cloud_memory& m = memory();
    if (m.choice) {
        show_choice(g);
        return;
    }
    if (!m.checked && !m.asked) check(true);
    else if (m.check_due) {
        m.check_due = false;
        check(false);
    }
}

void cloud_minute() {
    const cloud_memory& m = memory();
    if (!m.asked || m.check_due) return;
    if (eng::clock_now() - m.last_put_at < upload_every) return;
    upload(false);
}

void cloud_leaving() {
    if (!memory().asked || memory().check_due) return;
    upload(true);
}

void cloud_reset() { memory() = cloud_memory(); }

bool cloud_busy() { return memory().busy > 0; }

void cloud_make_code(code_done done) {
    if (!ready()) return done(cloud_line_offline, "");
    online_ensure_device();
    memory().asked = true;
    const auto make = [done] { screen_request(cloud_form_make(player()), code_reply, done); };
    // The code carries the server's copy: this device's latest progress goes up first.
    player_state& p = player();
    if (save_progress_digest(p) == p.cloud_digest || memory().choice) return make();
    ++memory().busy;
    const sent_copy sent{save_progress_digest(p), p.cloud_generation, p.stats_inject, p.bought_gems, p.iap_value};
    memory().put_in_flight = true;
    memory().last_put_at = eng::clock_now();
    p.cloud_sent = sent.digest;
    send("save.php", cloud_form_put(p, save_copy_text(p)), [sent, make, done](const eng::http_event& ev) {
        --memory().busy;
        on_put(ev, sent);
        // A code carries what the server holds: without this device's latest progress there, none is
        // made, and the player is told why.
        const nlohmann::json doc = reply_json(ev);
        if (doc.is_null()) return done(cloud_line_offline, "");
        if (text_of(doc, "why") == "stale") return done(line_ahead_elsewhere, "");
        if (!ok_of(doc)) return done(line_refused, "");
        make();
    });
}

void cloud_make_recovery(code_done done) {
    if (!ready()) return done(cloud_line_offline, "");
    online_ensure_device();
    screen_request(cloud_form_recovery_make(player()), code_reply, done);
}

void cloud_take_code(const std::string& typed, code_done done) {
    const std::string code = cloud_code_typed(typed);
    if (code.empty()) return done(line_empty, "");
    if (transient().server_directory.empty() || !eng::http().network_present()) return done(cloud_line_offline, "");
    const bool recovery = code.size() == 16;
    const std::string device = online_random_key(), secret = online_random_key();
    const std::string form = cloud_form_take(recovery ? "recover" : "take", code, device, secret);
    screen_request(form, [device, secret, recovery](const nlohmann::json& doc, code_done done) {
        const std::string user_id = text_of(doc, "userid");
        if (!online_complete_id(user_id)) return done(line_refused, "");
        const double generation = number_of(doc, "generation");
        player_state copy;
        const bool has_copy = generation > 0;
        if (has_copy && (!save_copy_read(text_of(doc, "save"), copy) || copy.user_id != user_id))
            return done(line_broken, "");
        player_state& p = player();
        p.device_id = device;
        p.device_secret = secret;
        if (has_copy) {
            if (apply_copy(copy, generation, user_id)) transient().message2 = line_bought;
            memory().base_at = static_cast<double>(std::time(nullptr));
        } else {
            p.user_id = user_id;
            p.cloud_generation = 0;
            p.cloud_digest.clear();
            sc_save();
        }
        cloud_memory& m = memory();
        m.choice.reset();
        m.asked = m.checked = true;
        m.check_due = false;
        if (!recovery) return done(cloud_line_taken, "");
        // The recovery code is used up: a new one, to write down again.
        screen_request(cloud_form_recovery_make(player()), [](const nlohmann::json& d, code_done fin) {
            fin(cloud_line_taken, text_of(d, "code"));
        }, [done](const std::string&, const std::string& c) { done(cloud_line_taken, c); });
    }, done);
}

std::string cloud_status_line() {
    const player_state& p = player();
    if (!online_complete_id(p.user_id)) return "";
    if (p.cloud_generation <= 0) return line_none_up;
    if (save_progress_digest(p) == p.cloud_digest) return line_all_up;
    const double at = memory().base_at;
    if (at <= 0) return line_changes_not_up;
    return "آخرین نسخه‌ی بازیت " + cloud_ago_text(static_cast<double>(std::time(nullptr)) - at) + " به سرور رسید";
}
