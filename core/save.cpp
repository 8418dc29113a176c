// The save file `data`: section "global" holds the player state in table order, section "hash" its seal,
// the HMAC-SHA1 of the file's text without section "hash". A save copies the player state on the game
// thread; the file is read, merged, sealed and written either there (sc_save) or on the writer thread
// (sc_save_in_background), one write of `data` at a time and never an older state over a newer one.
#include "core/save.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <utility>
#ifndef __EMSCRIPTEN__
#include <condition_variable>
#include <thread>
#endif

#include "core/player.h"
#include "core/save_copy.h"
#include "core/settings.h"
#include "engine/clock.h"
#include "engine/crypto.h"
#include "engine/ini.h"

namespace {

const char* global_section = "global";
const char* hash_section = "hash";

std::string& chosen_directory() {
    static std::string dir;
    return dir;
}

save_hooks& hooks() {
    static save_hooks h;
    return h;
}

// How the file fares in this run of the program. A `data` that could not be read at the load is never
// written over; a failed write is told once and tried again at the next save.
struct save_condition {
    bool unreadable = false;
    bool last_write_failed = false;
    bool failure_told = false;
    std::optional<std::pair<std::string, std::string>> notice;  // waiting for the message board
    std::uint64_t written_digest = 0;  // the state the file holds or is being written, as save_state_digest gave it
    double written_at = -1;
    std::uint64_t handed = 0;  // the number of the newest save handed to a write
    save_figures figures;
};

save_condition& condition() {
    static save_condition c;
    return c;
}

// Guards save_condition, which the writer thread reports to.
std::mutex& condition_mutex() {
    static std::mutex m;
    return m;
}

// Held for the whole read, merge and replace of `data`, by whichever thread writes it; `written` is the
// number of the newest save that reached it (or failed to), so an older one coming later is dropped.
struct file_lock_state {
    std::mutex m;
    std::uint64_t written = 0;
};
file_lock_state& file_state() {
    static file_lock_state f;
    return f;
}

double seconds_now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

const char* const unreadable_line1 = "فایل ذخیره بازی خوانده نشد";
const char* const unreadable_line2 = "بازی ادامه دارد ولی چیزی روی آن ذخیره نمیشود";
const char* const write_failed_line1 = "بازی ذخیره نشد";
const char* const write_failed_line2 = "جای خالی حافظه را بررسی کن، دوباره ذخیره میکنیم";

// Records the outcome of one write of `data` or `backup`.
void note_write(bool ok) {
    std::lock_guard<std::mutex> lock(condition_mutex());
    save_condition& c = condition();
    c.last_write_failed = !ok;
    if (ok || c.failure_told) return;
    c.failure_told = true;
    c.notice = std::pair<std::string, std::string>(write_failed_line1, write_failed_line2);
}

// The sealed text: the unsealed one with section "hash" after it, as the store would write it.
std::string with_seal(const std::string& unsealed, const std::string& seal) {
    return unsealed + "[" + hash_section + "]\n" + hash_section + "=" + eng::ini_quote(seal) + "\n";
}

// Compares two seals without stopping at the first difference.
bool same_seal(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    unsigned char diff = 0;
    for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

void write_player(eng::ini_file& ini, player_state& p) {
    for (const auto& k : player_keys()) {
        if (k.is_text) ini.write_string(global_section, k.key, *k.text(p));
        else ini.write_real(global_section, k.key, *k.real(p, k.index));
    }
}

player_state read_player(const eng::ini_file& ini) {
    player_state p = player_defaults();
    for (const auto& k : player_keys()) {
        if (k.is_text) *k.text(p) = ini.read_string(global_section, k.key, k.text_default);
        else *k.real(p, k.index) = ini.read_real(global_section, k.key, k.real_default);
    }
    // date_exit's default is the current date-time, not the table's 0.
    if (!ini.key_exists(global_section, "date_exit")) p.date_exit = eng::clock_now_days();
    p.shop_name = ini.read_string(global_section, "shop_name", "");
    return p;
}

// FNV-1a over every field's bytes but date_exit's, each followed by a separator so that texts cannot run
// together.
std::uint64_t digest_of(player_state& p) {
    std::uint64_t h = 1469598103934665603ull;
    const auto mix = [&h](const void* data, std::size_t n) {
        const auto* b = static_cast<const unsigned char*>(data);
        for (std::size_t i = 0; i < n; ++i) h = (h ^ b[i]) * 1099511628211ull;
        h = (h ^ 0xffu) * 1099511628211ull;
    };
    for (const auto& k : player_keys()) {
        if (k.is_text) {
            const std::string& t = *k.text(p);
            mix(t.data(), t.size());
        } else if (k.key != "date_exit") {
            const double v = *k.real(p, k.index);
            mix(&v, sizeof v);
        }
    }
    return h;
}

// One save: the player state as it stood when the save was asked for, and what its write needs.
struct save_job {
    player_state state;
    std::string key, path;
    std::uint64_t digest = 0;
    std::uint64_t number = 0;
    double asked = 0;  // seconds_now() when the copy began
};

// The copy of the state, on the game thread; nothing when no save may be written. The digest it carries
// counts as written from now on, unless its write fails.
std::optional<save_job> make_job() {
    const double began = seconds_now();
    player_state& p = player();
    p.date_exit = eng::clock_now_days();
    std::lock_guard<std::mutex> lock(condition_mutex());
    save_condition& c = condition();
    if (c.unreadable) return std::nullopt;
    save_job j;
    j.state = p;
    j.key = settings().save_key;
    j.path = save_data_path();
    j.digest = digest_of(p);
    j.number = ++c.handed;
    j.asked = began;
    c.written_digest = j.digest;
    c.written_at = eng::clock_now();
    return j;
}

// The read, merge, seal and replace of `data` for one save, on whichever thread; a save older than the
// last one written is dropped.
void write_job(save_job& j) {
    file_lock_state& f = file_state();
    std::lock_guard<std::mutex> file_lock(f.m);
    if (j.number <= f.written) return;
    f.written = j.number;
    const double began = seconds_now();

    // The text without the seal, exactly as a close of the store at this point would write it; a file
    // that cannot be read now is not replaced by one that lost what it held.
    std::string original;
    bool ok = false;
    std::size_t bytes = 0;
    if (eng::file_read_whole(j.path, original) != eng::file_read_result::unreadable) {
        eng::ini_file ini = eng::ini_file::from_text(original);
        original = std::string();
        ini.section_delete(hash_section);
        ini.drop_junk();
        write_player(ini, j.state);
        const std::string unsealed = ini.text();
        ini = eng::ini_file();
        // The sealed file is written in one atomic replace, so no crash can leave a half-written or
        // unsealed file behind.
        const std::string sealed = with_seal(unsealed, HmacSha1(j.key, unsealed));
        bytes = sealed.size();
        ok = eng::file_write_atomic(j.path, sealed);
    }
    note_write(ok);
    const double ended = seconds_now();
    std::lock_guard<std::mutex> lock(condition_mutex());
    save_condition& c = condition();
    // A failed write leaves the state unwritten, so the next check saves again.
    if (!ok && c.handed == j.number) c.written_digest = 0;
    save_figures& fig = c.figures;
    fig.saves++;
    fig.bytes = bytes;
    fig.write_seconds = ended - began;
    fig.waited_seconds = began - j.asked;
}

// The game thread's time in one save, from the copy of the state to its return.
void note_frame_time(double began) {
    const double spent = seconds_now() - began;
    std::lock_guard<std::mutex> lock(condition_mutex());
    condition().figures.frame_seconds = spent;
}

#ifndef __EMSCRIPTEN__
// The writer thread: at most one write in flight and one waiting; a newer save handed while one waits
// replaces it. It is started by the first save handed to it and, when the program ends, writes what
// waits before it stops.
class save_writer {
public:
    void hand(save_job j) {
        std::lock_guard<std::mutex> lock(m_);
        waiting_ = std::move(j);
        if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
        cv_.notify_all();
    }
    // Forgets the save waiting: a newer one is written by the caller.
    void drop_waiting() {
        std::lock_guard<std::mutex> lock(m_);
        waiting_.reset();
    }
    void wait_idle() {
        std::unique_lock<std::mutex> lock(m_);
        cv_.wait(lock, [this] { return !waiting_ && !busy_; });
    }
    ~save_writer() {
        {
            std::lock_guard<std::mutex> lock(m_);
            stopping_ = true;
        }
        cv_.notify_all();
        if (thread_.joinable()) thread_.join();
    }

private:
    void run() {
        std::unique_lock<std::mutex> lock(m_);
        for (;;) {
            cv_.wait(lock, [this] { return waiting_ || stopping_; });
            if (!waiting_) return;
            save_job j = std::move(*waiting_);
            waiting_.reset();
            busy_ = true;
            lock.unlock();
            write_job(j);
            lock.lock();
            busy_ = false;
            cv_.notify_all();
        }
    }

    std::mutex m_;
    std::condition_variable cv_;
    std::optional<save_job> waiting_;
    bool busy_ = false, stopping_ = false;
    std::thread thread_;
};

// Whether the writer has started: waiting for one that never started makes none. Atomic for the
// asking alone; the writer is started and used by the game thread only.
std::atomic<bool>& writer_started() {
    static std::atomic<bool> started{false};
    return started;
}

// Made at the first save handed over. What the writer's last writes use at the program's end (the key
// table) is made first, so it is still there when the writer's destructor writes what waits.
save_writer& writer() {
    static save_writer& w = [] () -> save_writer& {
        player_keys();
        static save_writer made;
        writer_started() = true;
        return made;
    }();
    return w;
}
#endif

}  // namespace

std::uint64_t save_state_digest() { return digest_of(player()); }

std::uint64_t save_written_digest() {
    std::lock_guard<std::mutex> lock(condition_mutex());
    return condition().written_digest;
}

double save_written_at() {
    std::lock_guard<std::mutex> lock(condition_mutex());
    return condition().written_at;
}

save_figures save_last_figures() {
    std::lock_guard<std::mutex> lock(condition_mutex());
    return condition().figures;
}

void save_writer_wait() {
#ifndef __EMSCRIPTEN__
    if (writer_started()) writer().wait_idle();
#endif
}

std::string HmacSha1(const std::string& key, const std::string& text) { return eng::hmac_sha1_hex(key, text); }

void set_data_directory(const std::string& folder) { chosen_directory() = folder; }

std::string data_directory() {
    std::string dir = chosen_directory();
    if (dir.empty()) dir = settings().data_directory;
    if (dir.empty()) {
        const char* xdg = std::getenv("XDG_DATA_HOME");
        const char* home = std::getenv("HOME");
        if (xdg && xdg[0] == '/') dir = std::string(xdg) + "/kelvaro";
        else if (home && home[0]) dir = std::string(home) + "/.local/share/kelvaro";
        else dir = "kelvaro-data";
    }
    eng::folder_create(dir);
    return dir;
}

std::string save_data_path() { return data_directory() + "/data"; }
std::string save_backup_path() { return data_directory() + "/backup"; }

void save_set_hooks(const save_hooks& h) { hooks() = h; }

void sc_save() {
    const double began = seconds_now();
    std::optional<save_job> j = make_job();
    if (!j) return;
#ifndef __EMSCRIPTEN__
    // A save still waiting for the writer is older than this one; one the writer is writing ends first.
    if (writer_started()) writer().drop_waiting();
#endif
    write_job(*j);
    note_frame_time(began);
}

void sc_save_in_background() {
#ifdef __EMSCRIPTEN__
    sc_save();
#else
    const double began = seconds_now();
    std::optional<save_job> j = make_job();
    if (!j) return;
    writer().hand(std::move(*j));
    note_frame_time(began);
#endif
}

void sc_backup_save() {
    save_writer_wait();
    std::string text;
    if (condition().unreadable || eng::file_read_whole(save_data_path(), text) != eng::file_read_result::read)
        return;
    note_write(eng::file_write_atomic(save_backup_path(), text));
}

namespace {
// date_exit as the last load found it: when the game was last saved before this start.
double& loaded_date_exit() {
    static double d = 0;
    return d;
}
}  // namespace

double sc_loaded_date_exit() { return loaded_date_exit(); }

bool sc_load() {
    // A write still under way finishes before the file is read.
    save_writer_wait();
    const std::string path = save_data_path();
    // A save killed mid-write can leave its temporary behind; the start sweeps those, nothing else.
    eng::file_remove_temporaries(path);
    eng::file_remove_temporaries(save_backup_path());
    save_condition& c = condition();
    c.unreadable = false;

    std::string original;
    const eng::file_read_result found = eng::file_read_whole(path, original);
    if (found == eng::file_read_result::unreadable) {
        // Play on from the defaults, and leave the file as it is for the player to mend.
        player() = read_player(eng::ini_file());
        loaded_date_exit() = player().date_exit;
        c.unreadable = true;
        c.notice = std::pair<std::string, std::string>(unreadable_line1, unreadable_line2);
        return true;
    }
    const bool exists = found == eng::file_read_result::read;

    eng::ini_file ini = eng::ini_file::from_text(original);
    const std::string stored = ini.read_string(hash_section, hash_section, "");
    ini.section_delete(hash_section);
    const std::string unsealed = ini.text();

    bool accepted = stored.empty() || same_seal(stored, HmacSha1(settings().save_key, unsealed));
    if (!accepted) {
        eng::file_delete(path);
        return false;
    }
    player() = read_player(ini);
    loaded_date_exit() = player().date_exit;
    save_copy_note_loaded(player());
    ini = eng::ini_file();

    // The file goes back with the seal it had (empty if it was empty), after section "global"; the
    // steps in between (the file without its seal) never reach the disk.
    const std::string seal_lines = with_seal("", stored);
    const bool unchanged = exists && original.size() == unsealed.size() + seal_lines.size() &&
                           original.compare(0, unsealed.size(), unsealed) == 0 &&
                           original.compare(unsealed.size(), std::string::npos, seal_lines) == 0;
    original = std::string();
    if (!unchanged) note_write(eng::file_write_atomic(path, unsealed + seal_lines));
    // The file holds what was just read: nothing to save until the state moves on.
    c.written_digest = save_state_digest();
    c.written_at = eng::clock_now();
    return true;
}

std::optional<std::pair<std::string, std::string>> save_take_notice() {
    std::lock_guard<std::mutex> lock(condition_mutex());
    auto n = condition().notice;
    condition().notice.reset();
    return n;
}

bool save_file_unreadable() { return condition().unreadable; }

bool save_last_write_failed() {
    std::lock_guard<std::mutex> lock(condition_mutex());
    return condition().last_write_failed;
}

bool sc_load_or_refuse() {
    if (sc_load()) return true;
    if (hooks().message_box) hooks().message_box("Hack");
    else std::fprintf(stderr, "Hack\n");
    if (hooks().restart_game) hooks().restart_game();
    return false;
}
