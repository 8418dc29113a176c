// The INI store: values read back as written, the text is stable, keys keep their place.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <limits>

#include "engine/ini.h"

using eng::ini_file;
using namespace std::string_literals;

// Builds stores in memory through the write calls or from_text, then compares what text() gives
// with what a second store parses from it, so writer and parser are checked against each other.
// Exact text is pinned only where layout matters, such as key order and number form. The last test
// alone goes to disk, in a folder under the test temp directory. Each test makes its own stores,
// so they share no state.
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
        // This key lands on the line after the tested value, so a newline or quote written raw
        // would break or swallow it.
        f.write_real("s", "after", 1);
        ini_file g = ini_file::from_text(f.text());
        EXPECT_EQ(g.read_string("s", "k"), value) << f.text();
        EXPECT_EQ(g.read_real("s", "after"), 1) << "a value must never spill into the next line";
        EXPECT_EQ(g.text(), f.text());
    }
}

TEST(ini, numbers_round_trip_exactly_in_shortest_form) {
    // 0.1 + 0.2 is stored as 0.30000000000000004, so it needs 17 digits to come back exactly;
    // 5e-324 is the smallest subnormal double.
    const double cases[] = {0, -0.0, 1000, 0.05, 1.0 / 3, 0.1 + 0.2, 1e300, -2.5e-308, 5e-324,
                            45678.123456789, 9007199254740993.0, std::numeric_limits<double>::max()};
    for (double v : cases) {
        ini_file f;
        f.write_real("s", "k", v);
        // The default 12345 is none of the cases, so a value that fails to parse shows as a
        // mismatch instead of passing for zero.
        double back = ini_file::from_text(f.text()).read_real("s", "k", 12345);
        // -0.0 == 0 holds, so the equality check below cannot see a lost sign.
        EXPECT_EQ(std::signbit(back), std::signbit(v));
        EXPECT_EQ(back, v) << f.text();
    }
    EXPECT_EQ(eng::ini_number_text(1000), "1000");
    EXPECT_EQ(eng::ini_number_text(0.05), "0.05");
    EXPECT_EQ(eng::ini_number_text(-1), "-1");
}

TEST(ini, keys_keep_their_place_and_new_ones_go_to_the_end_of_their_section) {
    ini_file f = ini_file::from_text("[a]\nx=1\ny=2\n[b]\nz=3\n");
    f.write_real("a", "y", 20);
    f.write_real("a", "w", 4);
    f.write_string("c", "v", "new");
    // z already holds 3, so this write leaves its line as it was.
    f.write_real("b", "z", 3);
    EXPECT_EQ(f.text(), "[a]\nx=1\ny=20\nw=4\n[b]\nz=3\n[c]\nv=\"new\"\n");
    f.section_delete("a");
    // Deleting the last key of a section leaves its header, so [b] still exists below.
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
    EXPECT_EQ(h.read_string("global", "name"), "plain text");
    h.write_real("global", "money", 12.5);
    EXPECT_EQ(h.text(), hand) << "writing the value a key holds keeps its line";
    // A changed number rewrites the whole line, dropping the spaces around = and at the end; the
    // newlines in the search prove the neighbouring lines stayed apart.
    h.write_real("global", "money", 13);
    EXPECT_NE(h.text().find("\nmoney=13\nname"), std::string::npos);

    ini_file a, b;
    for (ini_file* f : {&a, &b}) {
        f->write_real("global", "money", 0.1);
        f->write_string("global", "name", "نام");
    }
    EXPECT_EQ(a.text(), b.text());
    a.write_real("global", "money", 0.1);
    EXPECT_EQ(a.text(), b.text());
}

TEST(ini, reading_missing_or_foreign_values_gives_the_default) {
    ini_file f = ini_file::from_text("[s]\nword=abc\npartial=12abc\nquoted=\"7\"\nempty=\nspaced = 3 \n");
    EXPECT_EQ(f.read_real("s", "missing", 9), 9);
    EXPECT_EQ(f.read_real("other", "word", 9), 9);
    EXPECT_EQ(f.read_real("s", "word", 9), 9);
    // Digits followed by other text count as no number at all, so the result is 9 and not 12.
    EXPECT_EQ(f.read_real("s", "partial", 9), 9);
    EXPECT_EQ(f.read_real("s", "empty", 9), 9);
    // Quotes do not make a value text only: the content between them is still parsed as a number.
    EXPECT_EQ(f.read_real("s", "quoted", 9), 7);
    EXPECT_EQ(f.read_real("s", "spaced", 9), 3);
    EXPECT_EQ(f.read_string("s", "word"), "abc");
    EXPECT_EQ(f.read_string("s", "missing", "d"), "d");
}

TEST(ini, files_open_close_copy_and_delete) {
    std::string dir = testing::TempDir() + "ini_files_" + std::to_string(getpid());
    ASSERT_TRUE(eng::folder_create(dir + "/deeper"));
    std::string path = dir + "/deeper/f.ini";
    // Clears a leftover from an earlier run that had the same process id; the result is ignored
    // because there is normally no file.
    eng::file_delete(path);
    // Opening a path with no file gives an empty store instead of failing.
    ini_file f = ini_file::open(path);
    EXPECT_FALSE(f.section_exists("s"));
    f.write_string("s", "k", "v");
    // close() writes the store to the path it was opened with and returns the text it wrote.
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
    EXPECT_FALSE(eng::file_copy(path, dir + "/copy.ini"));
}
