// kelvaro-server: the game's own server for away time, user ids, the leaderboard and prizes, and the
// operator's commands over the same database.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <memory>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "server/console/commands.h"
#include "server/console/console.h"
#include "server/operator.h"
#include "server/routes.h"
#include "server/settings.h"
#include "server/storage.h"

namespace {

// The command lists come from operator_usage() and console_usage(), so a command added there shows
// up here by itself. backup is written out by hand because main() runs it directly, through
// neither of those modules.
void usage(std::ostream& out) {
    out << "usage: kelvaro-server [options] [command]\n"
           "Serves the game on loopback until SIGINT or SIGTERM, or runs one operator command.\n"
           "options:\n"
           "  --port N            port to listen on (default 8408; 0 picks a free one)\n"
           "  --address A         address to listen on (default 127.0.0.1)\n"
           "  --db FILE|URI       the SQLite database file (default kelvaro-server.db), or a PostgreSQL\n"
           "                      database as postgresql://[user[:password]@][host][:port]/name[?...]\n"
           "  --settings FILE     the settings file; without it the first found of\n"
           "                      $XDG_CONFIG_HOME/kelvaro-server/server.ini (~/.config/...),\n"
           "                      /etc/kelvaro-server/server.ini, <prefix>/share/kelvaro-server/server.ini,\n"
           "                      and in a build folder the sources' config/server.ini\n"
           "  --set KEY=VALUE     one setting over the file (threads, rate, burst, board_rows, ...)\n"
           "  --threads N         workers answering requests\n"
           "  --rate R            requests a second per client address (0 turns the limit off)\n"
           "  --burst B           requests a client may save up\n"
           "  --access-log FILE   a line per request to FILE, - for standard output (default), or off\n"
           "  --web DIR           also serves the browser build in DIR on the same address (default:\n"
           "                      <prefix>/share/kelvaro-web when it is installed; off serves none)\n"
           "  --tls-cert FILE     serves HTTPS with this PEM certificate (chain) ...\n"
           "  --tls-key FILE      ... and this PEM private key\n"
           "  --help              this text\n"
           "  --console A:P       the studio's console on its own listener (default 127.0.0.1:8418;\n"
           "                      an empty value serves none); the setting console_listen\n"
           "commands:\n"
        << operator_usage() << console_usage()
        << "  backup FILE                             a consistent copy of the SQLite database, taken while\n"
           "                                          it serves, into the new file FILE (mode 0600)\n";
}

// Where the settings are looked for without --settings, first found first: the user's configuration
// folder, the system's, the installed defaults beside the program, and when the program runs from its
// build folder, the sources' own.
std::vector<std::string> settings_places() {
    namespace fs = std::filesystem;
    std::vector<std::string> places;
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    const char* home = std::getenv("HOME");
    // A relative XDG_CONFIG_HOME is ignored and HOME is used instead. When XDG_CONFIG_HOME is
    // absolute, the ~/.config place is not listed at all, even if no file lies in the XDG folder.
    if (xdg && *xdg == '/')
        places.push_back(std::string(xdg) + "/kelvaro-server/server.ini");
    else if (home && *home)
        places.push_back(std::string(home) + "/.config/kelvaro-server/server.ini");
    places.push_back("/etc/kelvaro-server/server.ini");
    char buf[PATH_MAX];
    // readlink() writes no terminating zero, so one byte of the buffer is kept back for it. If the
    // link cannot be read, the places beside the program are left out and the others still stand.
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n > 0) {
        buf[n] = 0;
        const fs::path dir = fs::path(buf).parent_path();
        // One folder up from the program's own: /opt/k/bin/kelvaro-server gives
        // /opt/k/share/kelvaro-server/server.ini.
        places.push_back((dir.parent_path() / "share" / "kelvaro-server" / "server.ini").string());
#ifdef KELVARO_BUILD_DIR
        std::error_code ec;
        const fs::path build = fs::weakly_canonical(KELVARO_BUILD_DIR, ec);
        // A program under the build folder gives a path such as server/kelvaro-server, and one
        // outside it gives a path that starts with "..". Only the first component is compared, so
        // a folder merely named like "..x" does not count as outside.
        const auto rel = fs::path(buf).lexically_relative(build);
        if (!ec && !rel.empty() && *rel.begin() != "..")
            places.push_back(std::string(KELVARO_SOURCE_DIR) + "/config/server.ini");
#endif
        // Two folders up from the program's: /src/build/server/kelvaro-server gives
        // /src/config/server.ini. lexically_normal() folds the ".." parts as text, without asking
        // the disk.
        places.push_back((dir / ".." / ".." / "config" / "server.ini").lexically_normal().string());
    }
    // Relative to the folder the program was started in, hence last: a file in any of the fixed
    // places wins over whatever lies there.
    places.push_back("config/server.ini");
    return places;
}

