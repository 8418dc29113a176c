// The server's own traffic kept by the minute for a day: requests, errors (5xx) and a latency histogram
// per route, for the console's figures over the last hours.
#pragma once
#include <array>
#include <mutex>
#include <string>
#include <vector>

class traffic_history {
public:
    static constexpr int minutes_kept = 24 * 60;
    // Upper bounds of the latency buckets, in seconds; the last bucket is everything slower.
    static constexpr std::array<double, 14> bounds = {0.0005, 0.001, 0.0025, 0.005, 0.01, 0.025, 0.05,
                                                      0.1,    0.25,  0.5,    1.0,   2.5,   5.0,   10.0};

    explicit traffic_history(std::vector<std::string> routes);
    void record(int route, int status, double seconds, long long now);

    // What one span of minutes held for one route (or all, as route -1).
    struct span {
        long long requests = 0, errors = 0;
        std::array<long long, bounds.size() + 1> buckets{};
        // The 99th percentile's bucket bound in seconds (the slowest bound for the overflow); 0 when empty.
        double p99() const;
    };
    // The last `count` spans of `minutes` minutes each, oldest first, ending with the current minute.
    std::vector<span> spans(int route, int minutes, int count, long long now) const;
    const std::vector<std::string>& routes() const { return routes_; }

private:
    struct slot {
        long long minute = -1;
        std::vector<span> by_route;
    };
    std::vector<std::string> routes_;
    mutable std::mutex mutex_;
    std::vector<slot> slots_;
};
