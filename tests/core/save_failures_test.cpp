// The save file against a disk that fails it: a data that cannot be read is never written over, failed
// writes are reported once and retried until one lands, and a file full of junk loads and saves in time
// and space that follow its size, its junk gone after the first save.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <random>

#include "core/player.h"
#include "core/save.h"
#include "core/settings.h"
#include "engine/ini.h"

namespace {

std::string read(const std::string& path) {
    std::string t;
    eng::file_read(path, t);
    return t;
}

// A line the store keeps: a header, a key=value, a comment or a blank, with no control byte but tab.
bool well_formed(std::string line) {
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r')) line.pop_back();
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.erase(0, 1);
    for (unsigned char c : line)
        if ((c < 0x20 && c != '\t') || c == 0x7f) return false;
    if (line.empty() || line[0] == ';' || line[0] == '#') return true;
    if (line.front() == '[' && line.back() == ']') return true;
    return line.find('=') != std::string::npos && line.find('=') > 0;
}

class save_failures : public testing::Test {
protected:
    void SetUp() override {
        dir = testing::TempDir() + "save_failures_" + std::to_string(getpid()) + "_" +
              testing::UnitTest::GetInstance()->current_test_info()->name();
        std::filesystem::remove_all(dir);
        set_data_directory(dir);
        std::filesystem::create_directories(dir);
        player() = player_defaults();
        save_set_hooks({});
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    std::string data() const { return dir + "/data"; }
    std::string dir;
};

}  // namespace

TEST_F(save_failures, a_failed_write_is_told_once_retried_at_every_save_and_never_taken_for_saved) {
    ASSERT_TRUE(sc_load());
    save_take_notice();
    // A folder in the place of data: the rename cannot replace it.
    std::filesystem::remove(data());
    std::filesystem::create_directory(data());
    player().money = 4321;
    sc_save();
    EXPECT_TRUE(save_last_write_failed());
    auto notice = save_take_notice();
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->first, "بازی ذخیره نشد");
    sc_save();
    sc_backup_save();
    EXPECT_TRUE(save_last_write_failed());
    EXPECT_FALSE(save_take_notice()) << "told once a run";
    for (const auto& e : std::filesystem::directory_iterator(dir))
        EXPECT_EQ(e.path().filename(), "data") << "a failed write left " << e.path();

    // Once the disk takes it again, the next save lands, sealed.
    std::filesystem::remove(data());
    sc_save();
    EXPECT_FALSE(save_last_write_failed());
    EXPECT_FALSE(save_take_notice());
    player() = player_defaults();
    ASSERT_TRUE(sc_load());
    EXPECT_EQ(player().money, 4321);
    EXPECT_EQ(eng::ini_file::from_text(read(data())).read_string("hash", "hash").size(), 40u);
}

TEST_F(save_failures, a_data_that_cannot_be_read_is_played_over_but_never_replaced) {
    std::filesystem::create_directory(data());
    std::filesystem::create_directory(data() + "/inside");
    player().money = -1;
    ASSERT_TRUE(sc_load());
    EXPECT_TRUE(save_file_unreadable());
    EXPECT_EQ(player().money, 1000) << "the defaults";
    auto notice = save_take_notice();
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->first, "فایل ذخیره بازی خوانده نشد");
    player().money = 5;
    sc_save();
    sc_backup_save();
    EXPECT_TRUE(std::filesystem::is_directory(data() + "/inside"));
    EXPECT_FALSE(eng::file_exists(dir + "/backup"));
    EXPECT_FALSE(save_last_write_failed()) << "nothing was tried, so nothing failed";
    EXPECT_FALSE(save_take_notice());

    // A later start that can read the file again works as ever.
    std::filesystem::remove_all(data());
    ASSERT_TRUE(sc_load());
    EXPECT_FALSE(save_file_unreadable());
    sc_save();
    EXPECT_NE(read(data()).find("money=1000\n"), std::string::npos);
}

TEST_F(save_failures, junk_of_any_size_loads_and_is_gone_after_the_next_save) {
    // A sealed file as an older writer left it: megabytes of random bytes among the keys, under its seal.
    std::mt19937 rng(7);
    std::string junk;
    junk.resize(8 << 20);
    for (char& c : junk) c = static_cast<char>(rng() & 0xff);
    const std::string body = "[global]\nmoney=4321\n" + junk + "\nprofile_name=\"آرش\"\n; a note of mine\n" + junk + "\n";
    ASSERT_TRUE(eng::file_write_atomic(
        data(), body + "[hash]\nhash=\"" + HmacSha1(settings().save_key, body) + "\"\n"));

    ASSERT_TRUE(sc_load()) << "the seal covers the junk as it was written";
    EXPECT_EQ(player().money, 4321);
    EXPECT_EQ(player().profile_name, "آرش");
    sc_save();
    const std::string text = read(data());
    EXPECT_LT(text.size(), 16u << 10);
    std::size_t from = 0;
    while (from < text.size()) {
        std::size_t nl = text.find('\n', from);
        ASSERT_NE(nl, std::string::npos);
        EXPECT_TRUE(well_formed(text.substr(from, nl - from))) << text.substr(from, nl - from);
        from = nl + 1;
    }
    EXPECT_NE(text.find("\n; a note of mine\n"), std::string::npos) << "comments stay";
    player() = player_defaults();
    ASSERT_TRUE(sc_load());
    EXPECT_EQ(player().money, 4321);
    EXPECT_EQ(player().profile_name, "آرش");
}
