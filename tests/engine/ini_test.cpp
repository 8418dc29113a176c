// The INI store: values read back as written, the text is stable, keys keep their place.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <limits>

#include "engine/ini.h"

using eng::ini_file;
using namespace std::string_literals;

// Each value is written, turned into text and parsed again. Line ends, quotes and backslashes
// would break the line format if they were stored raw.
TEST(ini, texts_of_any_content_read_back_as_written) {
    const std::string cases[] = {
        "",
        "Ali",
        "علی رضایی",
        "a=b=c",
        "\"quoted\"",
        "back\\slash\\",
        "two\nlines\r\n",
        "[global]",
        "; not a comment",
        "  spaces around  ",
        "nul\0byte\x01\x7f"s,  // the whole literal, its NUL included
        "tab\there",
        "\xff\xfe not utf-8",
    };
    for (const auto& value : cases) {
        ini_file f;
        f.write_string("s", "k", value);
        // A second key right behind the value: a line break that got out would damage or hide this
        // line.
        f.write_real("s", "after", 1);
        ini_file g = ini_file::from_text(f.text());
        EXPECT_EQ(g.read_string("s", "k"), value) << f.text();
        EXPECT_EQ(g.read_real("s", "after"), 1) << "a value must never spill into the next line";
        // Writing out what was just parsed has to give the same text, so repeated loads and saves
        // do not change a file.
        EXPECT_EQ(g.text(), f.text());
    }
}

TEST(ini, numbers_round_trip_exactly_in_shortest_form) {
    // Hard cases for shortest form: 0.1 + 0.2 needs 17 digits to come back the same, 5e-324 is the
    // smallest double above zero, and 9007199254740993 is already rounded to an even neighbour
    // when compiled.
    const double cases[] = {0, -0.0, 1000, 0.05, 1.0 / 3, 0.1 + 0.2, 1e300, -2.5e-308, 5e-324,
                            45678.123456789, 9007199254740993.0, std::numeric_limits<double>::max()};
    for (double v : cases) {
        ini_file f;
        f.write_real("s", "k", v);
        // The default is a number that is not among the cases, so a failed read cannot pass for a
        // stored 0.
        double back = ini_file::from_text(f.text()).read_real("s", "k", 12345);
        // -0.0 == 0.0 is true, so only the sign bit shows whether the minus survived.
        EXPECT_EQ(std::signbit(back), std::signbit(v));
        EXPECT_EQ(back, v) << f.text();
    }
    EXPECT_EQ(eng::ini_number_text(1000), "1000");
    EXPECT_EQ(eng::ini_number_text(0.05), "0.05");
    EXPECT_EQ(eng::ini_number_text(-1), "-1");
}

TEST(ini, keys_keep_their_place_and_new_ones_go_to_the_end_of_their_section) {
    // A changed y stays on its line, a new w goes behind y and not to the end of the file, and the
    // unknown section c is added last.
    ini_file f = ini_file::from_text("[a]\nx=1\ny=2\n[b]\nz=3\n");
    f.write_real("a", "y", 20);
    f.write_real("a", "w", 4);
    f.write_string("c", "v", "new");
    f.write_real("b", "z", 3);
    EXPECT_EQ(f.text(), "[a]\nx=1\ny=20\nw=4\n[b]\nz=3\n[c]\nv=\"new\"\n");
    f.section_delete("a");
    // Deleting the last key leaves the header, so b still exists though empty, while deleting a
    // section takes its header and keys along.
    f.key_delete("b", "z");
    EXPECT_EQ(f.text(), "[b]\n[c]\nv=\"new\"\n");
    EXPECT_FALSE(f.section_exists("a"));
    EXPECT_TRUE(f.section_exists("b"));
    EXPECT_FALSE(f.key_exists("b", "z"));
}

