// Load on kelvaro-server over loopback: requests a second and latency percentiles for newlogin and
// set_score, from a few keep-alive clients, bounded in requests and in time.
#include <httplib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "online/protocol.h"
#include "server/routes.h"
#include "server/storage.h"

namespace {

namespace fs = std::filesystem;
using clock_type = std::chrono::steady_clock;

// Settings of one run, with the defaults used when an option isn't given. The first three shape
// the load that measure sends; the last two are handed to the server and its storage.
struct load_options {
    int clients = 4;
    int requests = 2000;   // per client and endpoint
    double seconds = 10;   // per endpoint, whatever the count
    int threads = 8;
    bool sync_full = true;
};

// One endpoint's figures: each client sends make(client, n) until done or out of time.
template <class Make>
void measure(const char* label, int port, const load_options& o, Make make) {
    // Sized before the threads start and never resized after, so each client fills its own list
    // without a lock. Only the failure count is shared, hence the atomic.
    std::vector<std::vector<double>> latencies(static_cast<std::size_t>(o.clients));
    std::atomic<int> failures{0};
    const auto start = clock_type::now();
    // Fractional seconds don't convert implicitly to the clock's whole ticks, so the cast is
    // explicit.
    const auto deadline = start + std::chrono::duration_cast<clock_type::duration>(
                                      std::chrono::duration<double>(o.seconds));
    std::vector<std::thread> threads;
    // The client number is captured by value because the loop goes on changing it; the rest may be
    // references, as the threads are joined before this function returns.
    for (int c = 0; c < o.clients; ++c)
        threads.emplace_back([&, c] {
            httplib::Client http("127.0.0.1", port);
            http.set_keep_alive(true);
            auto& mine = latencies[static_cast<std::size_t>(c)];
            mine.reserve(static_cast<std::size_t>(o.requests));
            // The deadline is looked at between requests, so one already sent runs to its end and
            // the measured time can pass the limit a little.
            for (int n = 0; n < o.requests && clock_type::now() < deadline; ++n) {
                // Built before the clock starts, so encoding the request doesn't count as latency.
                const std::string path = "/" + make(c, n);
                const auto t0 = clock_type::now();
                auto r = http.Get(path.c_str());
                const auto t1 = clock_type::now();
                // A failed request is counted here and its time still goes into the latencies.
                if (!r || r->status != 200) ++failures;
                mine.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
            }
        });
    for (auto& t : threads) t.join();
    // Taken after the joins, so it spans from before the first thread's start to the end of the
    // slowest client; the request rate is based on it.
    const double elapsed = std::chrono::duration<double>(clock_type::now() - start).count();
    std::vector<double> all;
    for (auto& l : latencies) all.insert(all.end(), l.begin(), l.end());
    std::sort(all.begin(), all.end());
    // Takes an element of the sorted list, rounding the index down, without interpolation: of 10
    // times, p90 is at 0.9 * 9 = 8.1, so index 8. Gives 0 when there are none.
    auto pct = [&](double p) {
        if (all.empty()) return 0.0;
        const auto i = static_cast<std::size_t>(p / 100.0 * static_cast<double>(all.size() - 1));
        return all[i];
    };
    std::printf("%-10s %7zu requests %6.2f s %9.0f req/s   p50 %7.0f us  p90 %7.0f us  p99 %7.0f us  "
                "max %7.0f us  failures %d\n",
                label, all.size(), elapsed, static_cast<double>(all.size()) / elapsed, pct(50), pct(90),
                pct(99), all.empty() ? 0.0 : all.back(), failures.load());
}

// Text that isn't a number reads as 0 and so ends up at the lower bound.
int number_arg(const char* v, int lo, int hi) {
    const int x = std::atoi(v);
    return std::clamp(x, lo, hi);
}

}  // namespace

