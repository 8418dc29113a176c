// The INI key/value file store: sections of key=value lines, read and written with a stable text form,
// and the few file operations the save file needs (exists, copy, delete, atomic replace).
#pragma once
#include <functional>
#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace eng {

// One INI file in memory. Keys keep their place; a new key goes at the end of its section and a new
// section at the end of the file. A value keeps the exact text it was read with until it is written,
// and every line keeps its exact bytes, so reading a file and writing it back unchanged gives the text it
// had (a missing final line break is added).
//
// Text form: "[section]" and "key=value" lines, each ending in "\n". A number is written in its shortest
// form that reads back to the same double (std::to_chars). A text is written in double quotes with \\, \",
// \n, \r, \t and \xHH (other control bytes) escaped, every other byte as it is, so any content survives.
// An unquoted value reads as its raw text; a value that is not a finite decimal number (nan, inf, one that
// overflows) reads as a number's default. A leading UTF-8 byte-order mark is no part of the first line.
//
// A line that is neither a section header, a key=value, a comment (";" or "#") nor blank is junk: kept
// in the text until drop_junk removes it. A line with a control byte other than tab is junk too.
// Look-ups go through an index, so reading or writing a file costs time in proportion to its size.
class ini_file {
public:
    ini_file() = default;

    // Opens the file at path; a missing or unreadable file gives an empty store.
    static ini_file open(const std::string& path);

    // A store over the given text, not tied to any file (close writes nothing).
    static ini_file from_text(std::string_view text);

    bool section_exists(std::string_view section) const;
    bool key_exists(std::string_view section, std::string_view key) const;

    // The value of the key as a text, or def when the key is missing.
    std::string read_string(std::string_view section, std::string_view key, std::string_view def = "") const;

    // The value of the key as a number, or def when the key is missing or does not hold a number.
    double read_real(std::string_view section, std::string_view key, double def = 0) const;

    // Sets the key to a text (quoted form) or a number (shortest exact form).
    void write_string(std::string_view section, std::string_view key, std::string_view value);
    void write_real(std::string_view section, std::string_view key, double value);

    // Removes a key, or a whole section with all its keys; nothing happens when it is missing.
    void key_delete(std::string_view section, std::string_view key);
    void section_delete(std::string_view section);

    // The complete text of the file as close would write it.
    std::string text() const;

    // Writes the file (one atomic replace) when the store was opened on a path, and returns its text.
    std::string close();

    // The keys of a section in file order (empty when the section is missing).
    std::vector<std::string> keys(std::string_view section) const;

    // Removes the junk lines; the next text has none.
    void drop_junk();

private:
    // A line read from a file is written back byte for byte until its key is written.
    struct entry {
        std::string key;   // empty for a line kept as it was (comment, blank or junk)
        std::string text;  // the line as read, without its "\n", while verbatim; else the value's text
        std::size_t value_at = 0, value_size = 0;  // the value (spaces around it trimmed) in a line as read
        bool verbatim = true;
        bool junk = false;
        std::string_view raw() const;
    };
    struct section_block {
        std::string name;  // empty for lines before the first header
        std::vector<entry> entries;
        std::string header_line;  // the header as read; empty for a new section
        std::unordered_map<std::string, std::size_t> index;  // key -> its first entry
        void reindex();
    };
    section_block* find_section(std::string_view name);
    const section_block* find_section(std::string_view name) const;
    entry* find_entry(std::string_view section, std::string_view key);
    const entry* find_entry(std::string_view section, std::string_view key) const;
    void write_raw(std::string_view section, std::string_view key, std::string raw);
    void reindex_sections();

    std::string path_;
    bool bom_ = false;
    std::vector<section_block> sections_;
    std::unordered_map<std::string, std::size_t> section_index_;  // name -> its first section
};

// The text form of a number and of a text, as the store writes them.
std::string ini_number_text(double value);
std::string ini_quote(std::string_view text);

// Reads a stored value back: a quoted text is unescaped, anything else is returned as it is.
std::string ini_unquote(std::string_view raw);

// True when a file (or folder) exists at path.
bool file_exists(const std::string& path);

// What reading a whole file found: its content, no file at all, or something there that cannot be read
// (no permission, an I/O error, a folder).
enum class file_read_result { read, missing, unreadable };
file_read_result file_read_whole(const std::string& path, std::string& out);

// The whole content of a file; false when it cannot be read.
bool file_read(const std::string& path, std::string& out);

// Replaces the file with the text in one step: a temporary file in the same folder is written, flushed to
// disk, renamed over the file and the folder flushed, so a crash leaves either the old or the new file.
// False when any step failed (a full disk, a read-only folder, a folder in the file's place); the file is
// then as it was.
bool file_write_atomic(const std::string& path, std::string_view text);

// Removes what a write of path killed midway left behind: only the temporaries file_write_atomic names
// (".NAME.kelvaro-tmp-XXXXXX" beside it), never another file.
void file_remove_temporaries(const std::string& path);

// Copies a file, replacing an earlier copy (atomically, as above); false when from cannot be read.
bool file_copy(const std::string& from, const std::string& to);

// Deletes a file; false when there was none to delete.
bool file_delete(const std::string& path);

// Called after every file written, copied or deleted above has reached the file system; a backend whose
// files live in memory until copied to lasting storage (the browser's) flushes them here. None by default.
void set_file_change_hook(std::function<void()> hook);

// Creates a folder and its parents when missing; false when it cannot be made.
bool folder_create(const std::string& path);

}  // namespace eng
