// The welcome-back board: the absence replayed for the mines alone, to learn when the store filled.
#include "mines/away.h"

#include <algorithm>
#include <cmath>

#include "core/compare.h"
#include "core/player.h"
#include "text/helpers.h"

namespace {

const char* const title_back = "خوش برگشتی";
const char* const line_away_a = "این بار ";
const char* const line_away_b = " نبودی";
const char* const line_capped = "، ولی بیشتر از ۸ ساعت حساب نمی‌شه";
const char* const line_no_worker = "هیچ کارگری تو معدن‌ها نبود";
const char* const line_was_full = "انبار طلا از قبل پُر بود و معدن‌ها چیزی نکندن";
const char* const line_dug_a = "معدن‌ها ";
const char* const line_dug_b = " طلا کندن";
const char* const line_full_a = "انبار طلا بعد از ";
const char* const line_full_b = " پُر شد و کندن همون‌جا وایستاد";
const char* const line_lost_a = "حدود ";
const char* const line_lost_b = " طلا جا نشد، انبار رو خالی کن یا بزرگ‌ترش کن";
const char* const line_energy_full = "انرژیت پُر شد";
const char* const line_energy_a = "انرژیت ";
const char* const line_energy_b = " تا بیشتر شد";
const char* const line_mission = "وقت مأموریتت تموم شد، یه مأموریت تازه داری";

const char* const title_offline = "تا وقتی وصل نیستی";
const char* const line_offline_energy_full = "انرژیت از روی ساعت دستگاهت پُر شد";
const char* const line_offline_energy_a = "انرژیت از روی ساعت دستگاهت ";
const char* const line_offline_energy_b = " تا بیشتر شد";
const char* const line_offline_playing = "تا بازی بازه، معدن‌ها و انرژی مثل همیشه کار می‌کنن";
const char* const line_offline_mines = "طلای معدن‌ها تو نبودنت این بار نرسید";
const char* const line_offline_next = "اون رو سرور حساب می‌کنه، وقتی با اینترنت بیای، تا ۸ ساعت";
const char* const line_offline_no_id = "بازی هنوز شناسه نداره و نبودنت حساب نشد";
const char* const line_offline_board = "جدول امتیازها و جایزه‌هاش منتظر اینترنت می‌مونن";
const char* const line_offline_board_copy = "جدول امتیازها، جایزه‌هاش و نسخه‌ی ذخیره‌ت منتظر اینترنت می‌مونن";

constexpr int mine_slots = 10;

// A rough figure: whole tens below a thousand, whole hundreds above.
double rough(double gold) {
    const double unit = gold >= 1000 ? 100 : 10;
    return std::max(unit, std::round(gold / unit) * unit);
}

}  // namespace

away_before away_note() {
    const player_state& p = player();
    away_before b;
    b.store = p.finance_store;
    b.worker = p.finance_worker;
    b.energy = p.energy;
    b.mission_time = p.mission_time;
    for (int i = 0; i < mine_slots; ++i) b.mine[i] = p.mine[i];
    return b;
}

away_mines away_replay_mines(const away_before& before, const world_values& v, double s) {
    away_mines r;
    if (!std::isfinite(s) || s < 0) return r;
    const double C = v.finance_capacity, e = v.finance_efficiency;
    double store = before.store, worker = before.worker;
    std::array<double, 10> mine = before.mine;
    if (!sc_lt(store, C)) {
        r.full_at = 0;
    }
    const double m = std::floor(s / 60);
    const double step = m < 1 ? 1 : 60;
    const double passes = m < 1 ? std::ceil(s) : m;
    double t = 0;
    for (double k = 0; k < passes; k += 1, t += step) {
        if (!sc_lt(store, C)) break;
        const double gain = worker * e * step;
        if (r.full_at < 0 && sc_ge(store + gain, C) && gain > 0) r.full_at = t + (C - store) / (worker * e);
        store += gain;
        for (int i = 0; i < mine_slots && i < worker; ++i) {
            mine[i] -= step * e;
            if (sc_le(mine[i], 0)) {
                worker -= 1;
                for (int j = i; j < worker && j + 1 < mine_slots; ++j) mine[j] = mine[j + 1];
                break;
            }
        }
    }
    r.dug = store - before.store;
    if (r.full_at >= 0) {
        // Workers whose mines still held gold would have dug on; the overshoot of the last step did fit.
        const double counted_end = passes * step;
        r.lost = std::max(0.0, worker * e * (counted_end - r.full_at) - std::max(0.0, store - C));
    }
    return r;
}

