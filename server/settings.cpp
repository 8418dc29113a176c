// Reads kelvaro-server's settings file and single settings from the command line.
#include "server/settings.h"

#include "server/save_copies.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <fstream>

namespace {

// Fills a server_settings from KEY = VALUE text. load_server_settings reads the file line by line,
// trims both halves and passes them to set_server_setting, which finds the key, checks the value
// and stores it. Both report failure by returning false with a message in error, and the loader
// puts the path and line number in front of a rejected setting's message. Loading stops at the
// first bad line, and what earlier lines set stays in s.
std::string trim(const std::string& s) {
    const auto a = s.find_first_not_of(" \t\r\n");
    if (a == std::string::npos) return "";
    const auto b = s.find_last_not_of(" \t\r\n");
    return s.substr(a, b - a + 1);
}

// out changes only when the whole text is a number within [lo, hi]: with a port's limits, "8080"
// is stored, while "70000" and "80a" leave the old value.
bool whole(const std::string& v, int lo, int hi, int& out) {
    int x = 0;
    auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), x);
    if (ec != std::errc{} || end != v.data() + v.size() || x < lo || x > hi) return false;
    out = x;
    return true;
}

bool real(const std::string& v, double lo, double hi, double& out) {
    double x = 0;
    auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), x);
    // Written as a negated range test because a parsed NaN fails both comparisons and must be
    // refused.
    if (ec != std::errc{} || end != v.data() + v.size() || !(x >= lo && x <= hi)) return false;
    out = x;
    return true;
}

}  // namespace

bool split_listen(const std::string& value, std::string& address, int& port) {
    const auto colon = value.rfind(':');
    if (colon == std::string::npos || colon == 0) return false;
    std::string host = value.substr(0, colon);
    if (host.front() == '[') {
        if (host.size() < 3 || host.back() != ']') return false;
        host = host.substr(1, host.size() - 2);
    } else if (host.find(':') != std::string::npos) {
        return false;  // an IPv6 address stands in brackets
    }
    int p = 0;
    if (!whole(value.substr(colon + 1), 0, 65535, p)) return false;
    address = host;
    port = p;
    return true;
}

bool set_server_setting(const std::string& key, const std::string& value, server_settings& s,
                        std::string& error) {
    bool ok = true;
    if (key == "address") {
        ok = !value.empty();
        if (ok) s.address = value;
    } else if (key == "port") {
        ok = whole(value, 0, 65535, s.port);
    } else if (key == "db") {
        ok = !value.empty();
        if (ok) s.db = value;
    } else if (key == "threads") {
        ok = whole(value, 1, 256, s.threads);
    } else if (key == "io_threads") {
        ok = whole(value, 1, 64, s.io_threads);
    } else if (key == "connections_per_address") {
        ok = whole(value, 1, 1000000, s.connections_per_address);
    } else if (key == "rate") {
        ok = real(value, 0, 1e6, s.rate);
    } else if (key == "burst") {
        ok = real(value, 1, 1e6, s.burst);
    } else if (key == "read_timeout") {
        ok = whole(value, 1, 600, s.read_timeout);
    } else if (key == "write_timeout") {
        ok = whole(value, 1, 600, s.write_timeout);
    } else if (key == "write_min_rate") {
        ok = whole(value, 0, 1 << 30, s.write_min_rate);
    } else if (key == "keep_alive_timeout") {
        ok = whole(value, 1, 600, s.keep_alive_timeout);
    } else if (key == "keep_alive_max") {
        ok = whole(value, 1, 100000, s.keep_alive_max);
    } else if (key == "payload_max") {
        ok = whole(value, 1, 1 << 20, s.payload_max);
    } else if (key == "busy_timeout_ms") {
        ok = whole(value, 0, 600000, s.busy_timeout_ms);
    } else if (key == "synchronous") {
        ok = value == "full" || value == "normal";
        if (ok) s.sync_full = value == "full";
    } else if (key == "prize_lease") {
        ok = whole(value, 1, 86400 * 30, s.prize_lease);
    } else if (key == "board_rows") {
        ok = whole(value, 1, 100, s.board_rows);
    } else if (key == "max_score") {
        ok = whole(value, 0, 1000000, s.max_score);
    } else if (key == "web") {
        s.web = value;
    } else if (key == "console_listen") {
        ok = value.empty() || split_listen(value, s.console_address, s.console_port);
        if (ok) s.console_listen = value;
    } else if (key == "console_idle") {
        ok = whole(value, 60, 7 * 86400, s.console_idle);
    } else if (key == "traffic_flush") {
        ok = whole(value, 1, 300, s.traffic_flush);
    } else if (key == "access_log") {
        ok = !value.empty();
        if (ok) s.access_log = value;
    } else if (key == "tls_cert") {
        s.tls_cert = value;
    } else if (key == "tls_key") {
        s.tls_key = value;
    } else if (key == "trusted_proxies" || key == "metrics_from") {
        std::string why;
        ok = (key == "trusted_proxies" ? s.trusted_proxies : s.metrics_from).parse(value, why);
        if (!ok) {
            error = key + ": " + why;
            return false;
        }
    } else if (key == "mycode") {
        ok = value.size() == 23;
        if (ok) s.coding.mycode = value;
    } else if (key == "save_key") {
        ok = !value.empty();
        if (ok) s.save_key = value;
    } else if (key == "code_guesses") {
        ok = whole(value, 1, 1000000, s.code_guesses);
    } else if (key == "code_guesses_total") {
        ok = whole(value, 1, 100000000, s.code_guesses_total);
    } else if (key == "coding_positions") {
        ok = parse_coding_positions(value, s.coding.positions);
    } else {
        error = "unknown setting " + key;
        return false;
    }
    // The value itself is not repeated: mycode is a secret.
    if (!ok) error = "malformed value for " + key;
    return ok;
}

