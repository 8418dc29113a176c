// Counts what kelvaro-server answers and writes it out for Prometheus; formats the access log's lines.
#include "server/metrics.h"

#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <cstdio>
#include <ctime>

#include "engine/crypto.h"

namespace {

// Formats one short piece into a fixed buffer and adds it to out. snprintf returns the length the
// whole text would have had, so the min keeps the append inside buf: a longer piece is cut to 255
// characters.
void append(std::string& out, const char* format, auto... values) {
    char buf[256];
    const int n = std::snprintf(buf, sizeof buf, format, values...);
    if (n > 0) out.append(buf, static_cast<std::size_t>(std::min(n, static_cast<int>(sizeof buf) - 1)));
}

// The key of the access log's digests: random, made once a run, never written anywhere.
const unsigned char* log_key() {
    static unsigned char key[32];
    // The static initializer runs on the first call only, even when several threads make it
    // together. Later calls return the same bytes, so one id keeps one digest for the whole run.
    static const bool made = RAND_bytes(key, sizeof key) == 1;
    (void)made;
    return key;
}

std::string digest(const std::string& id) {
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    HMAC(EVP_sha256(), log_key(), 32, reinterpret_cast<const unsigned char*>(id.data()), id.size(), mac, &n);
    // At most the first six bytes of the MAC go into the log, enough to match lines of one id
    // without printing it.
    return eng::hex_of(mac, n < 6 ? n : 6);
}

}  // namespace

server_metrics::server_metrics(std::vector<std::string> route_names) : names_(std::move(route_names)) {
    // At least one name must exist, because request() falls back to the last index.
    if (names_.empty()) names_.push_back("other");
    // Sized once and never grown, since atomics cannot be moved; routes_[i] belongs to names_[i].
    routes_ = std::make_unique<route_counts[]>(names_.size());
}

void server_metrics::request(int route, int status, double seconds, std::uint64_t bytes, bool cut) {
    const int last = static_cast<int>(names_.size()) - 1;
    // With three names, routes -1 and 3 both land on index 2.
    route_counts& r = routes_[route < 0 || route > last ? last : route];
    ++r.requests;
    if (status >= 400) ++r.errors;
    if (cut) ++r.cut;
    r.bytes += bytes;
    // Finds the first bound not below the time: 0.003 s passes 0.0005, 0.001 and 0.0025 and stops
    // at b = 3 (0.005). A time equal to a bound stays in that bucket, as "le" demands, and one
    // over 2.5 s ends in the extra last slot.
    std::size_t b = 0;
    while (b < bounds.size() && seconds > bounds[b]) ++b;
    ++buckets_[b];
    // Kept as whole nanoseconds so that an atomic integer add suffices; 0.25 s adds 250000000.
    latency_ns_ += static_cast<std::uint64_t>(seconds * 1e9);
}

// The member pointer picks which count to print, so one loop over the routes serves all four
// metrics.
void server_metrics::counter(std::string& out, const char* name,
                             std::atomic<std::uint64_t> route_counts::*field) const {
    for (std::size_t r = 0; r < names_.size(); ++r)
        append(out, "%s{route=\"%s\"} %llu\n", name, names_[r].c_str(),
               static_cast<unsigned long long>((routes_[r].*field).load()));
}

