// Finds the browser build's file for a request: the path checked so that it never leaves the root nor
// shows a dotfile, the precompressed sibling the client accepts, the MIME type, how long caches may keep
// it and its validators; and answers conditional and range requests for it.
#include "server/web_files.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <vector>

#include "engine/crypto.h"

namespace {

namespace fs = std::filesystem;

// Gives -1 for anything but a hex digit, which decode_path takes as a bad escape and hashed_name
// as not part of a hash.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The decoded path, or nothing when it holds a bad escape, an encoded or back slash, or a NUL.
std::optional<std::string> decode_path(std::string_view p) {
    std::string out;
    for (std::size_t i = 0; i < p.size(); ++i) {
        char c = p[i];
        if (c == '%') {
            // Both digits must be there: "%4" at the end is refused, while "%41" just fits.
            if (i + 2 >= p.size()) return std::nullopt;
            const int hi = hex_value(p[i + 1]), lo = hex_value(p[i + 2]);
            if (hi < 0 || lo < 0) return std::nullopt;
            // "%2e" gives 2 * 16 + 14 = 46, a dot, so find checks for ".." only after decoding.
            // Decoding happens once: "%252e" becomes the literal text "%2e".
            c = static_cast<char>(hi * 16 + lo);
            // An encoded slash would otherwise split one part of the path into two.
            if (c == '/') return std::nullopt;
            i += 2;
        }
        if (c == '\\' || c == '\0') return std::nullopt;
        out += c;
    }
    return out;
}

std::string lower(std::string_view s) {
    std::string out(s);
    // The cast matters: std::tolower is undefined for a negative char, which bytes above 127 can
    // be.
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

bool regular_file(const std::string& path, struct stat& st) {
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

long long modified_ns(const struct stat& st) {
    return static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
}

// The first 128 bits of the file's SHA-256 in hex, or empty when it cannot be read.
std::string digest_of(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return "";
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    bool ok = ctx && EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr) == 1;
    std::vector<unsigned char> buf(64 * 1024);
    ssize_t n;
    while (ok && (n = ::read(fd, buf.data(), buf.size())) != 0) {
        if (n < 0) {
            ok = false;
            break;
        }
        ok = EVP_DigestUpdate(ctx, buf.data(), static_cast<std::size_t>(n)) == 1;
    }
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    ok = ok && EVP_DigestFinal_ex(ctx, md, &len) == 1 && len >= 16;
    EVP_MD_CTX_free(ctx);
    ::close(fd);
    if (!ok) return "";
    return eng::hex_of(md, 16);
}

const char* const day_names[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const month_names[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// The entity tags of an If-None-Match or If-Range value, W/ dropped: "*" stands for any.
std::vector<std::string_view> entity_tags(std::string_view v) {
    std::vector<std::string_view> tags;
    std::size_t i = 0;
    while (i < v.size()) {
        while (i < v.size() && (v[i] == ' ' || v[i] == '\t' || v[i] == ',')) ++i;
        if (i >= v.size()) break;
        if (v[i] == '*') {
            tags.push_back("*");
            ++i;
            continue;
        }
        if (v.substr(i, 2) == "W/") i += 2;
        if (i >= v.size() || v[i] != '"') break;  // not an entity tag: what follows is not read
        const auto close = v.find('"', i + 1);
        if (close == std::string_view::npos) break;
        tags.push_back(v.substr(i, close - i + 1));
        i = close + 1;
    }
    return tags;
}

// A decimal count, or nothing; counts too large for 64 bits read as the largest.
std::optional<std::uint64_t> decimal(std::string_view s) {
    if (s.empty() || !std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    std::uint64_t x = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), x);
    if (ec == std::errc::result_out_of_range) return UINT64_MAX;
    return x;
}

// What a Range header asks of a file of the given size.
struct asked_range {
    enum class kind { ignored, part, unsatisfiable } what = kind::ignored;
    std::uint64_t first = 0, last = 0;  // inclusive, for a part
};

// One byte range is served; a malformed header, another unit, or several ranges get the whole file.
asked_range parse_range(std::string_view v, std::uint64_t size) {
    asked_range r;
    v = trim(v);
    if (v.size() < 6 || lower(v.substr(0, 6)) != "bytes=") return r;
    const std::string_view spec = trim(v.substr(6));
    if (spec.find(',') != std::string_view::npos) return r;
    const auto dash = spec.find('-');
    if (dash == std::string_view::npos) return r;
    const std::string_view a = trim(spec.substr(0, dash)), b = trim(spec.substr(dash + 1));
    if (a.empty()) {
        const auto n = decimal(b);
        if (!n) return r;
        if (*n == 0 || size == 0) {
            r.what = asked_range::kind::unsatisfiable;
            return r;
        }
        r.what = asked_range::kind::part;
        r.first = size - std::min(*n, size);
        r.last = size - 1;
        return r;
    }
    const auto first = decimal(a);
    const auto last = b.empty() ? std::optional<std::uint64_t>(UINT64_MAX) : decimal(b);
    if (!first || !last || *last < *first) return r;
    if (*first >= size) {
        r.what = asked_range::kind::unsatisfiable;
        return r;
    }
    r.what = asked_range::kind::part;
    r.first = *first;
    r.last = std::min(*last, size - 1);
    return r;
}

}  // namespace

web_files::web_files(const std::string& root) {
    if (root.empty()) return;
    std::error_code ec;
    // Resolves the root's own links, because find compares it with paths that are resolved too. On
    // any failure root_ stays empty and find answers nothing.
    const fs::path canonical = fs::canonical(root, ec);
    if (ec || !fs::is_directory(canonical, ec)) return;
    root_ = canonical.string();
    while (root_.size() > 1 && root_.back() == '/') root_.pop_back();
}

std::string web_files::mime_type(std::string_view name) {
    const auto dot = name.rfind('.');
    // Only the text after the last dot counts, in any case: "a.min.JS" is JavaScript. A name
    // without a dot falls through to the general binary type.
    const std::string ext = dot == std::string_view::npos ? "" : lower(name.substr(dot + 1));
    static const std::pair<const char*, const char*> types[] = {
        {"html", "text/html; charset=utf-8"},
        {"htm", "text/html; charset=utf-8"},
        {"js", "text/javascript; charset=utf-8"},
        {"mjs", "text/javascript; charset=utf-8"},
        {"wasm", "application/wasm"},
        {"data", "application/octet-stream"},
        {"json", "application/json"},
        {"map", "application/json"},
        {"webmanifest", "application/manifest+json"},
        {"png", "image/png"},
        {"jpg", "image/jpeg"},
        {"jpeg", "image/jpeg"},
        {"svg", "image/svg+xml"},
        {"ico", "image/x-icon"},
        {"ogg", "audio/ogg"},
        {"css", "text/css; charset=utf-8"},
        {"txt", "text/plain; charset=utf-8"},
        {"ttf", "font/ttf"},
        {"woff2", "font/woff2"},
    };
    for (const auto& [e, type] : types)
        if (ext == e) return type;
    return "application/octet-stream";
}

bool web_files::hashed_name(std::string_view name) {
    // Every dot-separated part but the extension may be the hash.
    std::size_t start = 0;
    while (true) {
        const auto dot = name.find('.', start);
        if (dot == std::string_view::npos) return false;  // what is left is the extension
        const std::string_view part = name.substr(start, dot - start);
        // In "kelvaro.3fa9c1d2e4.wasm" the first part fails and the ten hex digits pass. In
        // "app.12345678" the digits are the extension, so the name does not count as hashed.
        if (part.size() >= 8 &&
            std::all_of(part.begin(), part.end(), [](char c) { return hex_value(c) >= 0; }))
            return true;
        start = dot + 1;
    }
}

// An entry naming the coding outweighs "*" wherever it stands: "gzip;q=0, *" refuses gzip but
// accepts br. An empty header accepts neither.
bool web_files::accepts(std::string_view accept_encoding, std::string_view coding) {
    bool named = false, accepted = false, star = false;
    std::string_view rest = accept_encoding;
    while (!rest.empty()) {
        const auto comma = rest.find(',');
        std::string_view item = rest.substr(0, comma);
        rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
        double q = 1;
        const auto semi = item.find(';');
        if (semi != std::string_view::npos) {
            const std::string params = lower(trim(item.substr(semi + 1)));
            if (params.rfind("q=", 0) == 0) {
                try {
                    q = std::stod(params.substr(2));
                } catch (...) {
                    // An unreadable weight counts as a refusal, so the client gets the plain file.
                    q = 0;
                }
            }
            item = item.substr(0, semi);
        }
        const std::string name = lower(trim(item));
        if (name == coding || (coding == "gzip" && name == "x-gzip")) {
            named = true;
            accepted = accepted || q > 0;
        } else if (name == "*") {
            star = q > 0;
        }
    }
    return named ? accepted : star;
}

std::optional<web_file> web_files::find(std::string_view target, std::string_view accept_encoding) const {
    if (root_.empty()) return std::nullopt;
    target = target.substr(0, target.find_first_of("?#"));
    if (target.empty() || target.front() != '/') return std::nullopt;
    const auto decoded = decode_path(target.substr(1));
    if (!decoded) return std::nullopt;

    // Every part a plain name that does not start with a dot, no empty part but a trailing one.
    std::string relative;
    std::size_t start = 0;
    const std::string& d = *decoded;
    while (start < d.size()) {
        const auto slash = d.find('/', start);
        const std::string part = d.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        // Also "." and "..": nothing hidden is served, whatever it holds.
        if (part.empty() || part.front() == '.') return std::nullopt;
        relative += part;
        if (slash == std::string::npos) break;
        relative += '/';
        start = slash + 1;
    }
    if (relative.empty() || relative.back() == '/') relative += "index.html";

    const std::string full = root_ + "/" + relative;
    // A precompressed copy goes out only in place of its file, through Accept-Encoding: by its own name
    // it would come as bytes of an unknown type, or be taken for the file by a careless cache.
    for (const std::string_view suffix : {".br", ".gz"}) {
        struct stat base{};
        const std::size_t n = suffix.size();
        if (relative.size() > n && relative.compare(relative.size() - n, n, suffix) == 0 &&
            regular_file(full.substr(0, full.size() - n), base))
            return std::nullopt;
    }
    // Inside the root once every link is followed.
    auto inside = [this](const std::string& path) {
        std::error_code ec;
        const std::string real = fs::canonical(path, ec).string();
        return !ec && real.size() > root_.size() + 1 && real.compare(0, root_.size(), root_) == 0 &&
               real[root_.size()] == '/';
    };
    web_file out;
    struct stat st{};
    if (!regular_file(full, st) || !inside(full)) return std::nullopt;
    out.path = full;
    out.size = static_cast<unsigned long long>(st.st_size);
    struct stat chosen = st;

    const auto slash = relative.rfind('/');
    const std::string name = slash == std::string::npos ? relative : relative.substr(slash + 1);
    out.content_type = mime_type(name);
    out.cache_control = hashed_name(name) ? "public, max-age=31536000, immutable" : "no-cache";

    for (const auto& [suffix, coding] : {std::pair{".br", "br"}, std::pair{".gz", "gzip"}}) {
        const std::string sibling = full + suffix;
        struct stat sst{};
        if (!regular_file(sibling, sst) || !inside(sibling)) continue;
        out.vary = true;
        if (out.content_encoding.empty() && accepts(accept_encoding, coding)) {
            out.path = sibling;
            out.size = static_cast<unsigned long long>(sst.st_size);
            out.content_encoding = coding;
            chosen = sst;
        }
    }
    // Each representation its own tag: the compressed copies are other bytes than the file.
    out.modified = static_cast<long long>(chosen.st_mtim.tv_sec);
    out.etag = etag_of(out.path, static_cast<unsigned long long>(chosen.st_ino), out.size, modified_ns(chosen));
    if (out.etag.empty()) return std::nullopt;
    return out;
}

std::string web_files::etag_of(const std::string& path, unsigned long long inode, unsigned long long size,
                               long long modified) const {
    {
        std::lock_guard<std::mutex> lock(etags_mutex_);
        const auto it = etags_.find(path);
        if (it != etags_.end() && it->second.inode == inode && it->second.size == size &&
            it->second.modified_ns == modified)
            return it->second.etag;
    }
    const std::string digest = digest_of(path);
    if (digest.empty()) return "";
    std::string etag = "\"" + digest + "\"";
    std::lock_guard<std::mutex> lock(etags_mutex_);
    if (etags_.size() >= 4096) etags_.clear();  // files of builds long gone
    etags_[path] = known_etag{inode, size, modified, etag};
    return etag;
}

std::string web_files::http_date(long long unix_time) {
    const std::time_t t = static_cast<std::time_t>(unix_time);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[40];
    std::snprintf(buf, sizeof buf, "%s, %02d %s %04d %02d:%02d:%02d GMT", day_names[tm.tm_wday], tm.tm_mday,
                  month_names[tm.tm_mon], tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
    return buf;
}

std::optional<long long> web_files::parse_http_date(std::string_view d) {
    // IMF-fixdate only, as every browser sends it back: "Sun, 06 Nov 1994 08:49:37 GMT".
    d = trim(d);
    if (d.size() != 29 || d[3] != ',' || d[4] != ' ' || d[7] != ' ' || d[11] != ' ' || d[16] != ' ' ||
        d[19] != ':' || d[22] != ':' || d.substr(25) != " GMT")
        return std::nullopt;
    auto number = [&d](std::size_t at, std::size_t n) {
        const auto v = decimal(d.substr(at, n));
        return v ? static_cast<int>(*v) : -1;
    };
    std::tm tm{};
    tm.tm_mday = number(5, 2);
    tm.tm_year = number(12, 4) - 1900;
    tm.tm_hour = number(17, 2);
    tm.tm_min = number(20, 2);
    tm.tm_sec = number(23, 2);
    tm.tm_mon = -1;
    for (int m = 0; m < 12; ++m)
        if (d.substr(8, 3) == month_names[m]) tm.tm_mon = m;
    if (tm.tm_mon < 0 || tm.tm_mday < 1 || tm.tm_mday > 31 || tm.tm_year < 70 || tm.tm_hour < 0 ||
        tm.tm_hour > 23 || tm.tm_min < 0 || tm.tm_min > 59 || tm.tm_sec < 0 || tm.tm_sec > 60)
        return std::nullopt;
    return static_cast<long long>(timegm(&tm));
}

bool web_files::answer(const http_request& req, http_reply& res) const {
    // The files are read, never written: any other method on one is refused with what it takes.
    if (req.method != "GET" && req.method != "HEAD") {
        if (!find(req.target, "")) return false;
        res.status = 405;
        res.body.clear();
        res.content_type = "text/plain; charset=utf-8";
        res.headers.emplace_back("Allow", "GET, HEAD");
        return true;
    }
    // A range is of the file as it is, never of a compressed copy: the copies' bytes are not the file's,
    // and a client resuming a transfer must get the bytes it counts. If-Range that does not hold, a
    // malformed or a multiple range turn the request into a plain one.
    std::optional<web_file> file;
    asked_range range;
    if (req.method == "GET" && !req.range.empty()) {
        file = find(req.target, "");
        if (!file) return false;
        bool holds = true;
        const std::string_view if_range = trim(req.if_range);
        if (!if_range.empty()) {
            const auto tags = entity_tags(if_range);
            if (if_range.front() == '"')
                holds = tags.size() == 1 && tags[0] == file->etag;  // a strong comparison
            else
                holds = parse_http_date(if_range) == file->modified;
        }
        if (holds) range = parse_range(req.range, file->size);
        if (range.what == asked_range::kind::ignored) file.reset();
    }
    if (!file) file = find(req.target, req.accept_encoding);
    if (!file) return false;

    res.headers.emplace_back("Cache-Control", file->cache_control);
    res.headers.emplace_back("ETag", file->etag);
    res.headers.emplace_back("Last-Modified", http_date(file->modified));
    if (file->vary) res.headers.emplace_back("Vary", "Accept-Encoding");
    res.headers.emplace_back("Accept-Ranges", "bytes");
    res.content_type = file->content_type;

    // If-None-Match decides when it is there (a weak comparison); If-Modified-Since only without it.
    bool unchanged = false;
    if (!req.if_none_match.empty()) {
        for (const auto tag : entity_tags(req.if_none_match))
            unchanged = unchanged || tag == "*" || tag == file->etag;
    } else if (!req.if_modified_since.empty()) {
        const auto since = parse_http_date(req.if_modified_since);
        unchanged = since && file->modified <= *since;
    }
    if (unchanged) {
        res.status = 304;
        return true;
    }
    const std::string size = std::to_string(file->size);
    if (range.what == asked_range::kind::unsatisfiable) {
        res.status = 416;
        res.content_type = "text/plain; charset=utf-8";
        res.headers.emplace_back("Content-Range", "bytes */" + size);
        return true;
    }
    if (!file->content_encoding.empty()) res.headers.emplace_back("Content-Encoding", file->content_encoding);
    res.file = file->path;
    res.file_offset = 0;
    res.file_size = file->size;
    if (range.what == asked_range::kind::part) {
        res.status = 206;
        res.headers.emplace_back("Content-Range", "bytes " + std::to_string(range.first) + "-" +
                                                      std::to_string(range.last) + "/" + size);
        res.file_offset = range.first;
        res.file_size = range.last - range.first + 1;
    }
    return true;
}
