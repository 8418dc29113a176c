// Persian shaping: a table of texts in and code points out, leftmost first, and the properties that
// hold for every text.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

#include "text/persian.h"
#include "text/utf8.h"

namespace {

struct shape_case {
    const char* name;
    std::string text;
    std::u32string expected;
};

std::string hex(const std::u32string& s) {
    std::string out;
    char buf[16];
    for (char32_t c : s) {
        std::snprintf(buf, sizeof buf, "%04X ", static_cast<unsigned>(c));
        out += buf;
    }
    return out;
}

const std::vector<shape_case>& cases() {
    static const std::vector<shape_case> table = {
        // The caption of OK buttons: the alef does not connect forward, so the sheen starts a new join.
        {"ok_caption", "باشه", {0x20, 0xFEEA, 0xFEB7, 0xFE8E, 0xFE91, 0x20}},
        // The digits and the added space form one run; the space before the number is a Persian space.
        {"level_number", "سطح 12", {0x06F1, 0x06F2, 0x20, 0x20, 0xFEA2, 0xFEC4, 0xFEB3, 0x20}},
        // The kasra after the colon makes the following space Persian: colon stays with the word.
        {"colon_with_kasra", "قیمت:ِ 100 الماس",
         {0x20, 0xFEB1, 0xFE8E, 0xFEE4, 0xFEDF, 0xFE8D, 0x20, 0x06F1, 0x06F0, 0x06F0, 0x20, 0x3A, 0x0650,
          0xFE96, 0xFEE4, 0xFBFF, 0xFED7, 0x20}},
        // Without the kasra colon, space and number are one run.
        {"colon_plain", "قیمت: 100 الماس",
         {0x20, 0xFEB1, 0xFE8E, 0xFEE4, 0xFEDF, 0xFE8D, 0x20, 0x3A, 0x20, 0x06F1, 0x06F0, 0x06F0, 0xFE96,
          0xFEE4, 0xFBFF, 0xFED7, 0x20}},
        {"latin_word_left", "ok بله", {0x20, 0xFEEA, 0xFEE0, 0xFE91, 0x20, 0x20, 0x6F, 0x6B}},
        {"no_lam_alef_ligature", "لا", {0x20, 0xFE8E, 0xFEDF, 0x20}},
        {"alef_madda_fixed", "آب", {0x20, 0xFE8F, 0xFE81, 0x20}},
        {"damma_between_letters", "پُر", {0x20, 0xFEAE, 0x064F, 0xFB58, 0x20}},
        {"empty", "", {0x20, 0x20}},
        // A Persian digit is a connecting neighbour and makes the spaces beside it Persian spaces.
        {"persian_digit_connects", "ب۱", {0x20, 0x06F1, 0xFE91, 0x20}},
        {"ascii_digit_does_not", "ب1", {0x06F1, 0x20, 0xFE8F, 0x20}},
        // The Arabic question mark is neutral as a neighbour and passes through with the Latin run.
        {"question_mark_neutral", "بله؟", {0x061F, 0x20, 0xFEEA, 0xFEE0, 0xFE91, 0x20}},
        {"question_mark_in_latin_run", "1 ؟", {0x20, 0x06F1, 0x20, 0x061F, 0x20}},
        // The Arabic comma stops joining on both sides but is not neutral: a space beside it is Persian.
        {"comma_stops_joining", "ب،ب", {0x20, 0xFE8F, 0x060C, 0xFE8F, 0x20}},
        {"comma_not_neutral", "1 ،", {0x20, 0x060C, 0x20, 0x20, 0x06F1}},
        // "#" and CR LF go before shaping, so the letters around them join; a lone LF stays.
        {"hash_removed", "ب#ب", {0x20, 0xFE90, 0xFE91, 0x20}},
        {"crlf_removed", "ب\r\nب", {0x20, 0xFE90, 0xFE91, 0x20}},
        {"lone_lf_kept", "a\nb", {0x20, 0x61, 0x0A, 0x62, 0x20}},
        // Spaces between Latin words are ordinary characters of the run, which keeps its order.
        {"latin_run_inside", "سلام Ali Reza خوبی",
         {0x20, 0xFBFD, 0xFE91, 0xFEEE, 0xFEA7, 0x20, 0x41, 0x6C, 0x69, 0x20, 0x52, 0x65, 0x7A, 0x61, 0x20,
          0xFEE1, 0xFE8E, 0xFEE0, 0xFEB3, 0x20}},
        // Keheh takes its own forms, never the Arabic kaf's.
        {"keheh_isolated", "ک", {0x20, 0xFB8E, 0x20}},
        {"keheh_joined", "کک", {0x20, 0xFB8F, 0xFB90, 0x20}},
        {"keheh_medial", "ککک", {0x20, 0xFB8F, 0xFB91, 0xFB90, 0x20}},
        {"one_ends_in_keheh", "یک", {0x20, 0xFB8F, 0xFBFE, 0x20}},
        {"medial", "ببب", {0x20, 0xFE90, 0xFE92, 0xFE91, 0x20}},
        // A right-joining letter never connects to the letter after it.
        {"right_joiner_then_letter", "دب", {0x20, 0xFE8F, 0xFEA9, 0x20}},
        {"letter_then_right_joiner", "بد", {0x20, 0xFEAA, 0xFE91, 0x20}},
        {"hamza_fixed", "بءب", {0x20, 0xFE8F, 0xFE80, 0xFE91, 0x20}},
        // An Arabic letter missing from the table passes through but still draws its neighbour to it.
        {"arabic_yeh_connects", "بي", {0x20, 0x064A, 0xFE91, 0x20}},
        // Neutral means below 255: U+00FE is neutral, U+00FF already connects.
        {"latin1_254_neutral", "ب\u00FE", {0x00FE, 0x20, 0xFE8F, 0x20}},
        {"code_point_255_connects", "ب\u00FF", {0x20, 0x00FF, 0xFE91, 0x20}},
        // The non-joiner stops joining on both sides as a space would, and passes through itself; the
        // joiner connects like any other character.
        {"non_joiner_between_words", "کم\u200Cکم", {0x20, 0xFEE2, 0xFB90, 0x200C, 0xFEE2, 0xFB90, 0x20}},
        {"non_joiner_before_noon", "نیک\u200Cنام", {0x20, 0xFEE1, 0xFE8E, 0xFEE7, 0x200C, 0xFB8F, 0xFBFF, 0xFEE7, 0x20}},
        {"non_joiner_at_the_end", "ب\u200C", {0x200C, 0x20, 0xFE8F, 0x20}},
        {"joiner_connects", "ب\u200D", {0x20, 0x200D, 0xFE91, 0x20}},
        // A malformed byte becomes U+FFFD, which passes through as a connecting character.
        {"malformed_byte", "\xD8", {0x20, 0xFFFD, 0x20}},
    };
    return table;
}

}  // namespace