std::string away_duration_text(double seconds) {
    const double minutes = std::max(1.0, std::floor(seconds / 60 + 0.00001));
    const double hours = std::floor(minutes / 60), rest = minutes - hours * 60;
    std::string text;
    if (hours >= 1) text = sc_number_text(hours) + " ساعت";
    if (hours >= 1 && rest >= 1) text += " و ";
    if (rest >= 1) text += sc_number_text(rest) + " دقیقه";
    return text;
}

queued_board away_board(const away_before& before, double reported, double counted) {
    const player_state& p = player();
    const world_values v = world_effective_values();
    queued_board b;
    b.title = title_back;
    std::string away = line_away_a + away_duration_text(reported) + line_away_b;
    if (reported > away_counted_max) away += line_capped;
    b.lines.push_back(away);
    const away_mines mines = away_replay_mines(before, v, counted);
    if (before.worker < 1) {
        b.lines.push_back(line_no_worker);
    } else {
        if (mines.full_at == 0) {
            b.lines.push_back(line_was_full);
        } else {
            b.lines.push_back(line_dug_a + sc_number_text(sc_floor(p.finance_store - before.store)) + line_dug_b);
            if (mines.full_at > 0) b.lines.push_back(line_full_a + away_duration_text(mines.full_at) + line_full_b);
        }
        if (mines.full_at >= 0 && mines.lost >= 1)
            b.lines.push_back(line_lost_a + sc_number_text(rough(mines.lost)) + line_lost_b);
    }
    if (sc_gt(p.energy, before.energy)) {
        if (sc_ge(p.energy, v.energy_max)) b.lines.push_back(line_energy_full);
        else if (p.energy - before.energy >= 1)
            b.lines.push_back(line_energy_a + sc_number_text(sc_floor(p.energy - before.energy)) + line_energy_b);
    }
    // The countdown only falls; a mission time that rose is a new mission.
    if (p.mission_time > before.mission_time) b.lines.push_back(line_mission);
    return b;
}

queued_board away_offline_board(const away_before& before, bool known) {
    const player_state& p = player();
    const world_values v = world_effective_values();
    queued_board b;
    b.title = title_offline;
    // What the device's clock paid: the energy of the time since the last save.
    if (sc_gt(p.energy, before.energy)) {
        if (sc_ge(p.energy, v.energy_max)) b.lines.push_back(line_offline_energy_full);
        else if (p.energy - before.energy >= 1)
            b.lines.push_back(line_offline_energy_a + sc_number_text(sc_floor(p.energy - before.energy)) +
                              line_offline_energy_b);
    }
    b.lines.push_back(line_offline_playing);
    // What waits for the server: it counts an absence, at a start that reaches it, from the last time it
    // saw this player; a presence report meanwhile (the network back during play) starts that count again,
    // so the board tells how the server counts and promises no figure.
    if (!known) {
        b.lines.push_back(line_offline_no_id);
    } else if (before.worker >= 1) {
        b.lines.push_back(line_offline_mines);
        b.lines.push_back(line_offline_next);
    }
    // The save copy goes up with the next minute of play that finds the network; an id-less player has none.
    b.lines.push_back(known ? line_offline_board_copy : line_offline_board);
    return b;
}

void away_tell_offline(const away_before& before, bool known) { board_queue_push(away_offline_board(before, known)); }

void away_tell(const away_before& before, double reported, double counted) {
    if (!(reported >= away_board_min)) return;
    board_queue_push(away_board(before, reported, counted));
}