// The database as it may be shown: without its password, wherever the address holds one.
std::string shown_db(const std::string& db) { return masked_secrets(db, db); }

// Walks settings_places() in order and returns the first regular file, or "" when there is none,
// which main() takes as running on the built-in defaults. The error_code form makes a place that
// cannot be examined count as absent instead of throwing.
std::string default_settings_path() {
    std::error_code ec;
    for (const auto& p : settings_places())
        if (std::filesystem::is_regular_file(p, ec)) return p;
    return "";
}

// Where the kelvaro-web package lays the browser build, beside the installed program:
// <prefix>/share/kelvaro-web for <prefix>/bin/kelvaro-server.
std::string installed_web_place() {
    // Works from the running program's real path, not argv[0], so it holds however the program was
    // called. The folder is not checked here; main() looks for an index.html in it before using
    // it.
    char buf[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return "";
    buf[n] = 0;
    return (std::filesystem::path(buf).parent_path().parent_path() / "share" / "kelvaro-web").string();
}

// Whether the program runs from the build folder it was built in (then the sources' files are at hand).
bool runs_from_build_folder() {
#ifdef KELVARO_BUILD_DIR
    namespace fs = std::filesystem;
    char buf[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return false;
    buf[n] = 0;
    std::error_code ec;
    const fs::path build = fs::weakly_canonical(KELVARO_BUILD_DIR, ec);
    const auto rel = fs::path(buf).lexically_relative(build);
    return !ec && !rel.empty() && *rel.begin() != "..";
#else
    return false;
#endif
}

// The settings file an operator should give or fill in: the one read, else the sources' own in a build
// folder, else the system's.
std::string settings_to_name(const std::string& read) {
    // The result is only printed in the message about a missing mycode; nothing opens it, so it
    // may name a file that does not exist yet.
    if (!read.empty()) return read;
#ifdef KELVARO_SOURCE_DIR
    if (runs_from_build_folder()) return std::string(KELVARO_SOURCE_DIR) + "/config/server.ini";
#endif
    return "/etc/kelvaro-server/server.ini";
}

// A scheme ahead of "://" that no engine here speaks (mysql://...), or "" for a file name or PostgreSQL.
std::string unknown_db_scheme(const std::string& db) {
    // Tested first because a PostgreSQL address contains "://" as well and would otherwise be
    // reported as unknown.
    if (server_storage::is_postgresql(db)) return "";
    const auto at = db.find("://");
    if (at == std::string::npos || at == 0) return "";
    for (std::size_t i = 0; i < at; ++i) {
        const unsigned char c = static_cast<unsigned char>(db[i]);
        if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return "";
    }
    return db.substr(0, at + 3);
}

// Why the listener could not take address:port, asked of the system with a socket of the same kind.
std::string listen_failure(const std::string& address, int port) {
    // One zeroed buffer large enough for either address family, seen through a v4 and a v6
    // pointer. Whichever inet_pton() call accepts the text decides the family and the size passed
    // to bind().
    sockaddr_storage at{};
    socklen_t size = 0;
    auto* v4 = reinterpret_cast<sockaddr_in*>(&at);
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&at);
    if (inet_pton(AF_INET, address.c_str(), &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        v4->sin_port = htons(static_cast<unsigned short>(port));
        size = sizeof *v4;
    } else if (inet_pton(AF_INET6, address.c_str(), &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(static_cast<unsigned short>(port));
        size = sizeof *v6;
    } else {
        return "not an IP address";
    }
    // The casts above may already have cut the port down (70000 becomes 4464), so this test has to
    // come before the address is used.
    if (port < 0 || port > 65535) return "no such port";
    const int fd = socket(at.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return std::strerror(errno);
    const int on = 1;
    // Without this, connections of an earlier run still in TIME_WAIT could make the probe say the
    // address is in use when no server listens there.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    int err = 0;
    // errno is kept at once, since close() below may overwrite it. listen() is tried too, because
    // some conflicts show up only there and not in bind().
    if (::bind(fd, reinterpret_cast<sockaddr*>(&at), size) != 0 || listen(fd, 1) != 0) err = errno;
    close(fd);
    switch (err) {
        // The probe succeeded although the real listener had failed, so the cause is gone or lies
        // elsewhere and only a general answer is left.
        case 0: return "the system refused it";
        case EADDRINUSE: return "address already in use (another server listens there)";
        case EACCES: return "permission denied (a port under 1024 needs privileges)";
        case EADDRNOTAVAIL: return "this machine has no such address";
        default: return std::strerror(err);
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    std::string settings_path;
    std::vector<std::pair<std::string, std::string>> overrides;
    std::vector<std::string> command;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Takes the argument after the current option and queues it as a setting under key. It
        // moves the loop's own i, so the value is not read again as an option. A value that starts
        // with '-' is accepted as it is.
        auto value = [&](const char* key) -> bool {
            if (i + 1 >= args.size()) {
                std::cerr << "kelvaro-server: " << a << " needs a value\n";
                return false;
            }
            overrides.emplace_back(key, args[++i]);
            return true;
        };
        if (a == "--help" || a == "-h") {
            usage(std::cout);
            return 0;
        } else if (a == "--settings") {
            if (i + 1 >= args.size()) {
                std::cerr << "kelvaro-server: --settings needs a file\n";
                return 2;
            }
            settings_path = args[++i];
        } else if (a == "--set") {
            // A missing argument becomes "", which has no '=' and so ends in the same error as a
            // malformed one.
            const std::string kv = i + 1 < args.size() ? args[++i] : "";
            const auto eq = kv.find('=');
            if (eq == std::string::npos) {
                std::cerr << "kelvaro-server: --set needs KEY=VALUE\n";
                return 2;
            }
            overrides.emplace_back(kv.substr(0, eq), kv.substr(eq + 1));
        } else if (a == "--port" || a == "--address" || a == "--db" || a == "--threads" || a == "--rate" ||
                   a == "--burst" || a == "--web") {
            // These options are named like their settings, so skipping the two dashes gives the
            // key: "--port" becomes "port". An option whose setting has another name needs a
            // branch of its own, as below.
            if (!value(a.c_str() + 2)) return 2;
        } else if (a == "--access-log") {
            if (!value("access_log")) return 2;
        } else if (a == "--console") {
            if (!value("console_listen")) return 2;
        } else if (a == "--tls-cert" || a == "--tls-key") {
            if (!value(a == "--tls-cert" ? "tls_cert" : "tls_key")) return 2;
        } else if (!a.empty() && a[0] == '-') {
            std::cerr << "kelvaro-server: unknown option " << a << " (see --help)\n";
            return 2;
        } else {
            // The first word that is not an option starts the command, and everything after it
            // belongs to the command. The server's own options therefore have to come before it.
            command.assign(args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
            break;
        }
    }

    server_settings settings;
    std::string error;
    // The search runs only without --settings. A file named there that does not load ends the
    // program instead of falling back to another one.
    if (settings_path.empty()) settings_path = default_settings_path();
    if (!settings_path.empty() && !load_server_settings(settings_path, settings, error)) {
        std::cerr << "kelvaro-server: " << error << "\n";
        return 2;
    }
    // Applied after the file, so that the command line has the last word. --set and the named
    // options share one list in the order given, so for --port 1 --set port=2 the 2 is applied
    // last.
    for (const auto& [k, v] : overrides) {
        if (!set_server_setting(k, v, settings, error)) {
            std::cerr << "kelvaro-server: " << error << "\n";
            return 2;
        }
    }

    // Checked on the final value, whether it came from the file or the command line, and before
    // anything opens the database, so a mistyped address is not taken for a SQLite file name.
    if (const std::string scheme = unknown_db_scheme(settings.db); !scheme.empty()) {
        std::cerr << "kelvaro-server: unknown kind of database " << scheme
                  << " (--db takes a SQLite file or postgresql://...)\n";
        return 2;
    }

    // Filled before the commands branch off, so that the backup, the operator's commands and the
    // server all work on the same database with the same options.
    storage_options so;
    so.path = settings.db;
    so.busy_timeout_ms = settings.busy_timeout_ms;
    so.sync_full = settings.sync_full;
    so.prize_lease_seconds = settings.prize_lease;

    // Handled ahead of the other commands because it needs neither the storage nor the console
    // store that they open below.
    if (!command.empty() && command[0] == "backup") {
        if (command.size() != 2 || command[1].empty()) {
            std::cerr << "kelvaro-server: backup needs the new file's name: backup FILE\n";
            return 2;
        }
        if (server_storage::is_postgresql(settings.db)) {
            std::cerr << "kelvaro-server: backup copies a SQLite database; for PostgreSQL use pg_dump -Fc "
                         "(see operations.md)\n";
            return 2;
        }
        long long bytes = 0;
        if (!backup_sqlite_database(so, command[1], bytes, error)) {
            std::cerr << "kelvaro-server: backup: " << error << "\n";
            // The exit status is 1 when the work itself failed and 2 when the command line or the
            // settings were wrong; the other errors in main() keep to this too.
            return 1;
        }
        std::cout << "kelvaro-server: copied " << settings.db << " to " << command[1] << " (" << bytes
                  << " bytes)\n";
        return 0;
    }
    // No command and "serve" mean the same and fall through to the server. Every other command
    // ends inside this block.
    if (!command.empty() && command[0] != "serve") {
        // The name is checked before the database is opened, so a mistyped command never touches
        // it.
        if (!is_operator_command(command[0]) && !is_console_command(command[0])) {
            std::cerr << "kelvaro-server: unknown command " << command[0] << " (see --help)\n";
            return 2;
        }
        auto storage = server_storage::open(so, error);
        if (!storage) {
            // The error text may repeat the address it was given, so it is masked as well as the
            // address itself.
            std::cerr << "kelvaro-server: " << shown_db(settings.db) << ": " << masked_secrets(error, settings.db) << "\n";
            return 1;
        }
        auto console = console_store::open(settings.db, settings.busy_timeout_ms, error);
        if (!console) {
            std::cerr << "kelvaro-server: " << shown_db(settings.db) << ": " << masked_secrets(error, settings.db) << "\n";
            return 1;
        }
        // Console commands also get standard input. The others go through run_audited_command(),
        // which is handed both the game's storage and the console's store.
        if (is_console_command(command[0]))
            return run_console_command(command, *console, std::cin, std::cout, std::cerr);
        return run_audited_command(command, *storage, console.get(), std::cout, std::cerr);
    }

    // Only serving needs this value, which is why the test stands below the commands: they work
    // without it. The length must be exactly 23, so an empty or shortened value is refused before
    // anything listens.
    if (settings.coding.mycode.size() != 23) {
        std::cerr << "kelvaro-server: no score-signature prefix (mycode) in "
                  << (settings_path.empty() ? std::string("any settings file") : settings_path)
                  << ": " << (settings_path.empty() ? "give --settings " : "set mycode in ")
                  << settings_to_name(settings_path) << "\n";
        return 2;
    }

    if (settings.access_log.empty()) settings.access_log = "-";
    if (settings.access_log != "-" && settings.access_log != "off" && command.empty()) {
        // Opened for appending and closed again only to find out now whether it can be written. An
        // existing log keeps its lines, and a missing one is created empty.
        std::FILE* f = std::fopen(settings.access_log.c_str(), "a");
        if (!f) {
            std::cerr << "kelvaro-server: cannot write the access log " << settings.access_log << "\n";
            return 2;
        }
        std::fclose(f);
    }
    // True when exactly one of the two is set. Both empty means plain HTTP, both set means HTTPS.
    if (settings.tls_cert.empty() != settings.tls_key.empty()) {
        std::cerr << "kelvaro-server: HTTPS needs both --tls-cert and --tls-key\n";
        return 2;
    }
    // No web setting serves the installed browser build when there is one; "off" serves none.
    std::string no_web_reason;
    if (settings.web == "off") {
        settings.web.clear();
        no_web_reason = "web = off";
    } else if (settings.web.empty()) {
        // The installed folder is used only if it holds an index.html. Its absence is no error:
        // the server runs without a web page and the reason is printed at startup.
        const std::string place = installed_web_place();
        std::error_code ec;
        if (!place.empty() && std::filesystem::is_regular_file(place + "/index.html", ec))
            settings.web = place;
        else
            no_web_reason = "no browser build in " + (place.empty() ? std::string("the installed place") : place) +
                            "; install kelvaro-web or give --web DIR";
    }
    if (!settings.web.empty()) {
        std::error_code ec;
        // Mainly for a folder given by the operator. Unlike a missing installed build, a wrong
        // --web stops the start.
        if (!std::filesystem::is_directory(settings.web, ec)) {
            std::cerr << "kelvaro-server: " << settings.web << " is not a folder\n";
            return 2;
        }
    }

    // Signals are taken by one thread only, so that stopping is an ordinary call and never interrupts
    // a write.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGUSR1);
    // A new thread inherits the mask of the one that creates it, so this has to stay ahead of
    // everything that may start a thread, the storage included. A thread started earlier could
    // still be killed by SIGTERM. A signal that arrives before the watcher waits stays pending and
    // is not lost.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    // Writing to a connection the client has closed then fails with EPIPE instead of ending the
    // whole process.
    signal(SIGPIPE, SIG_IGN);

    auto storage = server_storage::open(so, error);
    if (!storage) {
        std::cerr << "kelvaro-server: " << shown_db(settings.db) << ": " << masked_secrets(error, settings.db) << "\n";
        return 1;
    }
    // Becomes 1 if run() reports failure. It is declared outside the block below because it is
    // returned only after the server and the storage are gone.
    int status = 0;
    // The console's connection, which also writes this server's traffic figures for every server's console
    // (so a server without a console of its own opens it too).
    std::unique_ptr<console_store> console_db = console_store::open(settings.db, settings.busy_timeout_ms, error);
    if (!console_db) {
        std::cerr << "kelvaro-server: " << shown_db(settings.db) << ": " << masked_secrets(error, settings.db) << "\n";
        return 1;
    }
    {
        // The block bounds the lives of the server, the recorder, the writer and the console. They
        // use the storage and console_db, both declared outside, and so must be gone before either
        // is closed.
        game_server server(settings, *storage);
        // The console's figures: every reply of the game's listener, by the minute, written into the
        // database now and then by a thread of their own, and once more as the server stops.
        traffic_recorder traffic(game_server::route_names());
        // Adds the time of the reply, which the recorder needs to file it under a minute. The
        // recorder is held by reference and has to outlive the serving.
        server.observe([&traffic](int route, int status, double seconds) {
            traffic.record(route, status, seconds, static_cast<long long>(std::time(nullptr)));
        });
        // Declared before console because the console keeps a plain pointer to it: locals are
        // destroyed in reverse order, so the console goes first.
        std::unique_ptr<traffic_writer> traffic_out;
        std::unique_ptr<console_server> console;
        // Both early returns here come before any thread is started in this block. A return added
        // further down would destroy a joinable std::thread, which ends the process with
        // std::terminate().
        if (!server.ready()) {
            std::cerr << "kelvaro-server: cannot load the certificate " << settings.tls_cert << " with the key "
                      << settings.tls_key << "\n";
            return 1;
        }
        // The port really taken, which differs from settings.port when that is 0. The startup line
        // and the traffic writer's name both use this one.
        const int port = server.bind();
        if (port < 0) {
            std::cerr << "kelvaro-server: cannot listen on " << settings.address << ":" << settings.port << ": "
                      << listen_failure(settings.address, settings.port) << "\n";
            return 1;
        }
        std::cout << "kelvaro-server listening on " << settings.address << ":" << port << std::endl;
        // Created only now because its name is derived from the bound port.
        traffic_out = std::make_unique<traffic_writer>(traffic, *console_db, traffic_server_name(port),
                                                       settings.traffic_flush);
        traffic_out->start();
        if (!settings.console_listen.empty())
            console = std::make_unique<console_server>(settings, *storage, *console_db, traffic_out.get());
        // The console is an extra: a server whose console cannot listen (another server took its port)
        // still serves the game, and says so.
        std::thread console_thread;
        std::atomic<bool> console_done{false};
        if (console) {
            const int console_port = console->bind();
            if (console_port < 0) {
                std::cerr << "kelvaro-server: the console cannot listen on " << settings.console_listen << ": "
                          << listen_failure(settings.console_address, settings.console_port)
                          << "; serving no console" << std::endl;
                // Leaves console empty and console_thread never started, so the stopping loop
                // further down passes over both.
                console.reset();
            } else {
                std::cout << "kelvaro-server console on " << settings.console_address << ":" << console_port
                          << "/console/" << std::endl;
                // run() blocks until it is stopped and the main thread is needed for the game's
                // listener, so the console gets a thread. It uses console by reference, which must
                // not be reset while the thread runs.
                console_thread = std::thread([&console, &console_done] {
                    console->run();
                    // Set once run() has returned. joinable() stays true for a finished thread
                    // until join(), so the loop below needs this flag to know when to stop asking.
                    console_done = true;
                });
            }
        }
        if (!settings.web.empty())
            std::cout << "kelvaro-server serving the web build in " << settings.web << std::endl;
        else
            std::cout << "kelvaro-server serving no web page (" << no_web_reason << ")" << std::endl;
        if (!settings.tls_cert.empty()) std::cout << "kelvaro-server speaking HTTPS" << std::endl;
        std::cout << "kelvaro-server settings from "
                  << (settings_path.empty() ? std::string("nowhere (built-in defaults)") : settings_path) << std::endl;
        if (settings.save_key.empty())
            std::cout << "kelvaro-server keeping no save copies (no save_key in the settings)" << std::endl;

        std::atomic<bool> done{false};
        std::thread watcher([&server, &signals, &done] {
            int sig = 0;
            // Takes one of the signals blocked above. Which one does not matter: SIGINT and
            // SIGTERM ask for a stop, and SIGUSR1 is sent by main() itself at the end.
            sigwait(&signals, &sig);
            // A signal that comes before the server listens must not be lost: ask until it has ended.
            while (!done) {
                // May be called many times, and even after run() has returned, since done is set
                // only when the console has ended too. stop() must therefore bear being repeated.
                server.stop();
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        });
        // Blocks here for the whole time of serving, until the watcher's stop() or a failure ends
        // it.
        if (!server.run()) status = 1;
        // As the game's listener: asked until it has ended, should the stop come before it listens.
        while (console_thread.joinable() && !console_done) {
            console->stop();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (console_thread.joinable()) console_thread.join();
        // Set before the signal is sent, so that a watcher woken only by SIGUSR1 finds it true and
        // leaves without calling stop().
        done = true;
        // run() may also end on its own: wake the watcher so that it can be joined.
        kill(getpid(), SIGUSR1);
        watcher.join();
    }
    // The storage closes after every worker has finished: what was committed stays committed.
    storage.reset();
    std::cout << "kelvaro-server stopped" << std::endl;
    return status;
}
