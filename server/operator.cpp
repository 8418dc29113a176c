// The operator's commands, run from the same program's command line against the database file.
#include "server/operator.h"

#include <charconv>
#include <ctime>
#include <ostream>

#include "server/save_copies.h"

namespace {

// Turns an operator's argument list into one storage call and a line of text, and returns an exit
// status: 0 when done, 2 when the arguments are wrong, 1 when the storage fails or knows no such
// player. run_operator_command picks the handler by the first word, and the handler checks its
// arguments before it touches the storage. Results go to out and complaints to err. The prize
// table ties each word to its kind number and to the multiple an amount must keep.
struct prize_kind {
    const char* word;
    int kind;
    long long unit;  // the game credits only multiples of this
};

const prize_kind prize_kinds[] = {{"coins", 1, 1000}, {"gems", 2, 100}, {"vouchers", 3, 1000}};

// Accepts the text only if the number uses all of it: "12x" stops at the x and fails, as do an
// empty text and a value too large for long long. On failure out keeps its old value.
bool read_whole(const std::string& s, long long& out) {
    long long v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc{} || end != s.data() + s.size()) return false;
    out = v;
    return true;
}

long long now_seconds() { return static_cast<long long>(std::time(nullptr)); }

int grant(const std::vector<std::string>& a, server_storage& st, std::ostream& out, std::ostream& err) {
    if (a.size() != 4) {
        err << "usage: grant NAME coins|gems|vouchers AMOUNT\n";
        return 2;
    }
    const prize_kind* k = nullptr;
    for (const auto& p : prize_kinds)
        if (a[2] == p.word) k = &p;
    long long amount = 0;
    if (!k) {
        err << "the prize is coins, gems or vouchers\n";
        return 2;
    }
    // Zero needs its own test because it leaves no remainder; 250 gems fail since 250 % 100 is 50.
    if (!read_whole(a[3], amount) || amount <= 0 || amount % k->unit != 0 || amount > 1000000000000LL) {
        err << "the amount of " << k->word << " must be a positive multiple of " << k->unit << "\n";
        return 2;
    }
    const auto r = st.grant(a[1], k->kind, amount, now_seconds());
    if (!r) {
        err << "the database refused the prize\n";
        return 1;
    }
    // An empty r is a storage failure, while a false inside it means the name is unknown.
    if (!*r) {
        err << "no player is registered as " << a[1] << "\n";
        return 1;
    }
    out << "granted " << amount << " " << k->word << " to " << a[1] << "\n";
    return 0;
}

int players(const std::vector<std::string>& a, server_storage& st, std::ostream& out, std::ostream& err) {
    if (a.size() != 1) {
        err << "usage: players\n";
        return 2;
    }
    const auto list = st.players();
    if (!list) {
        err << "the database cannot be read\n";
        return 1;
    }
    out << "name\tuserid\tscore\tcoins\tgems\tvouchers\n";
    for (const auto& p : *list)
        out << p.name << '\t' << p.userid << '\t' << p.score << '\t' << p.pending[0] << '\t' << p.pending[1]
            << '\t' << p.pending[2] << '\n';
    return 0;
}

int seen(const std::vector<std::string>& a, server_storage& st, std::ostream& out, std::ostream& err) {
    long long ago = 0;
    // The count is tested first, so a[1] and a[2] exist when they are read.
    if (a.size() != 3 || a[1].size() != 16 || a[1].find_first_not_of("0123456789") != std::string::npos ||
        !read_whole(a[2], ago) || ago < 0) {
        err << "usage: seen USER_ID SECONDS_AGO (a 16-digit id)\n";
        return 2;
    }
    // The storage takes a moment, not an age: at clock 1000, 60 seconds ago is sent as 940.
    if (!st.set_seen(a[1], now_seconds() - ago)) {
        err << "the database refused the change\n";
        return 1;
    }
    out << a[1] << " last seen " << ago << " seconds ago\n";
    return 0;
}

bool is_user_id(const std::string& s) {
    return s.size() == 16 && s.find_first_not_of("0123456789") == std::string::npos;
}

