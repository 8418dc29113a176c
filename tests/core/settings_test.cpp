// The settings: the committed file and the built-in defaults agree, malformed input falls back.
#include <cstdio>
#include <gtest/gtest.h>
#include <unistd.h>

#include "core/settings.h"
#include "engine/ini.h"

// Checks how settings are parsed, refused and laid over each other. Some tests hand text to
// settings_parse, which fills a struct or gives a reason; the others call settings_load and read
// the result from the shared settings(). There the player's file lies over the installed one and
// single overrides lie over both, with settings_builtin() as the measure of what must stay
// unchanged.
TEST(settings, the_committed_file_holds_exactly_the_built_in_defaults) {
    std::string text;
    ASSERT_TRUE(eng::file_read(std::string(KELVARO_SOURCE_DIR) + "/config/settings.ini", text));
    game_settings s;
    std::string error;
    ASSERT_TRUE(settings_parse(text, s, error)) << error;
    EXPECT_TRUE(s == settings_builtin());

    // Shapes the rest of the game relies on.
    EXPECT_EQ(s.server_directory.back(), '/');
    // The comparison above still passes when the file and the built-in values are changed
    // together; these checks catch a value whose shape went wrong in both.
    EXPECT_EQ(s.store_public_key.size(), 216u);
    EXPECT_EQ(s.mycode.size(), 23u);
    EXPECT_EQ(s.save_key.size(), 3u);
    EXPECT_EQ(s.tapsell_zone.size(), 24u);
    for (const auto& code : s.gift_codes) {
        EXPECT_GE(code.size(), 2u);
        EXPECT_LE(code.size(), 6u);
        EXPECT_EQ(code.find_first_not_of("0123456789"), std::string::npos) << code;
    }
}

TEST(settings, malformed_files_are_refused_with_a_reason) {
    // One defect per text. For coding_positions they show the rule: five numbers, in rising order,
    // with 32 already too large.
    const char* cases[] = {
        "[settings]\nno_such_key=1\n",
        "[other]\nmycode=x\n",
        "mycode=x\n",
        "[settings]\njust some words\n",
        "[settings\nmycode=x\n",
        "[settings]\ncoding_positions=1,2,3,4\n",
        "[settings]\ncoding_positions=1,2,3,5,4\n",
        "[settings]\ncoding_positions=1,2,3,4,32\n",
        "[settings]\ncoding_positions=1,2,x,4,5\n",
        "[settings]\nserver_directory=http://example.org\n",
        "[settings]\npublish_market=3\n",
        "[settings]\ntest_mode=yes\n",
        "[settings]\nsave_key=\n",
    };
    for (const char* text : cases) {
        game_settings s = settings_builtin();
        // A marker that shows partial work: some of the texts set mycode=x, which must not get
        // through when the text is refused.
        s.mycode = "untouched";
        std::string error;
        EXPECT_FALSE(settings_parse(text, s, error)) << text;
        EXPECT_FALSE(error.empty()) << text;
        EXPECT_EQ(s.mycode, "untouched") << "a refused file changes nothing";
    }
}

TEST(settings, a_partial_file_keeps_the_defaults_for_the_rest) {
    game_settings s;
    std::string error;
    // Also covers the loose forms a file may use: a comment, blank lines, spaces around the equals
    // sign and after a comma, and escaped quotes.
    ASSERT_TRUE(settings_parse("; comment\n\n[settings]\nsave_key = abc\ninstalled_apps=a.b, c.d\n"
                               "credits_studio=\"line with \\\"quotes\\\"\"\n",
                               s, error))
        << error;
    EXPECT_EQ(s.save_key, "abc");
    EXPECT_EQ(s.installed_apps, (std::vector<std::string>{"a.b", "c.d"}));
    EXPECT_EQ(s.credits_studio, "line with \"quotes\"");
    EXPECT_EQ(s.mycode, settings_builtin().mycode);
}

