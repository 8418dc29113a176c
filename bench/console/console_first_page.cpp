// How long the console's pages take over a big database: players (user ids and leaderboard names) and a
// day of two servers' traffic filled through SQL, a real console and game server in this process, and
// each page asked for again and again by a logged-in operator. Prints the times; asserts nothing.
//
//   console_first_page [--players N] [--engine sqlite|postgresql] [--rounds R]
#include <httplib.h>
#include <libpq-fe.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <thread>

#include "server/console/commands.h"
#include "server/console/console.h"
#include "server/routes.h"
#include "tests/server/pg_cluster.h"

namespace {

// The steady clock does not move when the system time is set, so a time taken across such a change
// stays true.
double seconds_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Runs SQL of several statements on either engine; false with the database's message on a failure.
bool run_sql(const std::string& db, bool pg, const std::string& sql, std::string& error) {
    if (pg) {
        PGconn* c = PQconnectdb(db.c_str());
        // PQexec takes the whole script and gives the result of the last statement it ran,
        // stopping at the first that fails. The last statement must therefore return no rows: a
        // closing SELECT would come back as PGRES_TUPLES_OK and count as a failure here. A
        // connection that could not be made ends in the same branch, its message read from c.
        PGresult* r = PQexec(c, sql.c_str());
        const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
        // The message belongs to the connection, so it is copied before PQfinish frees it.
        if (!ok) error = PQerrorMessage(c);
        PQclear(r);
        PQfinish(c);
        return ok;
    }
    sqlite3* s = nullptr;
    sqlite3_open(db.c_str(), &s);
    char* msg = nullptr;
    // sqlite3_exec also stops at the first failing statement. If that happens between BEGIN and
    // COMMIT, closing the connection rolls the open transaction back. The message is SQLite's own
    // memory, which is why it goes to sqlite3_free; on success it is still null, which that call
    // accepts.
    const bool ok = sqlite3_exec(s, sql.c_str(), nullptr, nullptr, &msg) == SQLITE_OK;
    if (!ok) error = msg ? msg : "insert failed";
    sqlite3_free(msg);
    sqlite3_close(s);
    return ok;
}

// The players: a user id seen over the last ten days for each, and a leaderboard name for each.
bool fill(const std::string& db, bool pg, long long n, long long now, std::string& error) {
    const std::string count = std::to_string(n), t = std::to_string(now);
    if (pg) {
        // Row i of devices and row i of players share the user id 1000000000000000 + i, so each
        // player has a device. 864000 is five times 172800, so last_seen never falls before
        // first_seen: i = 200000 is first seen 200000 seconds ago and last seen 27200 seconds ago.
        // Scores run from 0 to 21 and repeat, while score_at differs in each row; p777 gets score
        // 7, level 17 and 177 minutes.
        const std::string sql =
            "BEGIN; INSERT INTO devices(dvice, first_seen, last_seen) SELECT (1000000000000000 + i)::text, " + t +
            " - (i % 864000), " + t + " - (i % 172800) FROM generate_series(1, " + count + ") i; "
            "INSERT INTO players(name_key, name, score, score_at, fullname, email, tell, birthday, birthmonth, birthyear, "
            "sex, city, level, minutes, iap, video, userid, presenter, registered_at, updated_at) SELECT 'p' || i, 'p' || i, "
            "i % 22, " + t + " - i, 'player ' || i, '', '', 1, 1, 1370, 0, 'city', i % 40, i % 600, 0, 0, "
            "(1000000000000000 + i)::text, '', " + t + " - (i % 864000), " + t + " FROM generate_series(1, " + count + ") i; "
            "COMMIT; ANALYZE;";
        return run_sql(db, true, sql, error);
    }
    // The same rows for SQLite, with a recursive query counting from 1 to n in place of
    // generate_series. A WITH belongs to one statement only, so it is written again for the second
    // insert. Here name_key is not among the columns; a change to the values above has to be made
    // here too, or the engines are timed on different data.
    const std::string sql =
        "BEGIN; WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + count + ") "
        "INSERT INTO devices(dvice, first_seen, last_seen) SELECT CAST(1000000000000000 + i AS TEXT), " + t +
        " - (i % 864000), " + t + " - (i % 172800) FROM n; "
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + count + ") "
        "INSERT INTO players(name, score, score_at, fullname, email, tell, birthday, birthmonth, birthyear, sex, city, "
        "level, minutes, iap, video, userid, presenter, registered_at, updated_at) SELECT 'p' || i, i % 22, " + t +
        " - i, 'player ' || i, '', '', 1, 1, 1370, 0, 'city', i % 40, i % 600, 0, 0, CAST(1000000000000000 + i AS TEXT), "
        "'', " + t + " - (i % 864000), " + t + " FROM n; COMMIT; ANALYZE;";
    return run_sql(db, false, sql, error);
}

