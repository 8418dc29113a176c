// Helpers of bench/server/run: registers players and writes the game's request paths for wrk to replay,
// fills a database with a board of many players, and holds idle and trickling connections open.
#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "online/protocol.h"
#include "server/settings.h"
#include "tests/support/loopback.h"

namespace {

int usage() {
    std::fprintf(stderr,
                 "usage: server_bench_tool setup PORT SETTINGS PLAYERS OUT_DIR\n"
                 "       server_bench_tool board DB PLAYERS\n"
                 "       server_bench_tool hold PORT IDLE SLOW SECONDS\n");
    return 2;
}

// Registers PLAYERS players on the server and writes newlogin.txt, set_score.txt and my_rank.txt: one
// request path a line, each player's own.
int setup(int port, const std::string& settings_path, int players, const std::string& out) {
    server_settings s;
    std::string error;
    if (!load_server_settings(settings_path, s, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    httplib::Client http("127.0.0.1", port);
    std::ofstream login(out + "/newlogin.txt"), score(out + "/set_score.txt"), rank(out + "/my_rank.txt");
    for (int i = 0; i < players; ++i) {
        player_state p;
        char id[32];
        std::snprintf(id, sizeof id, "17000000%08d", i);
        p.user_id = id;
        p.php_name = "bench_" + std::to_string(i);
        // The device that proves itself for the user id: 32 hexadecimal digits each, the player's own.
        p.device_id = std::string(id) + std::string(16, 'd');
        p.device_secret = std::string(id) + std::string(16, 'e');
        auto r = http.Get(("/" + request_register(p.php_name, p)).c_str());
        if (!r || r->body != "0") {
            std::fprintf(stderr, "cannot register %s\n", p.php_name.c_str());
            return 1;
        }
        p.best_score = 0;  // a post that never raises the score: always accepted, a durable write all the same
        login << "/" << request_newlogin(p) << "\n";
        score << "/" << request_set_score(p, s.coding) << "\n";
        rank << "/" << request_my_rank(p) << "\n";
    }
    return 0;
}

// Fills the players table of a database the server made with PLAYERS players, scores with many ties.
int board(const std::string& path, int players) {
    sqlite3* db = nullptr;
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) return 1;
    const std::string sql =
        "BEGIN; WITH RECURSIVE n(x) AS (SELECT 0 UNION ALL SELECT x + 1 FROM n WHERE x < " +
        std::to_string(players - 1) +
        ") INSERT INTO players(name, score, score_at, fullname, email, tell, birthday, birthmonth, birthyear, "
        "sex, city, level, minutes, iap, video, userid, presenter, registered_at, updated_at) "
        "SELECT 'p' || x, (x * 7919) % 100000, 1700000000 + (x % 1000), '', '', '', 1, 1, 1370, 0, '', 1, 0, "
        "0, 0, '', '', 1700000000, 1700000000 FROM n; COMMIT;";
    char* msg = nullptr;
    const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &msg);
    if (rc != SQLITE_OK) std::fprintf(stderr, "%s\n", msg ? msg : "insert failed");
    sqlite3_free(msg);
    sqlite3_close(db);
    return rc == SQLITE_OK ? 0 : 1;
}

// Holds IDLE keep-alive connections (each asked one request, then silent) and SLOW connections that
// send their header a byte every 100 ms, for SECONDS; a trickler the server cuts off comes back.
int hold(int port, int idle, int slow, int seconds) {
    std::vector<int> idle_fds;
    char buf[4096];
    for (int i = 0; i < idle; ++i) {
        const int fd = connect_loopback(port);
        if (fd < 0) break;
        const char req[] = "GET /time.php HTTP/1.1\r\nHost: x\r\n\r\n";
        ::send(fd, req, sizeof req - 1, MSG_NOSIGNAL);
        if (::recv(fd, buf, sizeof buf, 0) <= 0) {
            ::close(fd);
            break;
        }
        idle_fds.push_back(fd);
    }
    std::vector<int> slow_fds;
    std::vector<std::size_t> sent;
    const std::string header = "GET /time.php HTTP/1.1\r\nHost: x\r\nX-Slow: " + std::string(4000, 'a');
    for (int i = 0; i < slow; ++i) {
        slow_fds.push_back(connect_loopback(port));
        sent.push_back(0);
    }
    std::printf("holding %zu idle keep-alive connections and %d trickling ones\n", idle_fds.size(), slow);
    std::fflush(stdout);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    int reconnects = 0;
    while (std::chrono::steady_clock::now() < until) {
        for (std::size_t i = 0; i < slow_fds.size(); ++i) {
            if (slow_fds[i] < 0 || sent[i] >= header.size() ||
                ::send(slow_fds[i], header.data() + sent[i], 1, MSG_NOSIGNAL) != 1) {
                if (slow_fds[i] >= 0) ::close(slow_fds[i]);
                slow_fds[i] = connect_loopback(port);
                sent[i] = 0;
                ++reconnects;
                continue;
            }
            ++sent[i];
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    std::printf("tricklers cut off and back: %d\n", reconnects);
    for (int fd : idle_fds) ::close(fd);
    for (int fd : slow_fds)
        if (fd >= 0) ::close(fd);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return usage();
    const std::string what = argv[1];
    if (what == "setup" && argc == 6) return setup(std::atoi(argv[2]), argv[3], std::atoi(argv[4]), argv[5]);
    if (what == "board" && argc == 4) return board(argv[2], std::atoi(argv[3]));
    if (what == "hold" && argc == 6)
        return hold(std::atoi(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]));
    return usage();
}