TEST(ini, reading_and_writing_back_keeps_the_text_and_writing_twice_gives_the_same) {
    // Comments, blank lines, spacing and line ends of a hand-written file survive a read and write-back.
    const std::string hand = "; top\n[global]\nmoney = 12.5 \nname=plain text\r\n\n# note\n [hash] \nhash=\n";
    EXPECT_EQ(ini_file::from_text(hand).text(), hand);
    ini_file h = ini_file::from_text(hand);
    EXPECT_EQ(h.read_real("global", "money"), 12.5);
    // The line ends in \r\n; the carriage return is kept in the text but is not part of the value.
    EXPECT_EQ(h.read_string("global", "name"), "plain text");
    h.write_real("global", "money", 12.5);
    EXPECT_EQ(h.text(), hand) << "writing the value a key holds keeps its line";
    // A new value rewrites the whole line in the plain form, without the spaces around the equals
    // sign, but in the same place before name.
    h.write_real("global", "money", 13);
    EXPECT_NE(h.text().find("\nmoney=13\nname"), std::string::npos);

    ini_file a, b;
    for (ini_file* f : {&a, &b}) {
        f->write_real("global", "money", 0.1);
        f->write_string("global", "name", "نام");
    }
    EXPECT_EQ(a.text(), b.text());
    // Writing an equal number again must not add a second line or change its digits.
    a.write_real("global", "money", 0.1);
    EXPECT_EQ(a.text(), b.text());
}

TEST(ini, reading_missing_or_foreign_values_gives_the_default) {
    // A number counts only if the whole value is one: 12abc gives the default, not 12. Quotes and
    // outer spaces do not matter, so "7" reads as 7 and " 3 " as 3.
    ini_file f = ini_file::from_text("[s]\nword=abc\npartial=12abc\nquoted=\"7\"\nempty=\nspaced = 3 \n");
    EXPECT_EQ(f.read_real("s", "missing", 9), 9);
    EXPECT_EQ(f.read_real("other", "word", 9), 9);
    EXPECT_EQ(f.read_real("s", "word", 9), 9);
    EXPECT_EQ(f.read_real("s", "partial", 9), 9);
    EXPECT_EQ(f.read_real("s", "empty", 9), 9);
    EXPECT_EQ(f.read_real("s", "quoted", 9), 7);
    EXPECT_EQ(f.read_real("s", "spaced", 9), 3);
    EXPECT_EQ(f.read_string("s", "word"), "abc");
    EXPECT_EQ(f.read_string("s", "missing", "d"), "d");
}

TEST(ini, files_open_close_copy_and_delete) {
    std::string dir = testing::TempDir() + "ini_files_" + std::to_string(getpid());
    ASSERT_TRUE(eng::folder_create(dir + "/deeper"));
    std::string path = dir + "/deeper/f.ini";
    // Removes what an earlier run with the same process id may have left, since the next line
    // relies on the file being absent.
    eng::file_delete(path);
    // Opening a missing file is no error; it gives an empty store.
    ini_file f = ini_file::open(path);
    EXPECT_FALSE(f.section_exists("s"));
    f.write_string("s", "k", "v");
    // Closing writes the file and returns the text it wrote, which the lines below compare with
    // the disk.
    std::string written = f.close();
    std::string on_disk;
    ASSERT_TRUE(eng::file_read(path, on_disk));
    EXPECT_EQ(on_disk, written);
    EXPECT_EQ(ini_file::open(path).read_string("s", "k"), "v");

    ASSERT_TRUE(eng::file_copy(path, dir + "/copy.ini"));
    std::string copy;
    ASSERT_TRUE(eng::file_read(dir + "/copy.ini", copy));
    EXPECT_EQ(copy, on_disk);
    EXPECT_TRUE(eng::file_delete(path));
    EXPECT_FALSE(eng::file_exists(path));
    EXPECT_FALSE(eng::file_delete(path));
    // The source is gone by now, so the copy has to report failure even though the target exists
    // from before.
    EXPECT_FALSE(eng::file_copy(path, dir + "/copy.ini"));
}

