// The one rule that fits a caption to its box: its font's scale comes down until the text fits the box's
// width, never below the size a reader can still read on a phone.
#pragma once
#include <string>

// The smallest a caption is drawn: its font's pixel size times its scale, in logical pixels.
constexpr double caption_min_px = 12;

// The scale, at most `scale`, at which the shaped text in the font slot is no wider than `width`; never
// below the readable floor (a text that would need less is drawn at the floor, and its box must grow).
double caption_fit_scale(int slot, const std::string& shaped, double width, double scale = 1);

// The readable floor of the slot as a scale: caption_min_px over the font's pixel size.
double caption_min_scale(int slot);
