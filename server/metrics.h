// kelvaro-server's figures for operations: requests and errors by route, a latency histogram, database
// time and rate-limit refusals, in the Prometheus text format; and the access log's line for a request.
#pragma once
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class server_metrics {
public:
    // Counts by route under the names given, in the router's order; a route number outside them counts
    // under the last name.
    explicit server_metrics(std::vector<std::string> route_names);

    // One reply: bytes the socket took of it, header included; cut when it did not leave whole.
    void request(int route, int status, double seconds, std::uint64_t bytes = 0, bool cut = false);
    void database(double seconds) { database_ns_ += static_cast<std::uint64_t>(seconds * 1e9); }
    void rate_limited() { ++rate_limited_; }

    // Everything, with the open connections given, as /metrics answers.
    std::string text(long long open_connections) const;

    static constexpr std::array<double, 12> bounds = {0.0005, 0.001, 0.0025, 0.005, 0.01,  0.025,
                                                      0.05,   0.1,   0.25,   0.5,   1.0,   2.5};  // seconds

private:
    // One route's counts.
    struct route_counts {
        std::atomic<std::uint64_t> requests{0}, errors{0}, cut{0}, bytes{0};
    };
    void counter(std::string& out, const char* name, std::atomic<std::uint64_t> route_counts::*field) const;

    std::vector<std::string> names_;
    std::unique_ptr<route_counts[]> routes_;
    std::atomic<std::uint64_t> buckets_[bounds.size() + 1] = {};
    std::atomic<std::uint64_t> latency_ns_{0};
    std::atomic<std::uint64_t> database_ns_{0};
    std::atomic<std::uint64_t> rate_limited_{0};
};

// One access-log line: time, client, method, path without its query, status, milliseconds, the bytes
// sent ("5480211B", header included) and "cut" when the reply did not leave whole; a device or user id
// the query carries appears only as a keyed digest (the key is made at start).
std::string access_log_line(long long unix_time, const std::string& remote, const std::string& method,
                            const std::string& target, int status, double seconds, std::uint64_t bytes = 0,
                            bool cut = false);
