// Client addresses for kelvaro-server: ranges of them (the proxies it trusts, the monitors it answers),
// the key a client is counted under, and per-client rate limiting with a token bucket each.
#pragma once
#include <array>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

// An IPv4 or IPv6 address as its 16 bytes; an IPv4 address (or an IPv4-mapped IPv6 one) as ::ffff:a.b.c.d,
// so that both spellings of the same client are one.
struct ip_address {
    std::array<std::uint8_t, 16> bytes{};
    bool v4 = false;
    // "192.0.2.1", "2001:db8::1", "[2001:db8::1]"; false on anything else.
    static bool parse(const std::string& text, ip_address& out);
};

// Addresses given as single addresses or CIDR ranges ("127.0.0.1", "10.0.0.0/8", "::1", "fd00::/8"),
// separated by commas or spaces.
class address_set {
public:
    // The list replaces what the set held; false with the entry at fault on a malformed one.
    bool parse(const std::string& list, std::string& error);
    bool contains(const ip_address& a) const;
    bool contains(const std::string& address) const;
    bool empty() const { return ranges_.empty(); }

private:
    struct range {
        ip_address base;
        int bits;  // of the 16 bytes' 128
    };
    std::vector<range> ranges_;
};

// What one client is counted under: an IPv4 address as it is, an IPv6 address by its /64 (the block one
// subscriber holds), anything that is not an address as it stands.
std::string client_key(const std::string& address);

class rate_limiter {
public:
    // rate tokens a second, at most burst saved up; a rate of 0 or less lets everything through.
    rate_limiter(double rate, double burst, std::size_t max_clients = 10000);

    // Takes one token for the client (keyed by client_key) at the given moment; false when its bucket is
    // empty.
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
