// Numbers as text, thousands grouping, the request encoding, plain names and the labels.
#include <gtest/gtest.h>

#include "text/helpers.h"
#include "text/persian.h"
#include "text/utf8.h"

TEST(sc_number_text, whole_numbers_plain_others_with_two_decimals) {
    const struct {
        double value;
        const char* text;
    } rows[] = {
        {0, "0"},          {-0.0, "0"},          {7, "7"},           {-12, "-12"},
        {2.5, "2.50"},     {0.1, "0.10"},        {1234.567, "1234.57"}, {-0.001, "0.00"},
        {1e15, "1000000000000000"}, {0.05 * 3, "0.15"},
    };
    for (const auto& r : rows) EXPECT_EQ(sc_number_text(r.value), r.text) << r.value;
}

TEST(sc_triple, groups_thousands_from_the_right) {
    const struct {
        double value;
        const char* text;
    } rows[] = {
        {0, "0"}, {999, "999"}, {1000, "1,000"}, {100000, "100,000"}, {1234567, "1,234,567"},
        // Signs and fractions stay outside the groups.
        {-1234, "-1,234"}, {-999, "-999"}, {1234.5, "1,234.50"}, {999.25, "999.25"},
    };
    for (const auto& r : rows) EXPECT_EQ(sc_triple(r.value), r.text) << r.value;
    EXPECT_EQ(sc_triple("12345"), "12,345");  // leaderboard scores arrive as text
    EXPECT_EQ(sc_triple(""), "");
    EXPECT_EQ(sc_triple("123456"), "123,456");
}

TEST(sc_triple, grouped_number_survives_shaping_in_order) {
    // "12,345" before a Persian word keeps its groups left to right in Persian digits, with the added
    // space before it in the same run.
    EXPECT_EQ(utf8_to_codepoints(sc_persian(sc_triple(12345.0) + " سکه")),
              (std::u32string{0x20, 0xFEEA, 0xFB91, 0xFEB3, 0x20, 0x20, 0x06F1, 0x06F2, 0x2C, 0x06F3, 0x06F4,
                              0x06F5}));
}

TEST(sc_utf8, code_points_in_decimal_each_followed_by_a_dash) {
    EXPECT_EQ(sc_utf8("Ali"), "65-108-105-");
    EXPECT_EQ(sc_utf8("س"), "1587-");
    EXPECT_EQ(sc_utf8("a b"), "97-32-98-");
    EXPECT_EQ(sc_utf8(""), "");
    EXPECT_EQ(sc_utf8("\xF0\x9F\x98\x80"), "128512-");
    EXPECT_EQ(sc_utf8("a\xFF"), "97-65533-");
}

TEST(sc_standard, accepts_only_plain_english_names) {
    for (const char* ok : {"Ali_99", "", "a.b-c d", "ZZ 09"}) EXPECT_TRUE(sc_standard(ok)) << ok;
    for (const char* bad : {"علی", "Ali!", "O'Neil", "a\tb", "Ali\xC3\xA9", "a+b", "a/b"})
        EXPECT_FALSE(sc_standard(bad)) << bad;
    EXPECT_FALSE(sc_standard(std::string("a\0b", 3)));
    // Exactly 66 of the byte values pass.
    int allowed = 0;
    for (int c = 0; c < 256; ++c) allowed += sc_standard(std::string(1, static_cast<char>(c)));
    EXPECT_EQ(allowed, 66);
}

TEST(labels, gender_and_month_within_range_empty_outside) {
    EXPECT_EQ(sc_get_gender(0), "مرد");
    EXPECT_EQ(sc_get_gender(1), "زن");
    EXPECT_EQ(sc_get_month(1), "فروردین");
    EXPECT_EQ(sc_get_month(7), "مهر");
    EXPECT_EQ(sc_get_month(12), "اسفند");
    for (double bad : {-1.0, 2.0, 0.5}) EXPECT_EQ(sc_get_gender(bad), "") << bad;
    for (double bad : {0.0, 13.0, 1.5, -3.0}) EXPECT_EQ(sc_get_month(bad), "") << bad;
}