TEST(ini, values_that_are_not_finite_numbers_read_as_the_default) {
    // The C library's strtod would take many of these, such as nan, inf and 0x10, so the reader
    // has to be stricter. Numbers too large for a double, like 1e999, count as not finite.
    const char* cases[] = {"nan", "NaN", "-nan", "nan(123)", "inf", "-inf", "INF", "infinity", "-Infinity",
                           "1e999", "-1e400", "\"nan\"", "0x10", "1,5"};
    for (const char* v : cases) {
        ini_file f = ini_file::from_text(std::string("[s]\nk=") + v + "\n");
        EXPECT_EQ(f.read_real("s", "k", 9), 9) << v;
    }
    // The other side of the rule: the largest finite double and a very small one are still valid
    // and must not be refused.
    ini_file f = ini_file::from_text("[s]\nbig=1.7976931348623157e308\nsmall=-2.5e-308\n");
    EXPECT_EQ(f.read_real("s", "big", 9), std::numeric_limits<double>::max());
    EXPECT_EQ(f.read_real("s", "small", 9), -2.5e-308);
}

TEST(ini, a_leading_byte_order_mark_hides_no_header_and_is_kept) {
    // The three bytes of the mark stand before the bracket, so a parser that does not skip them
    // would miss the first header and lose its keys.
    const std::string text = "\xEF\xBB\xBF[global]\nmoney=5\n";
    ini_file f = ini_file::from_text(text);
    EXPECT_TRUE(f.section_exists("global"));
    EXPECT_EQ(f.read_real("global", "money"), 5);
    EXPECT_EQ(f.text(), text);
    f.write_real("global", "money", 6);
    EXPECT_EQ(f.text(), "\xEF\xBB\xBF[global]\nmoney=6\n");
    // One key, so the write found the old line and did not add another.
    EXPECT_EQ(f.keys("global").size(), 1u);
}

TEST(ini, junk_lines_stay_in_the_text_until_dropped_and_nothing_else_goes) {
    // Bytes above 0x7f are kept even when they are not valid UTF-8, as the \xff in the name shows;
    // tabs and blank lines are no junk either.
    const std::string kept = "; note\n\n  \t\n[global]\nmoney=1\nname=\"\xd8\xa2\xff\"\n# other\nplain text=a b\n";
    // Lines without an equals sign or a key, and lines with a control character, even inside a
    // comment or header. The one with a NUL needs its length given, as a plain literal would end
    // there.
    const std::string junk[] = {"no equals sign", "=no key", "ctl\x01=1", "k=v\x7f", "; comment\x02", "[head\x03]",
                                std::string("nul\0=1", 5), "lone\rcr=1"};
    std::string text = kept;
    for (const auto& j : junk) text += j + "\n";
    ini_file f = ini_file::from_text(text);
    EXPECT_EQ(f.text(), text);
    // Junk is kept as text only: it cannot be read as a key, even before it is dropped.
    EXPECT_FALSE(f.key_exists("global", "ctl\x01"));
    f.drop_junk();
    EXPECT_EQ(f.text(), kept);
    EXPECT_EQ(f.read_string("global", "plain text"), "a b");
}

TEST(ini, reading_tells_a_missing_file_from_one_that_cannot_be_read) {
    std::string dir = testing::TempDir() + "ini_read_" + std::to_string(getpid());
    ASSERT_TRUE(eng::folder_create(dir + "/folder"));
    // Filled beforehand, to show that a failed read empties the string and leaves no old content
    // behind.
    std::string out = "stale";
    EXPECT_EQ(eng::file_read_whole(dir + "/none", out), eng::file_read_result::missing);
    EXPECT_EQ(out, "");
    EXPECT_EQ(eng::file_read_whole(dir + "/folder", out), eng::file_read_result::unreadable);
    // A link that points to itself: the name exists but cannot be opened, so it must not pass for
    // a missing file, which a caller might take for a fresh start.
    ASSERT_EQ(symlink("loop", (dir + "/loop").c_str()), 0);
    EXPECT_EQ(eng::file_read_whole(dir + "/loop", out), eng::file_read_result::unreadable);
    // Three bytes with a NUL in the middle: both writing and reading go by length, not by a
    // terminator.
    ASSERT_TRUE(eng::file_write_atomic(dir + "/f", std::string("a\0b", 3)));
    EXPECT_EQ(eng::file_read_whole(dir + "/f", out), eng::file_read_result::read);
    EXPECT_EQ(out, std::string("a\0b", 3));
    EXPECT_FALSE(eng::file_write_atomic(dir + "/folder", "x")) << "a folder in the file's place";
    EXPECT_FALSE(eng::file_write_atomic(dir + "/none/f", "x")) << "no folder for it";
}