// Support's answer to a player who lost the device: the user id's devices are forgotten, and the next
// game that proves a secret for it is bound to it (the player restores the save, names and all, on the
// new device).
int rebind(const std::vector<std::string>& a, server_storage& st, std::ostream& out, std::ostream& err) {
    if (a.size() != 2 || !is_user_id(a[1])) {
        err << "usage: rebind USER_ID (a 16-digit id)\n";
        return 2;
    }
    const auto n = st.rebind(a[1]);
    if (!n) {
        err << "the database refused the change\n";
        return 1;
    }
    out << a[1] << ": " << *n << " device" << (*n == 1 ? "" : "s")
        << " forgotten; the next device to prove a secret for it is bound to it\n";
    return 0;
}

// The scores the server refused, the latest first: when, name, user id, device, score and why.
int refused(const std::vector<std::string>& a, server_storage& st, std::ostream& out, std::ostream& err) {
    if (a.size() != 1) {
        err << "usage: refused\n";
        return 2;
    }
    const auto list = st.refused_scores(1000);
    if (!list) {
        err << "the database cannot be read\n";
        return 1;
    }
    out << "at\tname\tuserid\tdevice\tscore\treason\n";
    for (const auto& r : *list)
        out << r.at << '\t' << r.name << '\t' << r.userid << '\t' << r.device << '\t' << r.score << '\t' << r.reason
            << '\n';
    return 0;
}

// remove NAME, ban NAME, unban NAME: the board, the ranks and the kept replies of every running server see
// the change at its next request.
int moderate(const std::vector<std::string>& a, server_storage& st, std::ostream& out, std::ostream& err) {
    if (a.size() != 2) {
        err << "usage: " << a[0] << " NAME\n";
        return 2;
    }
    const auto r = a[0] == "remove" ? st.remove_player(a[1]) : st.set_banned(a[1], a[0] == "ban");
    if (!r) {
        err << "the database refused the change\n";
        return 1;
    }
    if (!*r) {
        err << "no player is registered as " << a[1] << "\n";
        return 1;
    }
    out << (a[0] == "remove" ? "removed " : a[0] == "ban" ? "banned " : "unbanned ") << a[1] << "\n";
    return 0;
}

// The top of the board, banned names too: name, user id, score, minutes and level as last posted, when the
// score came, and whether banned.
int scores(const std::vector<std::string>& a, server_storage& st, std::ostream& out, std::ostream& err) {
    long long count = 100;
    if (a.size() > 2 || (a.size() == 2 && (!read_whole(a[1], count) || count < 1 || count > 100000))) {
        err << "usage: scores [COUNT]\n";
        return 2;
    }
    const auto list = st.scores(static_cast<int>(count));
    if (!list) {
        err << "the database cannot be read\n";
        return 1;
    }
    out << "name\tuserid\tscore\tminutes\tlevel\tscore_at\tbanned\n";
    for (const auto& r : *list)
        out << r.name << '\t' << r.userid << '\t' << r.score << '\t' << r.minutes << '\t' << r.level << '\t'
            << r.score_at << '\t' << (r.banned ? "yes" : "no") << '\n';
    return 0;
}

// A player as the operator names one: a 16-digit user id as it is, or a leaderboard name's user id.
// Empty, after saying why, when there is none.
std::string player_user_id(const std::string& player, server_storage& st, std::ostream& err) {
    if (is_user_id(player)) return player;
    const auto owner = st.owner(player);
    if (!owner) {
        err << "the database cannot be read\n";
        return "";
    }
    if (owner->empty()) err << "no player is registered as " << player << " (give a name or a 16-digit user id)\n";
    return *owner;
}

std::string utc_time(long long at) {
    const std::time_t t = static_cast<std::time_t>(at);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
    return buf;
}

// The copies of a player's save the server keeps, the newest first: the number restore takes, the
// generation, when (UTC), from which device, its size, and the level, coins and gems it holds.
int saves(const std::vector<std::string>& a, server_storage& st, std::ostream& out, std::ostream& err) {
    if (a.size() != 2) {
        err << "usage: saves PLAYER (a leaderboard name or a 16-digit user id)\n";
        return 2;
    }
    const std::string userid = player_user_id(a[1], st, err);
    if (userid.empty()) return 1;
    const auto list = st.save_copies(userid, save_copies_kept);
    if (!list) {
        err << "the database cannot be read\n";
        return 1;
    }
    out << "number\tgeneration\tat\tdevice\tbytes\tlevel\tcoins\tgems\trestored\n";
    int number = 0;
    for (const auto& c : *list) {
        const save_summary s = summarize_save(c.text);
        out << ++number << '\t' << c.generation << '\t' << utc_time(c.at) << '\t' << c.device << '\t' << c.size
            << '\t' << s.level << '\t' << s.coins << '\t' << s.gems << '\t' << (c.restored ? "yes" : "no") << '\n';
    }
    if (list->empty()) err << userid << " has no copy on the server\n";
    return 0;
}

