/*
 * Runs the command line's side of the console. Operator accounts are listed, added and removed
 * straight through the store, while other commands first have their --reason taken out and then go
 * to run_operator_command. A change that succeeds is followed by an audit row naming the shell
 * account that made it. The statuses made here are 0 for success, 1 for a read or change that
 * failed, and 2 for arguments or input that cannot be taken.
 */
#include "server/console/commands.h"

#include <pwd.h>
#include <unistd.h>

#include <ctime>
#include <istream>
#include <ostream>

#include "server/console/auth.h"
#include "server/operator.h"

namespace {

long long now_seconds() { return static_cast<long long>(std::time(nullptr)); }

// Who runs a command: the account of the shell it runs from.
std::string shell_user() {
    // getpwuid gives null for an id without an account entry, and the number then serves as the
    // name. The colon of the prefix cannot occur in a name that plain_operator_name accepts, so
    // rows made by commands stay apart from those of operators added here.
    const passwd* pw = getpwuid(getuid());
    return std::string("command:") + (pw && pw->pw_name ? pw->pw_name : std::to_string(getuid()));
}

bool plain_operator_name(const std::string& s) {
    // The login page takes names of up to 64 bytes too. As tabs and spaces are refused, a name
    // cannot break the columns that operator list prints.
    if (s.empty() || s.size() > 64) return false;
    for (char c : s)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.' ||
              c == '-'))
            return false;
    return true;
}

// Commands that only read.
bool reads_only(const std::string& word) {
    // A command not named here counts as a change, so a new command that only reads must be added,
    // or each successful run of it would leave an audit row.
    return word == "players" || word == "refused" || word == "scores" || word == "saves";
}

bool is_user_id(const std::string& s) {
    return s.size() == 16 && s.find_first_not_of("0123456789") == std::string::npos;
}

struct prize_kind {
    const char* word;
    int kind;
    long long unit;
};
// The console's pages keep a table with the same words, kinds and units in console.cpp; change
// both together.
const prize_kind prize_kinds[] = {{"coins", 1, 1000}, {"gems", 2, 100}, {"vouchers", 3, 1000}};

const prize_kind* prize_of(const std::string& word) {
    for (const auto& k : prize_kinds)
        if (word == k.word) return &k;
    return nullptr;
}

bool read_amount(const std::string& text, long long unit, long long& out) {
    // At most 13 characters, all digits, so std::stoll below can neither throw nor overflow.
    if (text.empty() || text.size() > 13 || text.find_first_not_of("0123456789") != std::string::npos) return false;
    out = std::stoll(text);
    // out is already set when this refuses: 2500 coins leave 2500 % 1000 = 500, so the amount is
    // turned down although out holds 2500.
    return out > 0 && out % unit == 0;
}

}  // namespace

bool is_console_command(const std::string& word) { return word == "operator"; }

int run_console_command(const std::vector<std::string>& a, console_store& store, std::istream& in,
                        std::ostream& out, std::ostream& err) {
    // a[0] is the word operator itself, so the action stands in a[1] and the name in a[2].
    const std::string what = a.size() > 1 ? a[1] : "";
    if (what == "list" && a.size() == 2) {
        const auto list = store.operators();
        if (!list) {
            err << "the database cannot be read\n";
            return 1;
        }
        out << "name\tcreated_at\n";
        for (const auto& o : *list) out << o.name << '\t' << o.created_at << '\n';
        return 0;
    }
    if ((what == "add" || what == "remove") && a.size() == 3) {
        const std::string& name = a[2];
        if (!plain_operator_name(name)) {
            err << "an operator's name is 1 to 64 of a-z, A-Z, 0-9, _, . and -\n";
            return 2;
        }
        if (what == "remove") {
            // Two layers of answer: an empty optional is a database failure, a false inside it
            // means that no such operator exists. add_operator below answers in the same way.
            const auto r = store.remove_operator(name);
            if (!r) {
                err << "the database refused the change\n";
                return 1;
            }
            if (!*r) {
                err << "no operator is called " << name << "\n";
                return 1;
            }
            store.audit({0, now_seconds(), shell_user(), "operator remove", name, "", ""});
            out << "removed the operator " << name << " and ended their sessions\n";
            return 0;
        }
        // The password: the first line of standard input, never an argument (arguments are seen by every
        // user of the machine).
        std::string password;
        // The prompt goes to err and only to a terminal, so piped input gets no prompt and out
        // holds nothing but results.
        if (isatty(0)) err << "password for " << name << ": " << std::flush;
        std::getline(in, password);
        // Input with Windows line ends leaves a carriage return after getline, which would
        // otherwise become part of the password.
        if (!password.empty() && password.back() == '\r') password.pop_back();
        // The upper bound equals the login form's max_password, so a password accepted here can
        // also be typed there.
        if (password.size() < 10 || password.size() > 1024) {
            err << "the password (read from standard input) must be 10 to 1024 bytes\n";
            return 2;
        }
        const std::string hash = hash_password(password);
        if (hash.empty()) {
            err << "cannot hash the password\n";
            return 1;
        }
        const auto r = store.add_operator(name, hash, now_seconds());
        if (!r) {
            err << "the database refused the change\n";
            return 1;
        }
        if (!*r) {
            err << "an operator is already called " << name << "\n";
            return 1;
        }
        store.audit({0, now_seconds(), shell_user(), "operator add", name, "", ""});
        out << "added the operator " << name << "\n";
        return 0;
    }
    err << "usage: operator add NAME (password on standard input) | operator remove NAME | operator list\n";
    return 2;
}

