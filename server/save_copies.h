// What the server checks of a player's save copy and of the codes that carry a player to another device:
// the POST form they come in, the save's seal, and the codes' form and hash.
#pragma once
#include <cstddef>
#include <map>
#include <string>
#include <vector>

// The body limit of /save.php: a sealed save and the form around it.
constexpr int save_body_max = 64 * 1024;

// A key a form may carry, and the most bytes its decoded value may hold.
struct form_key {
    const char* name;
    std::size_t max_bytes;
};

// An application/x-www-form-urlencoded body read strictly: KEY=VALUE pieces joined by "&", "+" a space
// and %XX an escaped byte. False on an empty piece, a piece without "=", a malformed escape, a key not
// among the allowed, a key given twice, or a value over its key's bound.
bool parse_form(const std::string& body, const std::vector<form_key>& allowed,
                std::map<std::string, std::string>& out);

// Whether the text is a sealed save of ours for the user id: an INI file with the sections "global" and
// "hash" whose seal verifies under the key as the game verifies it (the HMAC-SHA1 of the text without
// section "hash"), whose user_id is the one given, and which carries no device's secret. The reason in
// why when not.
bool sealed_save_for(const std::string& text, const std::string& key, const std::string& userid, std::string& why);

// What the operator sees of a copy: the level, coins and gems it holds.
struct save_summary {
    long long level = 0, coins = 0, gems = 0;
};
save_summary summarize_save(const std::string& text);

// Valid UTF-8 with no NUL byte: what both engines keep as text.
bool storable_text(const std::string& text);

// The codes' alphabet: no 0, 1, I, L or O, which read as one another.
extern const char code_alphabet[];
constexpr std::size_t transfer_code_chars = 8;
constexpr std::size_t recovery_code_chars = 16;
constexpr long long transfer_code_seconds = 15 * 60;

// A code of count characters of the alphabet from the system's random source.
std::string random_code(std::size_t count);
// A recovery code as it is shown: its characters in groups of four joined by dashes.
std::string grouped_code(const std::string& code);
// The code as typed, upper-cased with spaces and dashes dropped; empty when any other character is
// not of the alphabet or the length is not count.
std::string normalized_code(const std::string& typed, std::size_t count);
// What the server keeps of a code: the SHA-256 of its normalized form, in hexadecimal.
std::string code_hash(const std::string& normalized);
