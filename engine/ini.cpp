// The INI store and its file operations; the text form is the one described in ini.h.
#include "engine/ini.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>

namespace eng {

namespace {

// Carriage returns are stripped at the end but not at the start, so a file with CRLF line ends
// parses like one with plain LF. The result is a view into the caller's text, which from_text
// relies on to work out where a value sits in its line.
std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

// Gives 0 to 15 for a hex digit in either case and -1 for any other character; ini_unquote uses
// the -1 to tell a real \xHH escape from a stray \x.
int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool write_all(int fd, std::string_view text) {
    while (!text.empty()) {
        // A write may take just part of the text, so the loop drops what was accepted and goes on
        // with the rest. An interrupted call (EINTR) wrote nothing and is repeated.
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
    // A bare name such as "save.ini" has no parent part; "." lets the callers open or list the
    // working folder.
    return parent.empty() ? "." : parent;
}

// The temporaries of a write of FOLDER/NAME are FOLDER/.NAME.kelvaro-tmp- and six more characters: hidden,
// and of a shape no player gives a file.
std::string temporary_prefix(const std::string& path) {
    std::filesystem::path p(path);
    std::string folder = p.parent_path().string();
    // "saves/game.ini" gives "saves/.game.ini.kelvaro-tmp-" and "game.ini" gives
    // ".game.ini.kelvaro-tmp-". Writing and cleaning up both take the name from here, so a change
    // of shape reaches both.
    return (folder.empty() ? std::string() : folder + "/") + "." + p.filename().string() + ".kelvaro-tmp-";
}

// True when the text holds a control byte other than tab (a raw line end, NUL, DEL, ...).
bool has_control(std::string_view s) {
    return std::any_of(s.begin(), s.end(), [](char ch) {
        // Where char is signed, UTF-8 bytes from 0x80 up would be negative and count as below
        // 0x20; the cast keeps them out of the control range.
        unsigned char c = static_cast<unsigned char>(ch);
        return (c < 0x20 && c != '\t') || c == 0x7f;
    });
}

}  // namespace

std::string ini_number_text(double value) {
    // The longest shortest-form double, such as -1.7976931348623157e+308, takes 24 characters, so
    // 64 always suffice and the error code needs no check. The form may use an exponent: 100000
    // becomes 1e+05, which read_real takes back.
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
            // The byte 0x1b becomes \x1b: the high half 1 picks '1' and the low half 11 picks 'b'.
            // Without the escape, from_text would take the written line for junk because of its
            // control byte.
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
    // The size check matters for a lone quote mark, whose first and last character are the same
    // byte; it comes back unchanged.
    if (raw.size() < 2 || raw.front() != '"' || raw.back() != '"') return std::string(raw);
    std::string_view s = raw.substr(1, raw.size() - 2);
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        // A backslash at the very end has nothing to escape and is kept as it is; the test also
        // keeps s[++i] inside the text.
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
            // Both digits must lie inside the quotes. \x41 gives 4 * 16 + 1 = 65, the letter A,
            // while \x4 followed by the end gives the plain text x4.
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
    // The result can be ignored because a failed read leaves text empty. The path is still
    // remembered below, so close can create a file that was missing.
    file_read(path, text);
    ini_file f = from_text(text);
    f.path_ = path;
    return f;
}

std::string_view ini_file::entry::raw() const {
    if (!verbatim) return text;
    // For the line "speed = 12" value_at is 8 and value_size is 2, giving "12". The view points
    // into text and is void once text is changed.
    return key.empty() ? std::string_view(text) : std::string_view(text).substr(value_at, value_size);
}

void ini_file::section_block::reindex() {
    index.clear();
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (!entries[i].key.empty()) index.emplace(entries[i].key, i);
}

// Needed after blocks are erased, because the index holds positions in sections_ and those shift.
// Nameless blocks stay out of it.
void ini_file::reindex_sections() {
    section_index_.clear();
    for (std::size_t i = 0; i < sections_.size(); ++i)
        if (!sections_[i].name.empty()) section_index_.emplace(sections_[i].name, i);
}

ini_file ini_file::from_text(std::string_view text) {
    ini_file f;
    constexpr std::string_view bom = "\xEF\xBB\xBF";
    if (text.substr(0, bom.size()) == bom) {
        f.bom_ = true;
        text.remove_prefix(bom.size());
    }
    // The nameless first block takes the lines before any header, and it makes sections_.back()
    // valid from the first line on.
    f.sections_.push_back(section_block{});
    while (!text.empty()) {
        std::size_t nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        // Text after the last line break is parsed as a line of its own, but a break at the very
        // end leaves nothing, so "a=1\n" gives one entry and no extra blank one.
        text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
        std::string_view t = trim(line);
        section_block& s = f.sections_.back();
        // No line the store writes holds a control byte but tab: such a line is junk, whatever it starts with.
        const bool control = has_control(t);
        // Blank lines and comments go in without a key and with the untrimmed line, so text() can
        // repeat their exact bytes.
        if (t.empty() || (!control && (t.front() == ';' || t.front() == '#'))) {
            s.entries.push_back(entry{"", std::string(line)});
            continue;
        }
        if (t.size() >= 2 && t.front() == '[' && t.back() == ']' && !control) {
            std::string name(trim(t.substr(1, t.size() - 2)));
            // Runs before the push_back, when sections_.size() is still the position the new block
            // will get. With a repeated header the first block keeps the name, and look-ups do not
            // see the keys of the later one.
            if (!name.empty()) f.section_index_.emplace(name, f.sections_.size());
            f.sections_.push_back(section_block{std::move(name), {}, std::string(line), {}});
            continue;
        }
        // The first '=' splits the line, so "url=a=b" has the key url and the value a=b.
        std::size_t eq = t.find('=');
        std::string_view key = eq == std::string_view::npos ? std::string_view() : trim(t.substr(0, eq));
        if (key.empty() || control) {
            entry junk{"", std::string(line)};
            junk.junk = true;
            s.entries.push_back(std::move(junk));
            continue;
        }
        std::string_view value = trim(t.substr(eq + 1));
        entry e{std::string(key), std::string(line)};
        // value is a view into line, so the pointer difference is its offset there. An empty value
        // is stored as offset 0 and size 0, which raw() reads as empty text.
        e.value_at = value.empty() ? 0 : static_cast<std::size_t>(value.data() - line.data());
        e.value_size = value.size();
        s.index.emplace(e.key, s.entries.size());
        s.entries.push_back(std::move(e));
    }
    return f;
}

ini_file::section_block* ini_file::find_section(std::string_view name) {
    if (name.empty()) return nullptr;
    auto it = section_index_.find(std::string(name));
    // The pointer leads into sections_ and holds just until a block is added or erased.
    return it == section_index_.end() ? nullptr : &sections_[it->second];
}

const ini_file::section_block* ini_file::find_section(std::string_view name) const {
    return const_cast<ini_file*>(this)->find_section(name);
}

ini_file::entry* ini_file::find_entry(std::string_view section, std::string_view key) {
    section_block* s = find_section(section);
    if (!s || key.empty()) return nullptr;
    auto it = s->index.find(std::string(key));
    return it == s->index.end() ? nullptr : &s->entries[it->second];
}

const ini_file::entry* ini_file::find_entry(std::string_view section, std::string_view key) const {
    // The cast lets both versions share one look-up; the non-const version changes nothing itself.
    return const_cast<ini_file*>(this)->find_entry(section, key);
}

bool ini_file::section_exists(std::string_view section) const { return find_section(section) != nullptr; }

bool ini_file::key_exists(std::string_view section, std::string_view key) const {
    return find_entry(section, key) != nullptr;
}

std::string ini_file::read_string(std::string_view section, std::string_view key, std::string_view def) const {
    const entry* e = find_entry(section, key);
    return e ? ini_unquote(e->raw()) : std::string(def);
}

double ini_file::read_real(std::string_view section, std::string_view key, double def) const {
    const entry* e = find_entry(section, key);
    if (!e) return def;
    // Unquoting first means a number stored in quotes, "2.5", reads as 2.5 too.
    std::string s = ini_unquote(e->raw());
    double v = 0;
    auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    // from_chars also takes "nan", "inf" and "infinity"; none of them is a number of the game.
    if (r.ec != std::errc() || r.ptr != s.data() + s.size() || s.empty() || !std::isfinite(v)) return def;
    return v;
}

void ini_file::write_raw(std::string_view section, std::string_view key, std::string raw) {
    if (section.empty() || key.empty()) return;
    if (entry* e = find_entry(section, key)) {
        // Writing the value already there leaves the line untouched: "a = 5" keeps its spaces when
        // 5 is written, but becomes "a=6" when 6 is. The comparison is on stored text, so an
        // unquoted word written again as a string does turn into its quoted form.
        if (e->raw() != raw) {
            e->text = std::move(raw);
            e->verbatim = false;
        }
        return;
    }
    section_block* s = find_section(section);
    if (!s) {
        // The position must be taken before the push_back, while size() still names the slot the
        // new block will fill.
        section_index_.emplace(std::string(section), sections_.size());
        sections_.push_back(section_block{std::string(section), {}, "", {}});
        s = &sections_.back();
    }
    entry e{std::string(key), std::move(raw)};
    e.verbatim = false;
    s->index.emplace(e.key, s->entries.size());
    s->entries.push_back(std::move(e));
}

void ini_file::write_string(std::string_view section, std::string_view key, std::string_view value) {
    write_raw(section, key, ini_quote(value));
}

void ini_file::write_real(std::string_view section, std::string_view key, double value) {
    write_raw(section, key, ini_number_text(value));
}

void ini_file::key_delete(std::string_view section, std::string_view key) {
    section_block* s = find_section(section);
    if (!s || !s->index.contains(std::string(key))) return;
    // Repeated entries of the key in this block go as well; otherwise reindex would bring the next
    // duplicate up as the key's value.
    std::erase_if(s->entries, [&](const entry& e) { return !e.key.empty() && e.key == key; });
    s->reindex();
}

void ini_file::section_delete(std::string_view section) {
    if (!find_section(section)) return;
    // Every block with this name goes, along with its comments, so a repeated header further down
    // cannot take the deleted section's place.
    std::erase_if(sections_, [&](const section_block& s) { return s.name == section; });
    reindex_sections();
}

void ini_file::drop_junk() {
    for (auto& s : sections_) {
        if (std::none_of(s.entries.begin(), s.entries.end(), [](const entry& e) { return e.junk; })) continue;
        std::erase_if(s.entries, [](const entry& e) { return e.junk; });
        // Erasing shifts the later entries: with junk, a, b the index has a at 1, and afterwards a
        // sits at 0.
        s.reindex();
    }
}

std::vector<std::string> ini_file::keys(std::string_view section) const {
    std::vector<std::string> out;
    if (const section_block* s = find_section(section))
        for (const auto& e : s->entries)
            if (!e.key.empty()) out.push_back(e.key);
    return out;
}

std::string ini_file::text() const {
    std::size_t size = bom_ ? 3 : 0;
    for (const auto& s : sections_) {
        // The 3 covers the brackets and line break of a new header, and the 2 below covers '=' and
        // the line break. Lines as read are counted too high, which does no harm to a reserve.
        size += s.header_line.size() + s.name.size() + 3;
        for (const auto& e : s.entries) size += e.key.size() + e.text.size() + 2;
    }
    std::string out;
    out.reserve(size);
    if (bom_) out += "\xEF\xBB\xBF";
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
            // For a line as read, text already holds the key and '='; for a written entry it holds
            // just the value, so both are put in front.
            if (!e.verbatim) {
                out += e.key;
                out += '=';
            }
            out += e.text;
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
    // stat follows symbolic links, so a link whose target is gone counts as not existing.
    return ::stat(path.c_str(), &st) == 0;
}

file_read_result file_read_whole(const std::string& path, std::string& out) {
    out.clear();
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT ? file_read_result::missing : file_read_result::unreadable;
    struct stat st;
    // Opening a folder for reading can succeed, so it has to be ruled out here.
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        ::close(fd);
        return file_read_result::unreadable;
    }
    // The size is just a hint for the buffer; the loop reads until read returns 0, so a file that
    // grew or reports size 0 still comes in whole.
    if (st.st_size > 0) out.reserve(static_cast<std::size_t>(st.st_size));
    char buf[1 << 16];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ::close(fd);
            // Drops the part already read, so a caller never gets half a file.
            out.clear();
            return file_read_result::unreadable;
        }
        if (n == 0) break;
        out.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return file_read_result::read;
}

