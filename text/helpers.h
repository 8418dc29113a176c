// Small text helpers every screen uses: numbers as text, thousands grouping, the code-point encoding
// of server requests, plain English names, the gender and month labels, and the two drawing calls.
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

// The font slot and alignment that sc_print draws with.
struct text_font {
    int slot = 0;
    int halign = 0;  // 0 left, 1 centre, 2 right
    int valign = 0;  // 0 top, 1 middle, 2 bottom
};

// Makes a font slot (0 to 11) and an alignment current for the texts drawn next.
void sc_font(int font, int halign, int valign);

// The font slot and alignment made current last.
text_font sc_font_current();

// Draws a shaped text anchored at (x, y) in the current font; with outline on, first four copies in
// outline_colour one pixel off diagonally. Scale applies both ways, angle in degrees counter-clockwise,
// opacity 0 to 1 for this text only.
void sc_print(double x, double y, const std::string& shaped_text, int colour, bool outline = false,
              int outline_colour = 0, double scale = 1, double angle = 0, double opacity = 1);