TEST(settings, load_falls_back_on_a_missing_or_bad_file_and_applies_overrides) {
    std::string dir = testing::TempDir();
    std::string bad = dir + "bad_settings_" + std::to_string(getpid()) + ".ini";
    // The valid key stands before the unknown one, so a load that kept what it had read so far
    // would show zzz.
    ASSERT_TRUE(eng::file_write_atomic(bad, "[settings]\nsave_key=zzz\nbogus=1\n"));
    for (const std::string& file : {dir + "no_such_settings.ini", bad}) {
        testing::internal::CaptureStderr();
        // Good and bad overrides are mixed: each is judged alone, so the two bad ones must not
        // stop the last one from applying.
        settings_load(file, {"test_mode=1", "nonsense=2", "publish_market=7", "server_directory=http://h:1/"});
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(settings().save_key, settings_builtin().save_key) << file;
        EXPECT_EQ(settings().test_mode, 1);
        EXPECT_EQ(settings().publish_market, 2) << "a bad override is skipped";
        EXPECT_EQ(settings().server_directory, "http://h:1/");
        EXPECT_NE(err.find("built-in settings"), std::string::npos) << err;
        EXPECT_NE(err.find("nonsense"), std::string::npos) << err;
        EXPECT_EQ(err.find(settings_builtin().save_key), std::string::npos) << "secrets are never printed";
    }
    // settings() is shared by the whole process; this load takes the overrides out again for the
    // tests that follow.
    settings_load(std::string(KELVARO_SOURCE_DIR) + "/config/settings.ini", {});
    EXPECT_TRUE(settings() == settings_builtin());
    std::remove(bad.c_str());
}

TEST(settings, the_players_file_lies_over_the_installed_one_key_by_key) {
    const std::string installed = std::string(KELVARO_SOURCE_DIR) + "/config/settings.ini";
    const std::string dir = testing::TempDir() + "player_settings_" + std::to_string(getpid());
    ASSERT_TRUE(eng::folder_create(dir));
    const std::string good = dir + "/good.ini", bad = dir + "/bad.ini";
    ASSERT_TRUE(eng::file_write_atomic(good, "[settings]\nserver_directory=http://10.0.0.2:8408/\ninstalled_apps=a.b\n"));
    // The address is valid by itself, but the unknown key after it must make the whole file be
    // dropped.
    ASSERT_TRUE(eng::file_write_atomic(bad, "[settings]\nserver_directory=http://10.0.0.3/\nbogus=1\n"));

    testing::internal::CaptureStderr();
    settings_load(installed, {"installed_apps=c.d"}, good);
    // Laying a good player's file over the installed one is normal and prints nothing.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(settings().server_directory, "http://10.0.0.2:8408/");
    EXPECT_EQ(settings().installed_apps, std::vector<std::string>{"c.d"}) << "--set lies over both files";
    EXPECT_EQ(settings().mycode, settings_builtin().mycode) << "keys the player left out keep the installed value";

    struct row {
        std::string file;
        std::string err;  // what stderr must say; "" for silence
    };
    // Only a file that exists but is bad earns a message. The player's file is optional, so a
    // missing one or an empty path stays silent.
    for (const row& r : {row{bad, "ignored"}, row{dir + "/missing.ini", ""}, row{"", ""}}) {
        testing::internal::CaptureStderr();
        settings_load(installed, {}, r.file);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_TRUE(settings() == settings_builtin()) << r.file << ": a bad or missing file changes nothing";
        if (r.err.empty()) EXPECT_EQ(err, "") << r.file;
        else EXPECT_NE(err.find(r.err), std::string::npos) << err;
        EXPECT_EQ(err.find("10.0.0.3"), std::string::npos) << "values are never printed";
    }
    std::remove(good.c_str());
    std::remove(bad.c_str());
    // Removing a directory works only once it is empty, so the two files go first.
    std::remove(dir.c_str());
}
