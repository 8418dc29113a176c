// UTF-8 text to Unicode code points and back; the game stores UTF-8 and works on code points.
#pragma once
#include <string>

// The code points of a UTF-8 text; every malformed sequence becomes one U+FFFD.
std::u32string utf8_to_codepoints(const std::string& text);

// The UTF-8 text of code points; a surrogate or a value above U+10FFFF is written as U+FFFD.
std::string codepoints_to_utf8(const std::u32string& codepoints);

// Appends the UTF-8 bytes of one code point to out (U+FFFD for a surrogate or a value above U+10FFFF).
void utf8_append(std::string& out, char32_t codepoint);