int main(int argc, char** argv) {
    load_options o;
    for (int i = 1; i < argc; ++i) {
        // An option that needs a value but comes last matches no branch and falls through to the
        // usage text.
        const bool more = i + 1 < argc;
        if (!std::strcmp(argv[i], "--clients") && more) o.clients = number_arg(argv[++i], 1, 64);
        else if (!std::strcmp(argv[i], "--requests") && more) o.requests = number_arg(argv[++i], 1, 100000);
        else if (!std::strcmp(argv[i], "--seconds") && more) o.seconds = number_arg(argv[++i], 1, 60);
        else if (!std::strcmp(argv[i], "--threads") && more) o.threads = number_arg(argv[++i], 1, 64);
        else if (!std::strcmp(argv[i], "--sync-normal")) o.sync_full = false;
        else {
            std::fprintf(stderr,
                         "usage: server_load [--clients N] [--requests N] [--seconds S] [--threads N] "
                         "[--sync-normal]\n");
            return 2;
        }
    }

    // The process id keeps runs going on at the same time out of each other's database.
    const fs::path dir = fs::temp_directory_path() / ("kelvaro_load_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    storage_options so;
    so.path = (dir / "load.db").string();
    so.sync_full = o.sync_full;
    std::string error;
    auto storage = server_storage::open(so, error);
    if (!storage) {
        std::fprintf(stderr, "server_load: %s\n", error.c_str());
        return 1;
    }
    server_settings s;
    // Port 0 leaves the choice to the system; the clients use the port that bind returns.
    s.port = 0;
    s.rate = 0;  // one address sends everything here
    s.threads = o.threads;
    s.keep_alive_max = 100000;
    // The set_score requests below are made with a copy of this same key.
    s.coding = {"abcdefghijklmnopqrstuvw", {3, 9, 14, 20, 27}};
    game_server server(s, *storage);
    const int port = server.bind();
    if (port <= 0) {
        std::fprintf(stderr, "server_load: cannot bind a loopback port\n");
        return 1;
    }
    // The server runs on its own thread, and the wait below keeps clients from sending before it
    // reports that it is running.
    std::thread serving([&] { server.run(); });
    while (!server.running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));

    std::printf("kelvaro-server on 127.0.0.1:%d, %d workers, %d clients, up to %d requests each, "
                "synchronous=%s\n",
                port, o.threads, o.clients, o.requests, o.sync_full ? "full" : "normal");

    // Each client its own device and its own registered player.
    std::vector<player_state> players(static_cast<std::size_t>(o.clients));
    {
        httplib::Client http("127.0.0.1", port);
        for (int c = 0; c < o.clients; ++c) {
            auto& p = players[static_cast<std::size_t>(c)];
            char id[32];
            // Eight fixed digits and the client number padded to eight: client 3 gets
            // 1700000000000003, so no two clients share an id.
            std::snprintf(id, sizeof id, "17000000%08d", c);
            p.user_id = id;
            p.php_name = "load_" + std::to_string(c);
            // Registered before the first measurement, so this traffic stays out of the figures.
            http.Get(("/" + request_register(p.php_name, p)).c_str());
        }
    }
    // The request number is ignored, so a client repeats the same login. The threads only read
    // `players`, which needs no lock.
    measure("newlogin", port, o, [&](int c, int) { return request_newlogin(players[static_cast<std::size_t>(c)]); });
    const coding_key key = s.coding;
    measure("set_score", port, o, [&](int c, int n) {
        // Works on a copy, so the shared entry stays as registered while the score sent goes up by
        // one a request, from 0.
        player_state p = players[static_cast<std::size_t>(c)];
        p.best_score = n;
        return request_set_score(p, key);
    });
    measure("high_score", port, o, [&](int, int) { return request_high_score(); });

    // The order matters: the server uses the storage, so its thread must have ended before the
    // storage is closed, and the database is closed before its directory is removed.
    server.stop();
    serving.join();
    storage.reset();
    std::error_code ec;
    // With an error code the removal doesn't throw on a file system error, and a leftover
    // directory doesn't change the exit status.
    fs::remove_all(dir, ec);
    return 0;
}