namespace {
std::function<void()>& change_hook() {
    // Created on first use, so the hook can be set even during static initialisation in another
    // source file.
    static std::function<void()> hook;
    return hook;
}
void files_changed() {
    if (change_hook()) change_hook()();
}
// Whether the file's bytes are on the disk. In the browser the save folder reaches IndexedDB through the
// file change hook, one copy at a time; emscripten's own fsync would copy the whole folder there too and
// put the wasm stack to sleep until it has, inside whichever frame or page event wrote the file, and a
// second sleep begun before the first ends corrupts the stack.
bool flush_to_disk(int fd) {
#ifdef __EMSCRIPTEN__
    (void)fd;
    // Reporting success lets file_write_atomic go on to the rename and then the hook.
    return true;
#else
    return ::fsync(fd) == 0;
#endif
}
}  // namespace

void set_file_change_hook(std::function<void()> hook) { change_hook() = std::move(hook); }
bool file_read(const std::string& path, std::string& out) { return file_read_whole(path, out) == file_read_result::read; }

bool file_write_atomic(const std::string& path, std::string_view text) {
    std::string tmp = temporary_prefix(path) + "XXXXXX";
    // mkstemp replaces the X's inside tmp itself, so the rename and unlink below use the real
    // name. The file is in the target's folder because a rename cannot cross file systems.
    int fd = ::mkstemp(tmp.data());
    if (fd < 0) return false;
    bool ok = write_all(fd, text) && flush_to_disk(fd);
    // close stands first so that it runs even after a failed write; its own error also fails the
    // whole write, before the old file is touched.
    ok = (::close(fd) == 0) && ok;
    if (ok) ok = ::rename(tmp.c_str(), path.c_str()) == 0;
    if (!ok) {
        ::unlink(tmp.c_str());
        return false;
    }
    // The rename is durable only once the folder itself is on disk.
    int dir = ::open(parent_folder(path).c_str(), O_RDONLY | O_DIRECTORY);
    if (dir >= 0) {
        flush_to_disk(dir);
        ::close(dir);
    }
    // Called after the rename, so the hook finds the new content under its final name.
    files_changed();
    return true;
}

void file_remove_temporaries(const std::string& path) {
    // The folder listing is compared by bare names, so the folder part is taken off the prefix.
    const std::string prefix = std::filesystem::path(temporary_prefix(path)).filename().string();
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(parent_folder(path), ec)) {
        const std::string name = e.path().filename().string();
        // mkstemp fills the six places with letters and digits.
        if (name.size() != prefix.size() + 6 || name.compare(0, prefix.size(), prefix) != 0) continue;
        if (!std::all_of(name.begin() + static_cast<std::ptrdiff_t>(prefix.size()), name.end(),
                         [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }))
            continue;
        // A separate error code per file: one that cannot be removed does not stop the others.
        std::error_code gone;
        std::filesystem::remove(e.path(), gone);
    }
}

bool file_copy(const std::string& from, const std::string& to) {
    std::string text;
    // The source is read completely before the target is touched, so a failed read leaves an
    // earlier copy as it was.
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
    // create_directories also returns false when the folder already exists, so the outcome is
    // judged by whether a folder is there now. A plain file at path gives false.
    return std::filesystem::is_directory(path, ec);
}

}  // namespace eng