TEST(sc_persian, shapes_each_case_code_point_for_code_point) {
    for (const auto& c : cases()) {
        const std::u32string got = utf8_to_codepoints(sc_persian(c.text));
        EXPECT_EQ(hex(got), hex(c.expected)) << c.name;
    }
}

TEST(sc_vaz, joining_classes_from_neighbours) {
    EXPECT_EQ(sc_vaz(U'.', U'.'), 0);
    EXPECT_EQ(sc_vaz(U'ب', U'.'), 1);
    EXPECT_EQ(sc_vaz(U'.', U'ب'), 2);
    EXPECT_EQ(sc_vaz(U'ب', U'ب'), 3);
    EXPECT_EQ(sc_vaz(U' ', U' '), 0);
    EXPECT_EQ(sc_vaz(U'،', U'،'), 0);
    // After a right-joining letter or a fixed one nothing joins backward; before them it joins forward.
    for (char32_t c : std::u32string(U"ادذرزژوؤآء")) {
        EXPECT_EQ(sc_vaz(c, U'.'), 0) << static_cast<unsigned>(c);
        EXPECT_EQ(sc_vaz(U'.', c), 2) << static_cast<unsigned>(c);
    }
}

TEST(sc_persian, every_output_is_a_known_form_or_an_input_character) {
    const std::vector<std::string> texts = {
        "میخوای انرژیت رو با 50 الماس پُر کنی؟", "برداشت 500،000 طلا از انبار معدن", "نسخه 0.1..6",
        "شناسه کاربری:ِ 12345", "عدم اتصال به سرور. لطفا دوباره امتحان کنید", "ثبت نام شما با موفقیت انجام شد",
        "اگه بازی رو دوست داری لطفا براش نظر بذار", "ژ ؤ ئ ث ض ظ غ چ گ ص", "abc #1\r\n2", "\xF0\x9F\x98\x80 ب",
    };
    const auto& known = sc_persian_output_codepoints();
    ASSERT_TRUE(std::is_sorted(known.begin(), known.end()));
    // 26 letters with four forms, 8 with two, 2 with one, the ten Persian digits and the space.
    EXPECT_EQ(known.size(), 26u * 4 + 8 * 2 + 2 + 10 + 1);
    for (const auto& text : texts) {
        const std::u32string in = utf8_to_codepoints(text);
        const std::u32string out = utf8_to_codepoints(sc_persian(text));
        std::u32string kept;
        for (std::size_t i = 0; i < in.size(); ++i) {
            if (in[i] == U'#') continue;
            if (in[i] == U'\r' && i + 1 < in.size() && in[i + 1] == U'\n') {
                ++i;
                continue;
            }
            kept.push_back(in[i]);
        }
        // Every character of the padded text yields one character.
        EXPECT_EQ(out.size(), kept.size() + 2) << text;
        const std::set<char32_t> input(kept.begin(), kept.end());
        for (char32_t c : out) {
            const bool made = std::binary_search(known.begin(), known.end(), c);
            const bool passed = input.count(c) > 0 && !(c >= U'0' && c <= U'9');
            EXPECT_TRUE(made || passed) << text << " gave U+" << std::hex << static_cast<unsigned>(c);
        }
    }
}

