// Small text helpers every screen uses: numbers as text, thousands grouping, the code-point encoding
// of server requests, plain English names, and the gender and month labels.
#pragma once
#include <string>

// A number as text: a whole number without a decimal point, any other with two decimals ("2.50").
std::string sc_number_text(double value);

// The number as text with "," between groups of three digits: 1234567 gives "1,234,567".
std::string sc_triple(double value);

// A numeric text grouped the same way: "12345" gives "12,345".
std::string sc_triple(const std::string& text);

// Each character's code point in decimal followed by "-": "Ali" gives "65-108-105-".
std::string sc_utf8(const std::string& text);

// True when every character is a letter a-z or A-Z, a digit, "_", ".", "-" or a space (the empty text too).
bool sc_standard(const std::string& text);

// The gender label of 0 (man) or 1 (woman), in logical order; the empty text for any other value.
std::string sc_get_gender(double gender);

// The Persian solar month label of 1 to 12, in logical order; the empty text for any other value.
std::string sc_get_month(double month);