// A day of traffic from two servers on every route, as their writers leave it.
bool fill_traffic(const std::string& db, bool pg, long long now, std::string& error) {
    std::string routes;
    // Builds the rows of a VALUES list, ('first'), ('second'), with a comma before each name but
    // the first.
    for (const auto& r : game_server::route_names()) routes += std::string(routes.empty() ? "" : ", ") + "('" + r + "')";
    // Traffic is kept by whole minutes since the epoch. The query starts at this minute less 1439
    // and ends with it, which makes 1440 minutes.
    const std::string last = std::to_string(now / 60);
    std::string buckets, values;
    // The bucket counts must add up to the 100 requests each row claims: 80 in b3, 19 in b6 and 1
    // in b11. The column names and the values are built in one loop so that they stay in step.
    for (int b = 0; b < 15; ++b) {
        buckets += ", b" + std::to_string(b);
        values += b == 3 ? ", 80" : b == 6 ? ", 19" : b == 11 ? ", 1" : ", 0";
    }
    // The last FROM joins every minute with both servers and every route, giving 2880 rows for
    // each route. Minutes divisible by 50 carry one error, which is 28 or 29 minutes of the day.
    const std::string sql =
        "WITH RECURSIVE m(minute) AS (SELECT " + last + " - 1439 UNION ALL SELECT minute + 1 FROM m WHERE minute < " +
        last + "), s(name) AS (VALUES ('bench-a:8408'), ('bench-b:8408')), r(name) AS (VALUES " + routes + ") "
        "INSERT INTO traffic_minutes(minute, server, route, requests, errors" + buckets + ") SELECT minute, s.name, "
        "r.name, 100, CASE WHEN minute % 50 = 0 THEN 1 ELSE 0 END" + values + " FROM m, s, r";
    return run_sql(db, pg, pg ? sql + "; ANALYZE traffic_minutes" : sql, error);
}

}  // namespace

