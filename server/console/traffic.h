// The server's own traffic for the console's figures: every reply of the game's listener counted by the
// minute and route (requests, errors, a latency histogram), written now and then into the database as
// this server's rows, and read back summed over every server on the database. Histograms with fixed
// bounds add up, so a p99 over several servers or minutes is as true as one server's.
#pragma once
#include <array>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "server/console/traffic_rows.h"

class console_store;

// This process's replies since its figures were last written, by minute and route. record() is all the
// request path does: a lock and a few additions.
class traffic_recorder {
public:
    explicit traffic_recorder(std::vector<std::string> routes);
    void record(int route, int status, double seconds, long long now);
    // Everything recorded since the last take, and nothing kept.
    std::vector<traffic_row> take();
    // Rows a write failed to keep, back for the next one (added to what came meanwhile); those older than
    // a day are dropped.
    void put_back(const std::vector<traffic_row>& rows, long long now);
    const std::vector<std::string>& routes() const { return routes_; }

private:
    std::vector<std::string> routes_;
    std::mutex mutex_;
    std::map<std::pair<long long, int>, traffic_span> pending_;
};

// Writes the recorder's rows into the database under this server's name every `interval` seconds, on a
// thread of its own, and drops every server's rows older than a day; a last write when it stops.
class traffic_writer {
public:
    static constexpr long long minutes_kept = 24 * 60;

    traffic_writer(traffic_recorder& recorder, console_store& store, std::string server, int interval_seconds);
    ~traffic_writer();
    void start();
    void stop();
    // Writes what is recorded now (the console does before it reads the figures); false when the database
    // refused, the rows kept for the next try.
    bool flush();
    const std::vector<std::string>& routes() const { return recorder_.routes(); }

private:
    traffic_recorder& recorder_;
    console_store& store_;
    std::string server_;
    int interval_;
    std::mutex flush_mutex_, wake_mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    long long dropped_at_ = -1;  // the minute old rows were last dropped
    std::thread thread_;
};

// The figures read back: minutes and routes summed over the servers.
class traffic_history {
public:
    // The routes in the order given, then any other route the rows name (a server of another version).
    traffic_history(std::vector<std::string> routes, const std::vector<traffic_row>& rows);
    // The last `count` spans of `minutes` minutes each, oldest first, ending with the minute of `now`, of
    // one route (by its number in routes()) or of all (-1).
    std::vector<traffic_span> spans(int route, int minutes, int count, long long now) const;
    const std::vector<std::string>& routes() const { return routes_; }

private:
    std::vector<std::string> routes_;
    std::map<std::pair<long long, int>, traffic_span> by_minute_;
};

// This server's name in the figures' rows: its host's name and the game's port.
std::string traffic_server_name(int port);
