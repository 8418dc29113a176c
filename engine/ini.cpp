// The INI store and its file operations; the text form is the one described in ini.h.
#include "engine/ini.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

namespace eng {

namespace {

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool write_all(int fd, std::string_view text) {
    while (!text.empty()) {
        ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        text.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

std::string parent_folder(const std::string& path) {
    std::filesystem::path p(path);
    std::string parent = p.parent_path().string();
    return parent.empty() ? "." : parent;
}

}  // namespace

std::string ini_number_text(double value) {
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, value);
    return std::string(buf, r.ptr);
}

std::string ini_quote(std::string_view text) {
    static const char* hex = "0123456789abcdef";
    std::string out;
    out.reserve(text.size() + 2);
    out += '"';
    for (char ch : text) {
        unsigned char c = static_cast<unsigned char>(ch);
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '"': out += "\\\""; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20 || c == 0x7f) {
                out += "\\x";
                out += hex[c >> 4];
                out += hex[c & 15];
            } else {
                out += ch;
            }
        }
    }
    out += '"';
    return out;
}

std::string ini_unquote(std::string_view raw) {
    if (raw.size() < 2 || raw.front() != '"' || raw.back() != '"') return std::string(raw);
    std::string_view s = raw.substr(1, raw.size() - 2);
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '\\' || i + 1 == s.size()) {
            out += s[i];
            continue;
        }
        char e = s[++i];
        switch (e) {
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'x':
            if (i + 2 < s.size() && hex_digit(s[i + 1]) >= 0 && hex_digit(s[i + 2]) >= 0) {
                out += static_cast<char>(hex_digit(s[i + 1]) * 16 + hex_digit(s[i + 2]));
                i += 2;
            } else {
                out += 'x';
            }
            break;
        default: out += e; break;  // \\ and \" and anything unknown stand for the character itself
        }
    }
    return out;
}

ini_file ini_file::open(const std::string& path) {
    std::string text;
    file_read(path, text);
    ini_file f = from_text(text);
    f.path_ = path;
    return f;
}

ini_file ini_file::from_text(std::string_view text) {
    ini_file f;
    f.sections_.push_back(section_block{});
    while (!text.empty()) {
        std::size_t nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
        std::string_view t = trim(line);
        if (t.size() >= 2 && t.front() == '[' && t.back() == ']') {
            f.sections_.push_back(section_block{std::string(trim(t.substr(1, t.size() - 2))), {}, std::string(line)});
            continue;
        }
        std::size_t eq = t.find('=');
        bool comment = !t.empty() && (t.front() == ';' || t.front() == '#');
        std::string_view key = eq == std::string_view::npos ? std::string_view() : trim(t.substr(0, eq));
        if (comment || key.empty()) {
            f.sections_.back().entries.push_back(entry{"", std::string(line), std::string(line)});
            continue;
        }
        f.sections_.back().entries.push_back(
            entry{std::string(key), std::string(trim(t.substr(eq + 1))), std::string(line)});
    }
    return f;
}

ini_file::section_block* ini_file::find_section(std::string_view name) {
    for (auto& s : sections_)
        if (s.name == name && (!name.empty())) return &s;
    return nullptr;
}

const ini_file::section_block* ini_file::find_section(std::string_view name) const {
    return const_cast<ini_file*>(this)->find_section(name);
}

ini_file::entry* ini_file::find_entry(std::string_view section, std::string_view key) {
    section_block* s = find_section(section);
    if (!s || key.empty()) return nullptr;
    for (auto& e : s->entries)
        if (e.key == key) return &e;
    return nullptr;
}

const ini_file::entry* ini_file::find_entry(std::string_view section, std::string_view key) const {
    return const_cast<ini_file*>(this)->find_entry(section, key);
}

bool ini_file::section_exists(std::string_view section) const { return find_section(section) != nullptr; }

bool ini_file::key_exists(std::string_view section, std::string_view key) const {
    return find_entry(section, key) != nullptr;
}

std::string ini_file::read_string(std::string_view section, std::string_view key, std::string_view def) const {
    const entry* e = find_entry(section, key);
    return e ? ini_unquote(e->raw) : std::string(def);
}

