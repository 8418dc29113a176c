#include "server/console/traffic.h"

#include <algorithm>

traffic_history::traffic_history(std::vector<std::string> routes)
    : routes_(std::move(routes)), slots_(minutes_kept) {}

void traffic_history::record(int route, int status, double seconds, long long now) {
    if (routes_.empty()) return;
    if (route < 0 || route >= static_cast<int>(routes_.size())) route = static_cast<int>(routes_.size()) - 1;
    const long long minute = now / 60;
    const std::size_t b = static_cast<std::size_t>(
        std::lower_bound(bounds.begin(), bounds.end(), seconds) - bounds.begin());
    std::lock_guard<std::mutex> lock(mutex_);
    slot& s = slots_[static_cast<std::size_t>(minute % minutes_kept)];
    if (s.minute != minute) {
        s.minute = minute;
        s.by_route.assign(routes_.size(), span{});
    }
    span& x = s.by_route[static_cast<std::size_t>(route)];
    ++x.requests;
    if (status >= 500) ++x.errors;
    ++x.buckets[b];
}

double traffic_history::span::p99() const {
    if (requests == 0) return 0;
    const long long want = requests - requests / 100;  // the request at the 99th percentile, counted up
    long long seen = 0;
    for (std::size_t i = 0; i < buckets.size(); ++i) {
        seen += buckets[i];
        if (seen >= want) return i < bounds.size() ? bounds[i] : bounds.back() * 2;
    }
    return bounds.back() * 2;
}

std::vector<traffic_history::span> traffic_history::spans(int route, int minutes, int count, long long now) const {
    std::vector<span> out(static_cast<std::size_t>(count));
    const long long last = now / 60;
    std::lock_guard<std::mutex> lock(mutex_);
    for (int i = 0; i < count; ++i) {
        span& o = out[static_cast<std::size_t>(i)];
        const long long first = last - static_cast<long long>(count - i) * minutes + 1;
        for (long long m = first; m < first + minutes; ++m) {
            if (m < 0 || last - m >= minutes_kept) continue;
            const slot& s = slots_[static_cast<std::size_t>(m % minutes_kept)];
            if (s.minute != m) continue;
            for (std::size_t r = 0; r < s.by_route.size(); ++r) {
                if (route >= 0 && static_cast<int>(r) != route) continue;
                const span& x = s.by_route[r];
                o.requests += x.requests;
                o.errors += x.errors;
                for (std::size_t b = 0; b < o.buckets.size(); ++b) o.buckets[b] += x.buckets[b];
            }
        }
    }
    return out;
}