int main(int argc, char** argv) {
    long long players = 1000000;
    int rounds = 20;
    std::string engine = "sqlite";
    // Arguments are read in pairs. An unknown flag is passed over together with its value, and a
    // last flag without a value is ignored.
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string a = argv[i];
        if (a == "--players") players = std::atoll(argv[i + 1]);
        else if (a == "--engine") engine = argv[i + 1];
        else if (a == "--rounds") rounds = std::atoi(argv[i + 1]);
    }
    // The process id keeps two runs at the same time out of each other's folder.
    const auto dir = std::filesystem::temp_directory_path() / ("kelvaro_console_bench_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::string db = (dir / "server.db").string();
    if (engine == "postgresql") {
        auto& pg = pg_cluster::shared();
        if (!pg.up()) {
            std::cerr << "no PostgreSQL: " << pg.why() << "\n";
            return 1;
        }
        db = pg.fresh_database();
    }
    const long long now = static_cast<long long>(std::time(nullptr));
    std::string error;
    storage_options so;
    so.path = db;
    so.sync_full = false;
    {
        // This open comes first because the fill inserts into tables that must already exist. The
        // block ends its life before the fill writes over a connection of its own.
        auto schema = server_storage::open(so, error);
        if (!schema) {
            std::cerr << error << "\n";
            return 1;
        }
    }
    auto t0 = std::chrono::steady_clock::now();
    if (!fill(db, engine == "postgresql", players, now, error)) {
        std::cerr << "fill: " << error << "\n";
        return 1;
    }
    if (!fill_traffic(db, engine == "postgresql", now, error)) {
        std::cerr << "fill: " << error << "\n";
        return 1;
    }
    std::printf("engine %s, %lld players and a day of two servers' traffic filled through SQL in %.1f s\n",
                engine.c_str(), players, seconds_since(t0));

    auto storage = server_storage::open(so, error);
    auto store = console_store::open(db, 5000, error);
    if (!storage || !store) {
        std::cerr << error << "\n";
        return 1;
    }
    // The password is read from this stream as a line. The login below sends the same words with +
    // for each space, as a form encodes them, so the two must be changed together.
    std::istringstream in("a bench password for the console\n");
    std::ostringstream out, err;
    run_console_command({"operator", "add", "bench"}, *store, in, out, err);
    server_settings s;
    s.port = 0;
    s.rate = 0;
    // Port 0 lets the system pick a free port; bind() returns the one it picked, and the client
    // needs that number.
    s.console_port = 0;
    s.access_log = "off";
    // This server's own figures are written before each first page, as a live server's are.
    traffic_recorder traffic(game_server::route_names());
    // The writer and the console use the same store. Recorder, writer and store are declared
    // before the console, so they are destroyed after it.
    traffic_writer writer(traffic, *store, "bench:0", 10);
    console_server console(s, *storage, *store, &writer);
    const int port = console.bind();
    // run() holds its thread until stop(), so it gets one of its own, and the loop below waits
    // until the console is running before the first request is sent.
    std::thread th([&] { console.run(); });
    while (!console.running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));

    httplib::Client c("127.0.0.1", port);
    auto login = c.Post("/console/login", "name=bench&password=a+bench+password+for+the+console",
                        "application/x-www-form-urlencoded");
    std::string cookie;
    if (login) {
        const std::string set = login->get_header_value("Set-Cookie");
        // Keeps only the name=value part: "a=b; Path=/" becomes "a=b". Without a reply the cookie
        // stays empty and the pages are asked for without a session.
        cookie = set.substr(0, set.find(';'));
    }
    const httplib::Headers headers = {{"Cookie", cookie}};
    // The names looked up here come from the fill, so p777 exists only with at least 777 players
    // and p12345 only with 12345.
    for (const char* page : {"/console/", "/console/players?q=p12345", "/console/player?id=p777",
                             "/console/board", "/console/audit"}) {
        std::vector<double> ms;
        int status = 0;
        for (int r = 0; r < rounds; ++r) {
            // Fifty requests are recorded over the first eight route numbers, six or seven on
            // each, before the clock starts, so recording them is not part of the page's time.
            for (int q = 0; q < 50; ++q) traffic.record(q % 8, 200, 0.003, static_cast<long long>(std::time(nullptr)));
            t0 = std::chrono::steady_clock::now();
            auto res = c.Get(page, headers);
            ms.push_back(seconds_since(t0) * 1000);
            // -1 stands for no reply at all. Only the last round's status is printed, while the
            // times are of all rounds.
            status = res ? res->status : -1;
        }
        // Sorting puts the fastest first and the slowest last. With 20 rounds the median is
        // element 10, the upper of the middle two.
        std::sort(ms.begin(), ms.end());
        std::printf("%-28s status %d  min %7.1f ms  median %7.1f ms  max %7.1f ms  (%d rounds)\n", page, status,
                    ms.front(), ms[ms.size() / 2], ms.back(), rounds);
    }
    // stop() has to come before join(), which otherwise would wait for a run() that does not
    // return.
    console.stop();
    th.join();
    std::filesystem::remove_all(dir);
    return 0;
}