std::string server_metrics::text(long long open_connections) const {
    std::string out;
    out += "# HELP kelvaro_requests_total Requests answered, by route.\n"
           "# TYPE kelvaro_requests_total counter\n";
    counter(out, "kelvaro_requests_total", &route_counts::requests);
    out += "# HELP kelvaro_request_errors_total Requests answered with a status of 400 or more, by route.\n"
           "# TYPE kelvaro_request_errors_total counter\n";
    counter(out, "kelvaro_request_errors_total", &route_counts::errors);
    out += "# HELP kelvaro_replies_cut_total Replies that did not leave whole (too slow, or the client went "
           "away), by route.\n"
           "# TYPE kelvaro_replies_cut_total counter\n";
    counter(out, "kelvaro_replies_cut_total", &route_counts::cut);
    out += "# HELP kelvaro_sent_bytes_total Bytes of replies the sockets took, headers included, by route.\n"
           "# TYPE kelvaro_sent_bytes_total counter\n";
    counter(out, "kelvaro_sent_bytes_total", &route_counts::bytes);
    out += "# HELP kelvaro_request_duration_seconds Time from a whole request read to its reply sent.\n"
           "# TYPE kelvaro_request_duration_seconds histogram\n";
    // buckets_ holds separate counts, while Prometheus expects running totals: counts of 3 and 2
    // print as 3 and 5.
    unsigned long long cumulative = 0;
    for (std::size_t b = 0; b < bounds.size(); ++b) {
        cumulative += buckets_[b].load();
        append(out, "kelvaro_request_duration_seconds_bucket{le=\"%g\"} %llu\n", bounds[b], cumulative);
    }
    cumulative += buckets_[bounds.size()].load();
    append(out, "kelvaro_request_duration_seconds_bucket{le=\"+Inf\"} %llu\n", cumulative);
    append(out, "kelvaro_request_duration_seconds_sum %.6f\n", static_cast<double>(latency_ns_.load()) / 1e9);
    // Uses the running total instead of loading a counter again, so it equals the +Inf bucket even
    // while requests are being counted.
    append(out, "kelvaro_request_duration_seconds_count %llu\n", cumulative);
    out += "# HELP kelvaro_open_connections Client connections open now.\n"
           "# TYPE kelvaro_open_connections gauge\n";
    append(out, "kelvaro_open_connections %lld\n", open_connections);
    out += "# HELP kelvaro_database_seconds_total Time spent in the database by the requests.\n"
           "# TYPE kelvaro_database_seconds_total counter\n";
    append(out, "kelvaro_database_seconds_total %.6f\n", static_cast<double>(database_ns_.load()) / 1e9);
    out += "# HELP kelvaro_rate_limited_total Requests refused by the per-address rate limit.\n"
           "# TYPE kelvaro_rate_limited_total counter\n";
    append(out, "kelvaro_rate_limited_total %llu\n", static_cast<unsigned long long>(rate_limited_.load()));
    return out;
}

std::string access_log_line(long long unix_time, const std::string& remote, const std::string& method,
                            const std::string& target, int status, double seconds, std::uint64_t bytes,
                            bool cut) {
    char when[32];
    const std::time_t t = static_cast<std::time_t>(unix_time);
    std::tm tm{};
    // gmtime_r fills the caller's tm, so threads logging at once share no buffer.
    gmtime_r(&t, &tm);
    std::strftime(when, sizeof when, "%Y-%m-%dT%H:%M:%SZ", &tm);
    const auto q = target.find('?');
    std::string path = target.substr(0, q);
    // The cast keeps bytes from 0x80 up from turning negative and being replaced. Spaces become
    // '_' too, which keeps the path a single field.
    for (char& c : path)
        if (static_cast<unsigned char>(c) < 0x21 || c == 0x7f) c = '_';  // one line, whatever was sent
    std::string line;
    append(line, "%s %s %s ", when, remote.c_str(), method.c_str());
    // Added directly, as append() would cut a long path.
    line += path;
    append(line, " %d %.2fms %lluB", status, seconds * 1000, static_cast<unsigned long long>(bytes));
    if (cut) line += " cut";
    // The ids travel in the query as sixteen digits after dvice= or userid=.
    if (q != std::string::npos) {
        for (const char* key : {"dvice=", "userid="}) {
            // The search starts at the '?', so a match lies after it and at - 1 is a valid index.
            // The character before must be '?' or '&', or "xuserid=" would match as well.
            const auto at = target.find(key, q);
            if (at == std::string::npos || (target[at - 1] != '?' && target[at - 1] != '&')) continue;
            const auto start = at + std::char_traits<char>::length(key);
            // For "/a?userid=12&x=1", start is 10 and the '&' is at 12, giving "12". Without a
            // following '&', the length is large enough for substr to run to the end.
            const std::string id = target.substr(start, target.find('&', start) - start);
            if (!id.empty()) {
                line += " id=" + digest(id);
                // One id a line: dvice= is tried first, and an empty value moves on to userid=.
                break;
            }
        }
    }
    line += '\n';
    return line;
}
