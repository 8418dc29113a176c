// Finds the browser build's file for a request: the path checked so that it never leaves the root, the
// precompressed sibling the client accepts, the MIME type and how long caches may keep it.
#include "server/web_files.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <vector>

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

// stat follows links, so a link to a file passes here and find must still check where it leads.
// size is written only on success.
bool regular_file(const std::string& path, unsigned long long& size) {
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    size = static_cast<unsigned long long>(st.st_size);
    return true;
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
    // The query and fragment go before decoding, so an encoded "?" stays part of the file name.
    target = target.substr(0, target.find_first_of("?#"));
    if (target.empty() || target.front() != '/') return std::nullopt;
    const auto decoded = decode_path(target.substr(1));
    if (!decoded) return std::nullopt;

    // Every part a plain name: no "..", no ".", no empty part but a trailing one.
    std::string relative;
    std::size_t start = 0;
    const std::string& d = *decoded;
    while (start < d.size()) {
        const auto slash = d.find('/', start);
        const std::string part = d.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (part.empty() || part == "." || part == "..") return std::nullopt;
        relative += part;
        if (slash == std::string::npos) break;
        relative += '/';
        start = slash + 1;
    }
    // "/" becomes "index.html" and "/docs/" becomes "docs/index.html". "/docs" without the slash
    // names a directory and finds nothing.
    if (relative.empty() || relative.back() == '/') relative += "index.html";

    const std::string full = root_ + "/" + relative;
    // Inside the root once every link is followed.
    auto inside = [this](const std::string& path) {
        std::error_code ec;
        const std::string real = fs::canonical(path, ec).string();
        // The slash after the prefix matters: with the root /srv/web, a link leading to
        // /srv/web2/x would otherwise pass.
        return !ec && real.size() > root_.size() + 1 && real.compare(0, root_.size(), root_) == 0 &&
               real[root_.size()] == '/';
    };
    web_file out;
    if (!regular_file(full, out.size) || !inside(full)) return std::nullopt;
    out.path = full;

    const auto slash = relative.rfind('/');
    const std::string name = slash == std::string::npos ? relative : relative.substr(slash + 1);
    // Taken from the requested name, not the sibling's, so a .wasm sent as .wasm.br keeps its own
    // type.
    out.content_type = mime_type(name);
    // A hashed name may be kept for 365 days without asking; any other file may be stored but must
    // be checked with the server before each use.
    out.cache_control = hashed_name(name) ? "public, max-age=31536000, immutable" : "no-cache";

    // Brotli comes first and wins whenever both are accepted, whatever their weights.
    for (const auto& [suffix, coding] : {std::pair{".br", "br"}, std::pair{".gz", "gzip"}}) {
        const std::string sibling = full + suffix;
        unsigned long long size = 0;
        if (!regular_file(sibling, size) || !inside(sibling)) continue;
        // Set even when this client gets the plain file, so that a shared cache does not give that
        // answer to clients asking for another coding. The loop therefore goes on after a choice.
        out.vary = true;
        if (out.content_encoding.empty() && accepts(accept_encoding, coding)) {
            out.path = sibling;
            // The size must follow the path, as it counts the bytes actually sent.
            out.size = size;
            out.content_encoding = coding;
        }
    }
    return out;
}
