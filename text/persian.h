// Persian shaping: turns logical-order text into visual-order text with letter forms, for a
// left-to-right text drawer that neither reorders nor joins.
#pragma once
#include <string>
#include <vector>

// The shaped text of a logical-order UTF-8 text, to be drawn from left to right: letters in the forms
// their neighbours call for, reversed with every run of other characters kept in its own order,
// ASCII digits as Persian digits, one space added at each end, "#" and CR LF removed.
std::string sc_persian(const std::string& text);

// The same shaping on code points.
std::u32string sc_persian_u32(const std::u32string& text);

// The joining class of a letter from its previous and next neighbour, each already "." where neutral:
// 0 isolated, 1 final, 2 initial, 3 medial.
int sc_vaz(char32_t previous, char32_t next);

// Every code point that shaping itself puts into a text, ascending: the letter forms, the Persian digits
// and the space. Every other character of the output is a character of the input, unchanged.
const std::vector<char32_t>& sc_persian_output_codepoints();

// The code points of sc_persian(text) as "U+XXXX" separated by single spaces (upper-case hex, at least
// four digits); what the headless driver's shape command prints.
std::string shape_codepoints(const std::string& text);
