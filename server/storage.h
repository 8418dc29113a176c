// kelvaro-server's storage: devices, leaderboard players and pending prizes, in one SQLite file or in a
// PostgreSQL database that several servers share. Safe to call from many threads at once.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// How the database file is opened.
struct storage_options {
    std::string path;              // the database file, or a postgresql:// connection URI
    int busy_timeout_ms = 5000;    // how long a writer waits for another one
    bool sync_full = true;         // fsync every commit, so that a committed write survives a power cut
    int prize_lease_seconds = 300; // a prize handed out and never acknowledged is offered again after this
};

// The profile data that travels with registration and score posting, decoded.
struct player_profile {
    std::string fullname, email, tell, city, presenter, userid;
    long long birthday = 1, birthmonth = 1, birthyear = 1370, sex = 0;
    long long level = 1, minutes = 0, iap = 0, video = 0;
};

// One leaderboard row.
struct board_row {
    std::string name;
    long long score = 0;
};

// What the operator sees of a player.
struct player_listing {
    std::string name, userid;
    long long score = 0;
    long long pending[3] = {0, 0, 0};  // coins, gems, vouchers not yet paid
};

// What a posted score is judged by: the name's stored score (-1 when the name is unknown), and when the
// server first saw the poster's user id log in or report presence (-1 when never).
struct score_basis {
    long long stored = -1;
    long long first_seen = -1;
};

// A score the server refused, kept for the operator.
struct refused_score {
    std::string name, userid, device, reason;
    long long score = 0, at = 0;
};

// A row of the operator's score list.
struct score_listing {
    std::string name, userid;
    long long score = 0, minutes = 0, level = 0, score_at = 0;
    bool banned = false;
};

// A copy of a player's save as the server keeps it: the last save_copies_kept of each user id.
struct save_copy {
    long long generation = 0;  // 1 for the first copy of the user id, then one more each
    long long at = 0;          // when it was stored
    std::string device;        // the device that sent it
    long long size = 0;        // bytes of the text
    bool restored = false;     // put back by an operator
    std::string text;          // the sealed save, without any device's secret
};
constexpr int save_copies_kept = 20;

// What a put of a copy came to: stored as generation, or stale (the server holds generation, newer than
// the base the upload was made on; nothing stored).
struct save_put_result {
    bool stored = false;
    long long generation = 0;
};

// A code that carries a player to another device: the transfer code (short-lived, single use) or the
// recovery code (long-lived, single use). Only its hash is kept.
enum class code_kind { transfer = 1, recovery = 2 };

// What a code's use came to: taken binds the device to userid; otherwise nothing changed.
enum class code_take { taken, unknown, expired, used, refused };
struct code_take_result {
    code_take outcome = code_take::unknown;
    std::string userid;
};

// The outcome of a registration, as the game reads it.
enum class register_result { registered = 0, failed = 1, taken = 2 };

class server_storage {
public:
    // Opens (creating when needed) the database and its tables; nullptr and a reason on failure.
    static std::unique_ptr<server_storage> open(const storage_options& options, std::string& error);
    // True when the path names a PostgreSQL database rather than a file.
    static bool is_postgresql(const std::string& path);
    virtual ~server_storage() = default;
    server_storage(const server_storage&) = delete;
    server_storage& operator=(const server_storage&) = delete;

    // Seconds since the device was last seen (at least 1; 1 for a new one), and records it seen now.
    virtual std::optional<long long> login(const std::string& dvice, long long now) = 0;
    // Records the device seen now.
    virtual bool presence(const std::string& dvice, long long now) { return set_seen(dvice, now); }

    // Registers a leaderboard name with its profile; nothing on a storage failure.
    virtual std::optional<register_result> register_player(const std::string& name, const player_profile& profile,
                                                           long long now) = 0;
    // The best rows, best first (earlier holder of a score first); banned names left out, here and in
    // rank() and row_of().
    virtual std::optional<std::vector<board_row>> top(int count) = 0;
    // A number that changes after every committed write that can change top(); 0 when this process cannot
    // know (another server may write to the same database).
    virtual std::uint64_t board_version() const { return 0; }
    // The 1-based place of the name in that order; 0 for an unknown name.
    virtual std::optional<long long> rank(const std::string& name) = 0;
    // Makes the board's order ready in memory now and keeps it in step from here on, so that rank()
    // answers from it (a server calls this before it answers its first request; an operator's command
    // never does, and rank() then reads the order when first asked, or counts in the database).
    virtual void prepare_board() {}
    // The row of the name into out (empty when not registered); false on a storage failure.
    virtual bool row_of(const std::string& name, std::optional<board_row>& out) = 0;
    // Keeps the better of the stored and the posted score and refreshes the profile; false when the name
    // is unknown or bound to another user id.
    virtual std::optional<bool> set_score(const std::string& name, long long score, const player_profile& profile,
                                          long long now) = 0;