TEST(shape_codepoints, formats_upper_case_hex_at_least_four_digits) {
    EXPECT_EQ(shape_codepoints("آب"), "U+0020 U+FE8F U+FE81 U+0020");
    EXPECT_EQ(shape_codepoints(""), "U+0020 U+0020");
    EXPECT_EQ(shape_codepoints("\xF0\x9F\x98\x80"), "U+0020 U+1F600 U+0020");
}

// The letters Persian has and Arabic does not, and the two it writes differently: each form must come
// from the letter's own presentation forms. The Arabic kaf's final and isolated forms carry a mark a
// Persian reader sees as a wrong letter, and the Arabic yeh's carry two dots.
TEST(sc_persian, persian_letters_take_their_own_forms) {
    struct persian_letter {
        const char* name;
        std::string letter;
        char32_t isolated, final, initial, medial;  // 0 where the letter does not join forward
    };
    const persian_letter table[] = {
        {"peh", "پ", 0xFB56, 0xFB57, 0xFB58, 0xFB59},
        {"tcheh", "چ", 0xFB7A, 0xFB7B, 0xFB7C, 0xFB7D},
        {"jeh", "ژ", 0xFB8A, 0xFB8B, 0, 0},
        {"keheh", "ک", 0xFB8E, 0xFB8F, 0xFB90, 0xFB91},
        {"gaf", "گ", 0xFB92, 0xFB93, 0xFB94, 0xFB95},
        {"farsi_yeh", "ی", 0xFBFC, 0xFBFD, 0xFBFE, 0xFBFF},
    };
    const std::string beh = "ب";
    for (const auto& l : table) {
        // Shaped text runs left to right, so the letter after beh stands left of it.
        EXPECT_EQ(hex(utf8_to_codepoints(sc_persian(l.letter))), hex({0x20, l.isolated, 0x20})) << l.name;
        EXPECT_EQ(hex(utf8_to_codepoints(sc_persian(beh + l.letter))), hex({0x20, l.final, 0xFE91, 0x20}))
            << l.name;
        if (l.initial == 0) continue;
        EXPECT_EQ(hex(utf8_to_codepoints(sc_persian(l.letter + beh))), hex({0x20, 0xFE90, l.initial, 0x20}))
            << l.name;
        EXPECT_EQ(hex(utf8_to_codepoints(sc_persian(beh + l.letter + beh))),
                  hex({0x20, 0xFE90, l.medial, 0xFE91, 0x20}))
            << l.name;
    }
    // No text the shaping makes holds a form of the Arabic kaf, the Arabic yeh or the alef maksura.
    for (char32_t c : sc_persian_output_codepoints()) {
        EXPECT_FALSE(c >= 0xFED9 && c <= 0xFEDC) << "kaf form U+" << std::hex << static_cast<unsigned>(c);
        EXPECT_FALSE(c >= 0xFEEF && c <= 0xFEF4) << "yeh form U+" << std::hex << static_cast<unsigned>(c);
    }
}
