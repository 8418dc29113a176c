// UTF-8 decoding of good and malformed bytes, and encoding back.
#include <gtest/gtest.h>

#include "text/utf8.h"

// Checks the two converters against each other, then each one against bad input. Both put U+FFFD
// where a value or byte sequence is not valid and carry on with the rest.
TEST(utf8, round_trips_every_length) {
    // The values sit on both sides of each change in length: 0x7F and 0x80, 0x7FF and 0x800,
    // 0xFFFF and 0x10000.
    const std::u32string cps = {0x41, 0x7F, 0x80, 0x7FF, 0x800, 0x0633, 0xFFFD, 0xFFFF, 0x10000, 0x10FFFF};
    const std::string bytes = codepoints_to_utf8(cps);
    EXPECT_EQ(bytes.size(), 25u);  // 1, 1, 2, 2, 3, 2, 3, 3, 4 and 4 bytes
    EXPECT_EQ(utf8_to_codepoints(bytes), cps);
    EXPECT_EQ(codepoints_to_utf8(U"س"), "س");
}

// When the second byte already rules the sequence out, the lead is replaced alone and the leftover
// continuation bytes count one by one, so E0 80 AF gives three.
TEST(utf8, malformed_sequences_become_replacements_without_reading_past_the_end) {
    struct row {
        const char* name;
        std::string bytes;
        std::u32string expected;
    };
    const row rows[] = {
        {"lone_continuation", "a\x80" "b", U"a\uFFFDb"},
        {"invalid_lead", "\xFF\xFE", U"\uFFFD\uFFFD"},
        {"overlong_two_byte", "\xC0\xAF", U"\uFFFD\uFFFD"},
        {"overlong_three_byte", "\xE0\x80\xAF", U"\uFFFD\uFFFD\uFFFD"},
        {"surrogate", "\xED\xA0\x80", U"\uFFFD\uFFFD\uFFFD"},
        {"above_10ffff", "\xF4\x90\x80\x80", U"\uFFFD\uFFFD\uFFFD\uFFFD"},
        // A sequence cut short counts once and decoding resumes at the byte that broke it.
        {"truncated_then_ascii", "\xE2\x82" "a", U"\uFFFDa"},
        {"truncated_at_end", "a\xF0\x9F\x98", U"a\uFFFD"},
        {"lead_at_end", "\xD8", U"\uFFFD"},
    };
    for (const auto& r : rows) EXPECT_EQ(utf8_to_codepoints(r.bytes), r.expected) << r.name;
}

TEST(utf8, encoding_refuses_surrogates_and_out_of_range_values) {
    // The literal is split because the A would otherwise be read as another hex digit of \xBD.
    EXPECT_EQ(codepoints_to_utf8(std::u32string{0xD800, 0x110000, 0x41}), "\xEF\xBF\xBD\xEF\xBF\xBD" "A");
}