int run_audited_command(std::vector<std::string> args, server_storage& storage, console_store* store,
                        std::ostream& out, std::ostream& err) {
    std::string reason;
    // Starts at 1 because args[0] is the command. The first --reason and its text are cut out, so
    // grant ID coins 1000 --reason TEXT is back to four arguments before the size test below and
    // before run_operator_command sees it. args is a copy, so the caller's list stays whole.
    for (std::size_t i = 1; i < args.size(); ++i) {
        if (args[i] != "--reason") continue;
        if (i + 1 >= args.size()) {
            err << "--reason needs a text\n";
            return 2;
        }
        reason = args[i + 1];
        if (reason.size() > 500) {
            err << "the reason is at most 500 bytes\n";
            return 2;
        }
        args.erase(args.begin() + static_cast<std::ptrdiff_t>(i), args.begin() + static_cast<std::ptrdiff_t>(i) + 2);
        break;
    }
    // grant USER_ID ...: to the user id's leaderboard name when it has one, else held for the user id,
    // which its game collects at its next login.
    if (args.size() == 4 && args[0] == "grant" && store && is_user_id(args[1])) {
        const auto row = store->player(args[1]);
        if (!row) {
            err << "the database cannot be read\n";
            return 1;
        }
        if (*row) {
            // From here the grant runs as if the name had been typed, and the audit row carries
            // the name as well.
            args[1] = (*row)->name;
        } else {
            // This branch never reaches run_operator_command, so it checks the kind and amount
            // itself and writes its own audit row.
            const auto k = prize_of(args[2]);
            long long amount = 0;
            if (!k || !read_amount(args[3], k->unit, amount)) {
                err << "the prize is coins (thousands), gems (hundreds) or vouchers (thousands)\n";
                return 2;
            }
            const auto known = store->known_user(args[1]);
            if (!known || !*known) {
                err << "the server has never seen the user id " << args[1] << "\n";
                return 1;
            }
            if (!store->grant_user(args[1], k->kind, amount, now_seconds())) {
                err << "the database refused the prize\n";
                return 1;
            }
            out << "granted " << amount << " " << k->word << " to " << args[1] << " (collected at its next login)\n";
            store->audit({0, now_seconds(), shell_user(), "grant", args[1],
                          std::to_string(amount) + " " + k->word + " (at the next login)", reason});
            return 0;
        }
    }
    const int status = run_operator_command(args, storage, out, err);
    // Nothing is logged for a command that failed, one that only reads, or a run without a store.
    if (status != 0 || !store || args.empty() || reads_only(args[0])) return status;
    std::string detail;
    // The target has its own column, so the detail starts at the third argument: grant NAME coins
    // 1000 gives "coins 1000".
    for (std::size_t i = 2; i < args.size(); ++i) detail += (i > 2 ? " " : "") + args[i];
    // The status stays 0 when the log fails, because the change stands; a failure status would
    // invite a second run and, for a grant, a second prize.
    if (!store->audit({0, now_seconds(), shell_user(), args[0], args.size() > 1 ? args[1] : "", detail, reason}))
        err << "the change is made, but the audit log did not take it\n";
    return status;
}

const char* console_usage() {
    return "  operator add NAME                       add a console operator; the password is the first\n"
           "                                          line of standard input\n"
           "  operator remove NAME                    remove an operator and end their sessions\n"
           "  operator list                           the console's operators\n"
           "  --reason TEXT                           after any command that changes something: why, kept\n"
           "                                          in the audit log with who, when and what\n"
           "  (grant takes a 16-digit user id for NAME too: a player without a leaderboard name\n"
           "   collects the prize at the game's next login)\n";
}
