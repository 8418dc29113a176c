// The INI key/value file store: sections of key=value lines, read and written with a stable text form,
// and the few file operations the save file needs (exists, copy, delete, atomic replace).
#pragma once
#include <functional>
#include <string>
#include <string_view>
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
// An unquoted value reads as its raw text; a value that is not a number reads as a number's default.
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

private:
    // A line read from a file is written back byte for byte until its key is written.
    struct entry {
        std::string key;   // empty for a line kept as it was (comment, blank or not key=value)
        std::string raw;   // the value's text (spaces around it trimmed), or the whole kept line
        std::string line;  // the line as read, without its "\n"; empty once the key is written
    };
    struct section_block {
        std::string name;  // empty for lines before the first header
        std::vector<entry> entries;
        std::string header_line;  // the header as read; empty for a new section
    };
    section_block* find_section(std::string_view name);
    const section_block* find_section(std::string_view name) const;
    entry* find_entry(std::string_view section, std::string_view key);
    const entry* find_entry(std::string_view section, std::string_view key) const;
    void write_raw(std::string_view section, std::string_view key, std::string raw);

    std::string path_;
    std::vector<section_block> sections_;
};

// The text form of a number and of a text, as the store writes them.
std::string ini_number_text(double value);
std::string ini_quote(std::string_view text);

// Reads a stored value back: a quoted text is unescaped, anything else is returned as it is.
std::string ini_unquote(std::string_view raw);

// True when a file (or folder) exists at path.
bool file_exists(const std::string& path);

// The whole content of a file; false when it cannot be read.
bool file_read(const std::string& path, std::string& out);

// Replaces the file with the text in one step: a temporary file in the same folder is written, flushed to
// disk, renamed over the file and the folder flushed, so a crash leaves either the old or the new file.
bool file_write_atomic(const std::string& path, std::string_view text);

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
