// A span of the server's traffic (requests, errors and a latency histogram with fixed bounds, which add
// up across minutes and servers) and one minute of one route, as a server writes it to the database and
// the console reads it back.
#pragma once
#include <array>
#include <string>

struct traffic_span {
    // Upper bounds of the latency buckets, in seconds; the last bucket is everything slower. The
    // database's columns b0 ... b14 hold these buckets: the bounds never change.
    static constexpr std::array<double, 14> bounds = {0.0005, 0.001, 0.0025, 0.005, 0.01, 0.025, 0.05,
                                                      0.1,    0.25,  0.5,    1.0,   2.5,   5.0,   10.0};
    long long requests = 0, errors = 0;
    std::array<long long, bounds.size() + 1> buckets{};

    void add(const traffic_span& o);
    // The 99th percentile's bucket bound in seconds (twice the slowest bound for the overflow); 0 when
    // empty.
    double p99() const;
};

// One minute of one route, as a server writes it and as the console reads it back.
struct traffic_row {
    long long minute = 0;  // seconds since 1970 / 60
    std::string route;
    traffic_span span;
};