// Puts copy N of the list back as the newest generation, marked restored: the player's game takes it at
// its next start.
int restore(const std::vector<std::string>& a, server_storage& st, std::ostream& out, std::ostream& err) {
    long long number = 0;
    if (a.size() != 3 || !read_whole(a[2], number) || number < 1 || number > save_copies_kept) {
        err << "usage: restore PLAYER N (N the number saves PLAYER lists, 1 the newest)\n";
        return 2;
    }
    const std::string userid = player_user_id(a[1], st, err);
    if (userid.empty()) return 1;
    const auto list = st.save_copies(userid, save_copies_kept);
    if (!list) {
        err << "the database cannot be read\n";
        return 1;
    }
    if (number > static_cast<long long>(list->size())) {
        err << userid << " has " << list->size() << " cop" << (list->size() == 1 ? "y" : "ies") << " on the server\n";
        return 1;
    }
    const long long generation = (*list)[static_cast<std::size_t>(number - 1)].generation;
    const auto made = st.restore_save(userid, generation, now_seconds());
    if (!made) {
        err << "the database refused the change\n";
        return 1;
    }
    if (*made == 0) {  // gone between the list and the change: more copies came meanwhile
        err << "copy " << number << " is no longer kept: list the copies again\n";
        return 1;
    }
    out << userid << ": copy " << number << " (generation " << generation << ") is generation " << *made
        << " now, marked restored; the game takes it at its next start\n";
    return 0;
}

}  // namespace

bool is_operator_command(const std::string& word) {
    return word == "grant" || word == "players" || word == "seen" || word == "rebind" || word == "refused" ||
           word == "remove" || word == "ban" || word == "unban" || word == "scores" || word == "saves" ||
           word == "restore";
}

int run_operator_command(const std::vector<std::string>& args, server_storage& storage, std::ostream& out,
                         std::ostream& err) {
    if (args.empty()) return 2;
    if (args[0] == "grant") return grant(args, storage, out, err);
    if (args[0] == "players") return players(args, storage, out, err);
    if (args[0] == "seen") return seen(args, storage, out, err);
    if (args[0] == "rebind") return rebind(args, storage, out, err);
    if (args[0] == "refused") return refused(args, storage, out, err);
    if (args[0] == "remove" || args[0] == "ban" || args[0] == "unban") return moderate(args, storage, out, err);
    if (args[0] == "scores") return scores(args, storage, out, err);
    if (args[0] == "saves") return saves(args, storage, out, err);
    if (args[0] == "restore") return restore(args, storage, out, err);
    err << "unknown command " << args[0] << "\n";
    return 2;
}

const char* operator_usage() {
    return "  grant NAME coins|gems|vouchers AMOUNT   hold a prize for a leaderboard name (coins and\n"
           "                                          vouchers in thousands, gems in hundreds)\n"
           "  players                                 list the players, best first, with pending prizes\n"
           "  seen USER_ID SECONDS_AGO                set when a device was last seen\n"
           "  rebind USER_ID                          forget the user id's devices: the next game that\n"
           "                                          proves a secret for it is bound to it\n"
           "  refused                                 the scores refused (over max_score, or faster\n"
           "                                          than play), the latest first, with when and from whom\n"
           "  remove NAME                             remove a leaderboard name with its prizes\n"
           "  ban NAME / unban NAME                   refuse a name's posts and hide its row, or no more\n"
           "  scores [COUNT]                          the top list (100 rows) with user id, minutes, level,\n"
           "                                          when each score came and whether banned\n"
           "  saves PLAYER                            the copies of a player's save on the server, the\n"
           "                                          newest first (PLAYER a name or a user id)\n"
           "  restore PLAYER N                        put copy N of that list back as the newest; the\n"
           "                                          player's game takes it at its next start\n";
}
