// Reads kelvaro-server's settings file and single settings from the command line.
#include "server/settings.h"

#include <charconv>
#include <fstream>

namespace {

std::string trim(const std::string& s) {
    const auto a = s.find_first_not_of(" \t\r\n");
    if (a == std::string::npos) return "";
    const auto b = s.find_last_not_of(" \t\r\n");
    return s.substr(a, b - a + 1);
}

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
    if (ec != std::errc{} || end != v.data() + v.size() || !(x >= lo && x <= hi)) return false;
    out = x;
    return true;
}

}  // namespace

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
    } else if (key == "web") {
        s.web = value;
    } else if (key == "access_log") {
        ok = !value.empty();
        if (ok) s.access_log = value;
    } else if (key == "tls_cert") {
        s.tls_cert = value;
    } else if (key == "tls_key") {
        s.tls_key = value;
    } else if (key == "mycode") {
        ok = value.size() == 23;
        if (ok) s.coding.mycode = value;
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
        if (t.empty() || t[0] == '#' || t[0] == ';' || t[0] == '[') continue;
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
