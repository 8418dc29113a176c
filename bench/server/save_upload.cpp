// The cost of a save copy's upload to kelvaro-server over loopback: the bytes of the save and of the
// request, and the time of each put from the game's side (p50, p99), on SQLite and, when Debian's
// PostgreSQL is installed, on a throwaway cluster of its own (or the database --pg names). Each client
// is a player of its own putting one generation after another, as the game does. Prints, asserts nothing.
#include <httplib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "core/player.h"
#include "engine/crypto.h"
#include "engine/ini.h"
#include "online/protocol.h"
#include "server/routes.h"
#include "server/save_copies.h"
#include "server/storage.h"
#include "tests/server/pg_cluster.h"

namespace {

namespace fs = std::filesystem;
using clock_type = std::chrono::steady_clock;

// The game's side seals with this key and run() hands the same one to the server, so a seal made
// here can be checked there.
const std::string save_key = "k7q";

// A save as the game writes it: every key of the player's table, played a while (numbers of several
// digits), the device pair emptied, sealed. padding adds a text that brings it near a size.
std::string game_save(const std::string& userid, int step, std::size_t padding) {
    eng::ini_file ini;
    int n = step;
    // Each call moves n on by one, so the fields get different numbers: from step 1 they are
    // 7919.25, 15838.25 and so on. The next step starts one further along, which makes every
    // generation of a client a different text.
    auto value = [&n] { return static_cast<double>((n++ * 7919) % 1000003) + 0.25; };
// The player's table calls one of these three macros for each field, by its kind, so a field added
// to the table enters this save without a change here. An array field of three becomes three keys
// ending in _0, _1 and _2.
#define KELVARO_BENCH_REAL(field, def) ini.write_real("global", #field, value());
#define KELVARO_BENCH_TEXT(field, def) ini.write_string("global", #field, "");
#define KELVARO_BENCH_REALS(field, count, def) \
    for (int i = 0; i < (count); ++i) ini.write_real("global", std::string(#field "_") + std::to_string(i), value());
    KELVARO_PLAYER_FIELDS(KELVARO_BENCH_REAL, KELVARO_BENCH_TEXT, KELVARO_BENCH_REALS)
#undef KELVARO_BENCH_REAL
#undef KELVARO_BENCH_TEXT
#undef KELVARO_BENCH_REALS
    ini.write_string("global", "user_id", userid);
    ini.write_string("global", "php_name", "بازیکن");
    if (padding > 0) ini.write_string("global", "profile_city", std::string(padding, 'x'));
    // The seal covers the text as it stands before the hash section is added. Any key written
    // after this line, other than the seal itself, would leave the seal not matching the text.
    const std::string seal = eng::hmac_sha1_hex(save_key, ini.text());
    ini.write_string("hash", "hash", seal);
    return ini.text();
}

// What one run measured. ms holds the time of each put and is sorted ascending when run() returns
// it, which the percentiles in print() rely on; the two sizes are those of a single put, not sums.
struct figures {
    std::size_t save_bytes = 0, form_bytes = 0, puts = 0;
    int failures = 0;
    double seconds = 0;
    std::vector<double> ms;
};

// Starts a server on db, lets each client thread send its puts one after another, and gathers the
// times once all have ended. A client sends its next put only after the last one is answered, so
// at most that many requests are under way. A database that does not open gives a result with one
// failure and no times.
figures run(const std::string& db, int series, int clients, int puts, std::size_t padding) {
    figures f;
    storage_options so;
    so.path = db;
    std::string error;
    auto storage = server_storage::open(so, error);
    if (!storage) {
        std::fprintf(stderr, "%s: %s\n", db.c_str(), error.c_str());
        f.failures = 1;
        return f;
    }
    server_settings s;
    s.port = 0;
    s.rate = 0;
    s.save_key = save_key;
    game_server server(s, *storage);
    const int port = server.bind();
    std::thread serving([&] { server.run(); });
    while (!server.running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));

    // One list for each client, all made before the threads start: each thread appends only to its
    // own, so no lock is needed.
    std::vector<std::vector<double>> times(static_cast<std::size_t>(clients));
    std::atomic<int> failures{0};
    // All clients store their latest sizes here and the last store wins, so the printed size is
    // that of one of the puts.
    std::atomic<std::size_t> save_bytes{0}, form_bytes{0};
    const auto start = clock_type::now();
    std::vector<std::thread> threads;
    for (int c = 0; c < clients; ++c)
        threads.emplace_back([&, c] {
            char id[32];
            // Makes a 16-digit id that differs by run and by client: series 3 and client 5 give
            // 1803000000000005. The series keeps the runs' players apart when --pg puts them all
            // into one database.
            std::snprintf(id, sizeof id, "18%02d000000%06d", series % 100, c % 1000000);
            const std::string userid = id, device = std::string(16, 'd') + userid, secret = std::string(16, 'e') + userid;
            httplib::Client http("127.0.0.1", port);
            http.set_keep_alive(true);
            http.set_tcp_nodelay(true);  // as browsers: the body is not held back behind the header
            auto& mine = times[static_cast<std::size_t>(c)];
            for (int g = 0; g < puts; ++g) {
                const std::string text = game_save(userid, g, padding);
                // base counts the puts this client has sent before, starting at 0, so a client's
                // puts must go out in order. The save is encoded because its own = signs and line
                // breaks would otherwise mix with the form's.
                const std::string body = "type=put&userid=" + userid + "&device=" + device + "&secret=" + secret +
                                         "&base=" + std::to_string(g) + "&save=" + protocol_form_value(text);
                save_bytes = text.size();
                form_bytes = body.size();
                // The save is built, sealed and encoded before the clock starts, so these times
                // hold only the request and its reply. The puts per second come from the whole
                // run's time, which includes that work.
                const auto t0 = clock_type::now();
                auto r = http.Post("/save.php", body, "application/x-www-form-urlencoded");
                mine.push_back(std::chrono::duration<double, std::milli>(clock_type::now() - t0).count());
                // No reply, a status other than 200, or an ok that is absent or not 1 counts as a
                // failure. The time of such a put has already been added.
                if (!r || r->status != 200 || nlohmann::json::parse(r->body, nullptr, false).value("ok", 0) != 1)
                    ++failures;
            }
        });
    // The lists may be read only once every client has ended, and the server is stopped after that
    // so no put is cut off.
    for (auto& t : threads) t.join();
    f.seconds = std::chrono::duration<double>(clock_type::now() - start).count();
    server.stop();
    serving.join();
    for (auto& t : times) f.ms.insert(f.ms.end(), t.begin(), t.end());
    std::sort(f.ms.begin(), f.ms.end());
    f.puts = f.ms.size();
    f.failures = failures;
    f.save_bytes = save_bytes;
    f.form_bytes = form_bytes;
    return f;
}

void print(const char* engine, int clients, const figures& f) {
    auto pct = [&](double p) {
        if (f.ms.empty()) return 0.0;
        // The position is rounded down: of 500 times, p50 is element 249 and p99 is element 494.
        return f.ms[static_cast<std::size_t>(p / 100.0 * static_cast<double>(f.ms.size() - 1))];
    };
    std::printf("upload %-10s save %6zu B  request %6zu B  clients %2d  %5zu puts  %7.0f puts/s  p50 %6.2f ms  "
                "p99 %6.2f ms  failures %d\n",
                engine, f.save_bytes, f.form_bytes, clients, f.puts,
                f.seconds > 0 ? static_cast<double>(f.puts) / f.seconds : 0.0, pct(50), pct(99), f.failures);
}

}  // namespace

int main(int argc, char** argv) {
    int puts = 500;
    std::string pg;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--puts") && i + 1 < argc) puts = std::max(1, std::atoi(argv[++i]));
        else if (!std::strcmp(argv[i], "--pg") && i + 1 < argc) pg = argv[++i];
        else {
            std::fprintf(stderr, "usage: save_upload [--puts N] [--pg postgresql://...]\n");
            return 2;
        }
    }
    const fs::path dir = fs::temp_directory_path() / ("kelvaro_save_upload_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::string pg_note = "the database --pg names";
    if (pg.empty()) {
        // The cluster is asked for only without --pg; if it is not up, the SQLite lines are still
        // printed and the note says why.
        auto& cluster = pg_cluster::shared();
        if (cluster.up()) pg_note = "a throwaway cluster with fsync off";
        else pg_note = "none: " + cluster.why();
    }
    // Numbers the SQLite files and is also the series in the user ids, so it must change with
    // every round.
    int db_number = 0;
    // Four rounds: no padding and then 57344 added characters, each with one client and with
    // eight.
    for (std::size_t padding : {std::size_t(0), std::size_t(56 * 1024)}) {
        for (int clients : {1, 8}) {
            const std::string file = (dir / ("copies" + std::to_string(++db_number) + ".db")).string();
            print("sqlite", clients, run(file, db_number, clients, puts, padding));
            std::string uri = pg;
            // Without --pg each round gets an empty database of its own; with it, all four share
            // the one named.
            if (uri.empty() && pg_cluster::shared().up()) uri = pg_cluster::shared().fresh_database();
            if (!uri.empty()) print("postgresql", clients, run(uri, db_number, clients, puts, padding));
        }
    }
    std::printf("(sqlite: synchronous=full, a flush at every commit; postgresql: %s)\n", pg_note.c_str());
    std::error_code ec;
    // With an error code the removal does not throw, so a folder that cannot be deleted does not
    // end the program after its figures are printed.
    fs::remove_all(dir, ec);
    return 0;
}
