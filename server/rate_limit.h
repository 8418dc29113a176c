// Per-client rate limiting for kelvaro-server: a token bucket for each client address.
#pragma once
#include <chrono>
#include <mutex>
#include <string>
#include <unordered_map>

class rate_limiter {
public:
    // rate tokens a second, at most burst saved up; a rate of 0 or less lets everything through.
    rate_limiter(double rate, double burst, std::size_t max_clients = 10000);

    // Takes one token for the address at the given moment; false when its bucket is empty.
    bool allow(const std::string& address, std::chrono::steady_clock::time_point now);
    bool allow(const std::string& address) { return allow(address, std::chrono::steady_clock::now()); }

private:
    struct bucket {
        double tokens;
        std::chrono::steady_clock::time_point at;
    };
    double rate_, burst_;
    std::size_t max_clients_;
    std::mutex mutex_;
    std::unordered_map<std::string, bucket> buckets_;
};
