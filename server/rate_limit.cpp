// Client addresses and ranges of them; token buckets by client, full buckets forgotten when the table
// grows too large.
#include "server/rate_limit.h"

#include <arpa/inet.h>

#include <algorithm>
#include <charconv>
#include <cstring>

// Turns address text into one 16-byte form, which both the range checks and the client keys are
// built on. An address_set parses a list into base addresses with prefix lengths and matches by
// comparing leading bits. rate_limiter::allow maps the address to its key, finds or creates that
// key's bucket under the mutex, refills it for the time elapsed and takes one token.
bool ip_address::parse(const std::string& text, ip_address& out) {
    std::string t = text;
    if (t.size() >= 2 && t.front() == '[' && t.back() == ']') t = t.substr(1, t.size() - 2);
    if (t.empty() || t.size() > 64) return false;
    ip_address a;
    in_addr v4{};
    if (t.find(':') == std::string::npos) {
        if (::inet_pton(AF_INET, t.c_str(), &v4) != 1) return false;
        a.bytes[10] = a.bytes[11] = 0xff;
        std::memcpy(a.bytes.data() + 12, &v4, 4);
        a.v4 = true;
    } else {
        if (::inet_pton(AF_INET6, t.c_str(), a.bytes.data()) != 1) return false;
        static const std::uint8_t mapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
        a.v4 = std::equal(mapped, mapped + 12, a.bytes.begin());
    }
    out = a;
    return true;
}

namespace {

// The first bits of two addresses agree.
bool same_prefix(const ip_address& a, const ip_address& b, int bits) {
    // Whole bytes are compared first, then the leftover bits under a mask: 108 bits is 13 bytes
    // and 4 bits, mask 0xf0.
    int i = 0;
    for (; bits >= 8; bits -= 8, ++i)
        if (a.bytes[i] != b.bytes[i]) return false;
    // With 128 bits i is now 16, past the last byte, so this return must come before the masked
    // compare.
    if (bits == 0) return true;
    const std::uint8_t mask = static_cast<std::uint8_t>(0xff << (8 - bits));
    return (a.bytes[i] & mask) == (b.bytes[i] & mask);
}

}  // namespace

bool address_set::parse(const std::string& list, std::string& error) {
    // Filled apart from ranges_, so a bad entry leaves the set as it was.
    std::vector<range> parsed;
    std::size_t i = 0;
    while (i < list.size()) {
        const auto start = list.find_first_not_of(", \t", i);
        if (start == std::string::npos) break;
        auto end = list.find_first_of(", \t", start);
        if (end == std::string::npos) end = list.size();
        const std::string entry = list.substr(start, end - start);
        i = end;
        const auto slash = entry.find('/');
        range r;
        if (!ip_address::parse(entry.substr(0, slash), r.base)) {
            error = "not an address: " + entry;
            return false;
        }
        const int most = r.base.v4 ? 32 : 128;
        int bits = most;
        if (slash != std::string::npos) {
            const std::string b = entry.substr(slash + 1);
            auto [p, ec] = std::from_chars(b.data(), b.data() + b.size(), bits);
            // The end pointer check rejects trailing text such as "8x"; a number too large for int
            // comes back as an error in ec.
            if (ec != std::errc{} || p != b.data() + b.size() || b.empty() || bits < 0 || bits > most) {
                error = "not a prefix length: " + entry;
                return false;
            }
        }
        r.bits = r.base.v4 ? bits + 96 : bits;
        parsed.push_back(r);
    }
    ranges_ = std::move(parsed);
    return true;
}

bool address_set::contains(const ip_address& a) const {
    for (const auto& r : ranges_)
        if (same_prefix(a, r.base, r.bits)) return true;
    return false;
}

bool address_set::contains(const std::string& address) const {
    ip_address a;
    return ip_address::parse(address, a) && contains(a);
}

std::string client_key(const std::string& address) {
    ip_address a;
    if (!ip_address::parse(address, a)) return address;
    char text[INET6_ADDRSTRLEN] = {};
    if (a.v4) {
        ::inet_ntop(AF_INET, a.bytes.data() + 12, text, sizeof text);
        return text;
    }
    // Clearing the lower 8 bytes gives one key to a whole /64: 2001:db8:1:2:3::9 becomes
    // "2001:db8:1:2::/64".
    std::fill(a.bytes.begin() + 8, a.bytes.end(), 0);
    ::inet_ntop(AF_INET6, a.bytes.data(), text, sizeof text);
    return std::string(text) + "/64";
}

// A burst below 1 could never hold the whole token that allow takes, and a limit of 0 clients
// would refuse everyone.
rate_limiter::rate_limiter(double rate, double burst, std::size_t max_clients)
    : rate_(rate), burst_(std::max(1.0, burst)), max_clients_(std::max<std::size_t>(1, max_clients)) {}

bool rate_limiter::allow(const std::string& address, std::chrono::steady_clock::time_point now) {
    if (rate_ <= 0) return true;
    const std::string key = client_key(address);
    std::lock_guard<std::mutex> lock(mutex_);
    auto refill = [&](bucket& b) {
        const double seconds = std::chrono::duration<double>(now - b.at).count();
        // Callers take now before the lock, so it can be older than b.at; such a call must neither
        // remove tokens nor turn the bucket's time back.
        if (seconds > 0) {
            // At rate 2 and burst 5, a bucket with 0.5 tokens holds 3.5 after 1.5 seconds, and 5
            // after a minute.
            b.tokens = std::min(burst_, b.tokens + seconds * rate_);
            b.at = now;
        }
    };
    auto it = buckets_.find(key);
    if (it == buckets_.end()) {
        if (buckets_.size() >= max_clients_) {
            // A full bucket holds nothing worth remembering: it is the same as a new one.
            for (auto j = buckets_.begin(); j != buckets_.end();) {
                // Stored tokens date from the bucket's last refill, so they are brought up to now
                // before being judged full.
                refill(j->second);
                j = j->second.tokens >= burst_ ? buckets_.erase(j) : std::next(j);
            }
            // Still full of busy clients: a newcomer shares the strictest fate rather than growing the table.
            if (buckets_.size() >= max_clients_) return false;
        }
        it = buckets_.emplace(key, bucket{burst_, now}).first;
    }
    bucket& b = it->second;
    refill(b);
    // A refused request costs nothing, and the fraction already saved stays in the bucket.
    if (b.tokens < 1) return false;
    b.tokens -= 1;
    return true;
}