    // Hands out the pending prize of a kind (1 coins, 2 gems, 3 vouchers): the amount, or 0 when none is
    // pending or one is already on its way.
    virtual std::optional<long long> take_prize(const std::string& name, int kind, long long now) = 0;
    // The prize handed out has been credited: it is paid and never offered again.
    virtual std::optional<bool> prize_paid(const std::string& name, int kind, long long now) = 0;

    // Whether the device proves itself for the user id: its secret's hash is the one kept for the device,
    // bound to that user id. A device never seen before is bound to the user id here, with this hash,
    // when the user id has no device yet (trust on first use); otherwise it proves nothing.
    virtual std::optional<bool> prove_device(const std::string& userid, const std::string& device,
                                             const std::string& secret_hash, long long now) = 0;
    // The user id a registered name is bound to: empty when the name is unknown or bound to none.
    virtual std::optional<std::string> owner(const std::string& name) = 0;

    // The name's stored score and the user id's first sighting, for judging a post.
    virtual std::optional<score_basis> basis(const std::string& name, const std::string& userid) = 0;
    // Keeps a refused score with when and from whom.
    virtual bool refuse_score(const refused_score& r) = 0;
    // Operator: the refused scores, the latest first, at most count of them.
    virtual std::optional<std::vector<refused_score>> refused_scores(int count) = 0;

    // Operator: removes the name with its prizes; false when the name is unknown. The board, the ranks
    // and every reply kept of them see it at once.
    virtual std::optional<bool> remove_player(const std::string& name) = 0;
    // Operator: a banned name's posts are refused and its row is never shown (nor ranked); false when
    // the name is unknown. Seen at once, as remove_player.
    virtual std::optional<bool> set_banned(const std::string& name, bool banned) = 0;
    // Operator: the best rows, banned ones too, best first.
    virtual std::optional<std::vector<score_listing>> scores(int count) = 0;

    // Operator: a prize for a registered name; false when the name is unknown.
    virtual std::optional<bool> grant(const std::string& name, int kind, long long amount, long long now) = 0;
    // Operator: every player, best first.
    virtual std::optional<std::vector<player_listing>> players() = 0;
    // Operator: forgets the devices bound to the user id, so that the next device to prove itself for it
    // is bound afresh; how many there were.
    virtual std::optional<long long> rebind(const std::string& userid) = 0;
    // Operator and tests: sets when a device was last seen.
    virtual bool set_seen(const std::string& dvice, long long when) = 0;

    // The copy of a save for the user id from the device, stored as generation base + 1 when base is the
    // newest generation held (0 for none), in one transaction with that check; the oldest beyond
    // save_copies_kept go. Durable before it returns.
    virtual std::optional<save_put_result> put_save(const std::string& userid, const std::string& device,
                                                    long long base, const std::string& text, long long now) = 0;
    // The user id's newest copies, at most count of them, the newest first (texts included).
    virtual std::optional<std::vector<save_copy>> save_copies(const std::string& userid, int count) = 0;
    // Operator: the copy of that generation stored again as the newest, marked restored; the new
    // generation, or 0 when the user id holds no such copy.
    virtual std::optional<long long> restore_save(const std::string& userid, long long generation,
                                                  long long now) = 0;
    // Keeps a code's hash for the user id, replacing its unused code of that kind; expires 0 for never.
    // fresh is false when the hash is already kept (a new code should be drawn); false on a failure.
    virtual bool put_code(code_kind kind, const std::string& userid, const std::string& code_hash,
                          long long expires, long long now, bool& fresh) = 0;
    // Uses a code: when it is live and the device is new or proves itself with the secret's hash, the
    // code is used up and the device bound to the code's user id, in one transaction. The device that
    // used a code may use it again (its reply may have been lost).
    virtual std::optional<code_take_result> take_code(code_kind kind, const std::string& code_hash,
                                                      const std::string& device, const std::string& secret_hash,
                                                      long long now) = 0;

protected:
    server_storage() = default;
};

// Copies the SQLite database of options.path, whether or not a server is writing to it, into the new
// file `file` through SQLite's online backup: one consistent state of the database, every commit
// before the copy began and none after. The file is made with mode 0600 (it holds the players'
// contact data) and an existing one is never written over. false with the reason on failure, leaving no
// file behind; bytes is the copy's size.
bool backup_sqlite_database(const storage_options& options, const std::string& file, long long& bytes,
                            std::string& error);

// The PostgreSQL engine (storage_pg.cpp).
std::unique_ptr<server_storage> open_postgresql_storage(const storage_options& options, std::string& error);
