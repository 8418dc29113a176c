// Token buckets by client address; full buckets are forgotten when the table grows too large.
#include "server/rate_limit.h"

#include <algorithm>

rate_limiter::rate_limiter(double rate, double burst, std::size_t max_clients)
    : rate_(rate), burst_(std::max(1.0, burst)), max_clients_(std::max<std::size_t>(1, max_clients)) {}

bool rate_limiter::allow(const std::string& address, std::chrono::steady_clock::time_point now) {
    if (rate_ <= 0) return true;
    std::lock_guard<std::mutex> lock(mutex_);
    auto refill = [&](bucket& b) {
        const double seconds = std::chrono::duration<double>(now - b.at).count();
        if (seconds > 0) {
            b.tokens = std::min(burst_, b.tokens + seconds * rate_);
            b.at = now;
        }
    };
    auto it = buckets_.find(address);
    if (it == buckets_.end()) {
        if (buckets_.size() >= max_clients_) {
            // A full bucket holds nothing worth remembering: it is the same as a new one.
            for (auto j = buckets_.begin(); j != buckets_.end();) {
                refill(j->second);
                j = j->second.tokens >= burst_ ? buckets_.erase(j) : std::next(j);
            }
            // Still full of busy clients: a newcomer shares the strictest fate rather than growing the table.
            if (buckets_.size() >= max_clients_) return false;
        }
        it = buckets_.emplace(address, bucket{burst_, now}).first;
    }
    bucket& b = it->second;
    refill(b);
    if (b.tokens < 1) return false;
    b.tokens -= 1;
    return true;
}
