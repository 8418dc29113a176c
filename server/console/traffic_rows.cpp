/*
 * Sums spans bucket by bucket and reads the 99th percentile off the histogram as a bucket bound.
 */
#include "server/console/traffic_rows.h"

#include <cstddef>

void traffic_span::add(const traffic_span& o) {
    requests += o.requests;
    errors += o.errors;
    for (std::size_t b = 0; b < buckets.size(); ++b) buckets[b] += o.buckets[b];
}

double traffic_span::p99() const {
    if (requests == 0) return 0;
    // 250 requests give 250 - 2 = 248; below 100 requests it is the slowest one.
    const long long want = requests - requests / 100;  // the request at the 99th percentile, counted up
    long long seen = 0;
    for (std::size_t i = 0; i < buckets.size(); ++i) {
        seen += buckets[i];
        if (seen >= want) return i < bounds.size() ? bounds[i] : bounds.back() * 2;
    }
    // Reached only when the buckets add up to less than want.
    return bounds.back() * 2;
}
