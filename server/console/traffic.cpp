/*
 * Counts requests in memory by minute and route, writes the counts to the database from a
 * background thread, and arranges stored rows into spans of time for reading. A request only
 * touches a map under a mutex; flush() empties that map, passes the rows to the store and puts
 * them back if the write fails. The writer refers to its recorder and store, so both must outlive
 * it, and stopping it writes whatever is still pending.
 */
#include "server/console/traffic.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <ctime>

#include "server/console/store.h"

traffic_recorder::traffic_recorder(std::vector<std::string> routes) : routes_(std::move(routes)) {}

void traffic_recorder::record(int route, int status, double seconds, long long now) {
    if (routes_.empty()) return;
    // An index out of range is counted under the last route, so the request is not lost.
    if (route < 0 || route >= static_cast<int>(routes_.size())) route = static_cast<int>(routes_.size()) - 1;
    // A time equal to a bound falls in that bound's bucket, a longer one in the next. Times above
    // the last bound get index bounds.size(), so buckets needs one more entry than bounds.
    const std::size_t b = static_cast<std::size_t>(
        std::lower_bound(traffic_span::bounds.begin(), traffic_span::bounds.end(), seconds) -
        traffic_span::bounds.begin());
    std::lock_guard<std::mutex> lock(mutex_);
    traffic_span& x = pending_[{now / 60, route}];
    ++x.requests;
    if (status >= 500) ++x.errors;
    ++x.buckets[b];
}

std::vector<traffic_row> traffic_recorder::take() {
    std::map<std::pair<long long, int>, traffic_span> taken;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Swapping keeps the lock short: requests go on counting into an empty map while the rows
        // are built.
        taken.swap(pending_);
    }
    std::vector<traffic_row> out;
    out.reserve(taken.size());
    for (const auto& [key, span] : taken)
        out.push_back({key.first, routes_[static_cast<std::size_t>(key.second)], span});
    return out;
}

void traffic_recorder::put_back(const std::vector<traffic_row>& rows, long long now) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& r : rows) {
        // Rows too old to keep are let go, which also limits what piles up while the database is
        // away.
        if (now / 60 - r.minute >= traffic_writer::minutes_kept) continue;
        const auto it = std::find(routes_.begin(), routes_.end(), r.route);
        if (it == routes_.end()) continue;
        pending_[{r.minute, static_cast<int>(it - routes_.begin())}].add(r.span);
    }
}

traffic_writer::traffic_writer(traffic_recorder& recorder, console_store& store, std::string server,
                               int interval_seconds)
    : recorder_(recorder), store_(store), server_(std::move(server)), interval_(std::max(1, interval_seconds)) {}

traffic_writer::~traffic_writer() { stop(); }

void traffic_writer::start() {
    if (thread_.joinable()) return;
    stopping_ = false;
    thread_ = std::thread([this] {
        std::unique_lock<std::mutex> lock(wake_mutex_);
        while (!stopping_) {
            wake_.wait_for(lock, std::chrono::seconds(interval_), [this] { return stopping_; });
            if (stopping_) break;
            // Unlocked during the write, so stop() can set stopping_ without waiting for the
            // database.
            lock.unlock();
            flush();
            lock.lock();
        }
    });
}

void traffic_writer::stop() {
    {
        std::lock_guard<std::mutex> lock(wake_mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
    // After the join, to catch what was counted since the thread's last write.
    flush();
}

bool traffic_writer::flush() {
    std::lock_guard<std::mutex> lock(flush_mutex_);
    const long long now = static_cast<long long>(std::time(nullptr));
    auto rows = recorder_.take();
    if (!rows.empty() && !store_.add_traffic(server_, rows)) {
        recorder_.put_back(rows, now);
        return false;
    }
    // Every server drops the rows past the day, once a minute at most.
    if (now / 60 == dropped_at_) return true;
    if (!store_.drop_traffic(now / 60 - minutes_kept)) return false;
    // Set only after success, so a failed drop is tried again at the next flush.
    dropped_at_ = now / 60;
    return true;
}

traffic_history::traffic_history(std::vector<std::string> routes, const std::vector<traffic_row>& rows)
    : routes_(std::move(routes)) {
    for (const auto& r : rows) {
        auto it = std::find(routes_.begin(), routes_.end(), r.route);
        if (it == routes_.end()) it = routes_.insert(routes_.end(), r.route);
        by_minute_[{r.minute, static_cast<int>(it - routes_.begin())}].add(r.span);
    }
}

std::vector<traffic_span> traffic_history::spans(int route, int minutes, int count, long long now) const {
    std::vector<traffic_span> out(static_cast<std::size_t>(std::max(0, count)));
    // With the last minute 1000 and 12 spans of 5, first is 941: minutes 941 to 945 go to span 0,
    // and 1000 to 59 / 5 = 11.
    const long long last = now / 60, first = last - static_cast<long long>(count) * minutes + 1;
    for (auto it = by_minute_.lower_bound({first, INT_MIN}); it != by_minute_.end() && it->first.first <= last; ++it) {
        // A negative route sums all routes.
        if (route >= 0 && it->first.second != route) continue;
        out[static_cast<std::size_t>((it->first.first - first) / minutes)].add(it->second);
    }
    return out;
}

std::string traffic_server_name(int port) {
    char host[256] = {};
    if (gethostname(host, sizeof host - 1) != 0 || !host[0]) std::snprintf(host, sizeof host, "localhost");
    return std::string(host) + ":" + std::to_string(port);
}