bool load_server_settings(const std::string& path, server_settings& s, std::string& error) {
    std::ifstream in(path);
    if (!in) {
        error = "cannot read " + path;
        return false;
    }
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        const std::string t = trim(line);
        // The empty test comes first so that t[0] is a real character. Only whole lines count as
        // comments: "port = 80 # main" leaves "80 # main" as the value, which fails.
        if (t.empty() || t[0] == '#' || t[0] == ';' || t[0] == '[') continue;
        // The first equals sign divides the line, so a value may contain more of them.
        const auto eq = t.find('=');
        if (eq == std::string::npos) {
            error = path + ":" + std::to_string(number) + ": expected KEY = VALUE";
            return false;
        }
        if (!set_server_setting(trim(t.substr(0, eq)), trim(t.substr(eq + 1)), s, error)) {
            error = path + ":" + std::to_string(number) + ": " + error;
            return false;
        }
    }
    return true;
}

address_set loopback_addresses() {
    address_set a;
    std::string unused;
    a.parse("127.0.0.0/8, ::1", unused);
    return a;
}

http_options transport_options(const server_settings& s) {
    http_options o;
    o.io_threads = s.io_threads;
    o.workers = s.threads;
    o.read_timeout = s.read_timeout;
    o.write_timeout = s.write_timeout;
    o.write_min_rate = s.write_min_rate;
    o.keep_alive_timeout = s.keep_alive_timeout;
    o.keep_alive_max = s.keep_alive_max;
    o.payload_max = s.payload_max;
    o.path_payload_max = {{"/save.php", save_body_max}};
    o.connections_per_address = s.connections_per_address;
    o.tls_cert = s.tls_cert;
    o.tls_key = s.tls_key;
    o.trusted_proxies = s.trusted_proxies;
    o.private_paths = {"/metrics"};
    o.private_from = s.metrics_from;
    return o;
}

namespace {

// Where each password stands in a text: [begin, end) pairs, for postgresql://user:PASSWORD@host and
// password=VALUE (a query parameter, or a key=value pair, quoted or not).
std::vector<std::pair<std::size_t, std::size_t>> password_spans(const std::string& t) {
    std::vector<std::pair<std::size_t, std::size_t>> spans;
    for (auto i = t.find("://"); i != std::string::npos; i = t.find("://", i + 3)) {
        const auto from = i + 3;
        auto host_end = t.find_first_of("/?# \t\n\"'", from);
        if (host_end == std::string::npos) host_end = t.size();
        const auto at = t.rfind('@', host_end);
        if (at == std::string::npos || at < from) continue;
        const auto colon = t.find(':', from);
        if (colon != std::string::npos && colon < at) spans.emplace_back(colon + 1, at);
    }
    for (auto i = t.find("password"); i != std::string::npos; i = t.find("password", i + 8)) {
        std::size_t j = i + 8;
        while (j < t.size() && t[j] == ' ') ++j;
        if (j >= t.size() || t[j] != '=') continue;
        ++j;
        while (j < t.size() && t[j] == ' ') ++j;
        std::size_t end = j;
        if (j < t.size() && t[j] == '\'') {
            for (end = j + 1; end < t.size() && t[end] != '\''; ++end)
                if (t[end] == '\\') ++end;
            end = std::min(end + 1, t.size());
        } else {
            end = t.find_first_of(" &#\t\n\"", j);
            if (end == std::string::npos) end = t.size();
        }
        if (end > j) spans.emplace_back(j, end);
    }
    return spans;
}

std::string with_spans_masked(const std::string& t) {
    auto spans = password_spans(t);
    std::sort(spans.begin(), spans.end());
    std::string out;
    std::size_t at = 0;
    for (const auto& [b, e] : spans) {
        if (b < at) continue;
        out += t.substr(at, b - at) + "***";
        at = e;
    }
    return out + t.substr(at);
}

// The password as libpq reads it: quotes and escapes gone, %XX decoded in a URL.
std::string plain(std::string v, bool url) {
    if (v.size() >= 2 && v.front() == '\'' && v.back() == '\'') {
        std::string u;
        for (std::size_t i = 1; i + 1 < v.size(); ++i) {
            if (v[i] == '\\' && i + 2 < v.size()) ++i;
            u += v[i];
        }
        return u;
    }
    if (!url) return v;
    std::string out;
    for (std::size_t i = 0; i < v.size(); ++i) {
        if (v[i] == '%' && i + 2 < v.size() && std::isxdigit(static_cast<unsigned char>(v[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(v[i + 2]))) {
            out += static_cast<char>(std::stoi(v.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += v[i];
        }
    }
    return out;
}

void replace_all(std::string& text, const std::string& what) {
    for (auto i = text.find(what); i != std::string::npos; i = text.find(what, i + 3))
        text.replace(i, what.size(), "***");
}

}  // namespace

std::string masked_secrets(const std::string& text, const std::string& db) {
    std::string out = with_spans_masked(text);
    // The database may have quoted its own address, decoded: its passwords go wherever they stand. A
    // password of one or two characters would take every such letter with it, and protects nothing.
    const bool url = db.find("://") != std::string::npos;
    std::vector<std::string> secrets;
    for (const auto& [b, e] : password_spans(db)) {
        secrets.push_back(db.substr(b, e - b));
        secrets.push_back(plain(db.substr(b, e - b), url));
    }
    std::sort(secrets.begin(), secrets.end(), [](const auto& a, const auto& b) { return a.size() > b.size(); });
    for (const auto& p : secrets)
        if (p.size() >= 3 && p != "***") replace_all(out, p);
    return out;
}