double ini_file::read_real(std::string_view section, std::string_view key, double def) const {
    const entry* e = find_entry(section, key);
    if (!e) return def;
    std::string s = ini_unquote(e->raw);
    double v = 0;
    auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    if (r.ec != std::errc() || r.ptr != s.data() + s.size() || s.empty()) return def;
    return v;
}

void ini_file::write_raw(std::string_view section, std::string_view key, std::string raw) {
    if (section.empty() || key.empty()) return;
    if (entry* e = find_entry(section, key)) {
        if (e->raw != raw) e->line.clear();
        e->raw = std::move(raw);
        return;
    }
    section_block* s = find_section(section);
    if (!s) {
        sections_.push_back(section_block{std::string(section), {}, ""});
        s = &sections_.back();
    }
    s->entries.push_back(entry{std::string(key), std::move(raw), ""});
}

void ini_file::write_string(std::string_view section, std::string_view key, std::string_view value) {
    write_raw(section, key, ini_quote(value));
}

void ini_file::write_real(std::string_view section, std::string_view key, double value) {
    write_raw(section, key, ini_number_text(value));
}

void ini_file::key_delete(std::string_view section, std::string_view key) {
    section_block* s = find_section(section);
    if (!s) return;
    std::erase_if(s->entries, [&](const entry& e) { return !e.key.empty() && e.key == key; });
}

void ini_file::section_delete(std::string_view section) {
    if (section.empty()) return;
    std::erase_if(sections_, [&](const section_block& s) { return s.name == section; });
}

std::vector<std::string> ini_file::keys(std::string_view section) const {
    std::vector<std::string> out;
    if (const section_block* s = find_section(section))
        for (const auto& e : s->entries)
            if (!e.key.empty()) out.push_back(e.key);
    return out;
}

std::string ini_file::text() const {
    std::string out;
    for (const auto& s : sections_) {
        if (!s.header_line.empty()) {
            out += s.header_line;
            out += '\n';
        } else if (!s.name.empty()) {
            out += '[';
            out += s.name;
            out += "]\n";
        }
        for (const auto& e : s.entries) {
            if (!e.line.empty() || e.key.empty()) {
                out += e.key.empty() ? e.raw : e.line;
            } else {
                out += e.key;
                out += '=';
                out += e.raw;
            }
            out += '\n';
        }
    }
    return out;
}

std::string ini_file::close() {
    std::string t = text();
    if (!path_.empty()) file_write_atomic(path_, t);
    return t;
}

bool file_exists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

bool file_read(const std::string& path, std::string& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream ss;
    ss << in.rdbuf();
    out = ss.str();
    return !in.bad();
}

namespace {
std::function<void()>& change_hook() {
    static std::function<void()> hook;
    return hook;
}
void files_changed() {
    if (change_hook()) change_hook()();
}
}  // namespace

void set_file_change_hook(std::function<void()> hook) { change_hook() = std::move(hook); }

bool file_write_atomic(const std::string& path, std::string_view text) {
    std::string tmp = path + ".XXXXXX";
    int fd = ::mkstemp(tmp.data());
    if (fd < 0) return false;
    bool ok = write_all(fd, text) && ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    if (ok) ok = ::rename(tmp.c_str(), path.c_str()) == 0;
    if (!ok) {
        ::unlink(tmp.c_str());
        return false;
    }
    // The rename is durable only once the folder itself is on disk.
    int dir = ::open(parent_folder(path).c_str(), O_RDONLY | O_DIRECTORY);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    files_changed();
    return true;
}

bool file_copy(const std::string& from, const std::string& to) {
    std::string text;
    if (!file_read(from, text)) return false;
    return file_write_atomic(to, text);
}

bool file_delete(const std::string& path) {
    if (::unlink(path.c_str()) != 0) return false;
    files_changed();
    return true;
}

bool folder_create(const std::string& path) {
    std::error_code ec;
    std::filesystem::create_directories(path, ec);
    return std::filesystem::is_directory(path, ec);
}

}  // namespace eng
