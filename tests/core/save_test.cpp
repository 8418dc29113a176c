// The sealed save file: first start, the seal against an independent tool, refusals, acceptances,
// texts that must survive, shop_name, the backup, and saves killed at random moments.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <regex>

#include "core/player.h"
#include "core/save.h"
#include "core/settings.h"
#include "engine/ini.h"

// Runs the real save, load and backup calls on a scratch directory and checks both the bytes on
// disk and the player state in memory. The fixture starts a test with default values and no hooks;
// a test then usually saves, rewrites the file itself and loads it back. To make an altered file
// acceptable, a test cuts it at its section "hash", changes the body and appends a new HmacSha1 of
// exactly that body. The last test lets a separate process save in a loop, kills it and loads what
// is left.
extern char** environ;

namespace {

// Shares its name with the POSIX read from unistd.h, which the kill test calls on a pipe; the
// argument lists keep the two apart.
std::string read(const std::string& path) {
    std::string t;
    eng::file_read(path, t);
    return t;
}

// ASSERT_NE needs a function returning void, hence the text is changed in place. A failed
// assertion leaves only this helper: the caller goes on with the text unchanged.
void replace_once(std::string& text, const std::string& from, const std::string& to) {
    std::size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    text.replace(at, from.size(), to);
}

// The text of a save file without its section "hash" (which comes last after a save).
std::string without_hash(const std::string& file) { return file.substr(0, file.find("[hash]\n")); }

class save_file : public testing::Test {
protected:
    void SetUp() override {
        // Process id and test name keep runs side by side out of each other's files. The directory
        // is removed but not created here, so a test that writes a file before any load or save
        // must create it.
        dir = testing::TempDir() + "save_" + std::to_string(getpid()) + "_" + testing::UnitTest::GetInstance()->current_test_info()->name();
        std::filesystem::remove_all(dir);
        set_data_directory(dir);
        // The player state and the hooks are shared by the whole process, so what an earlier test
        // left in them has to be cleared.
        player() = player_defaults();
        save_set_hooks({});
    }
    std::string data() const { return dir + "/data"; }
    std::string dir;
};

}  // namespace

TEST_F(save_file, first_start_creates_a_file_with_only_an_empty_seal_and_the_first_save_writes_all) {
    // A marker no default has: the load must overwrite it even though there is no file to read.
    player().money = -1;
    ASSERT_TRUE(sc_load());
    EXPECT_EQ(player().money, 1000);
    EXPECT_EQ(player().profile_birth_year, 1370);
    EXPECT_EQ(read(data()), "[hash]\nhash=\"\"\n");

    sc_save();
    std::string text = read(data());
    eng::ini_file f = eng::ini_file::from_text(text);
    EXPECT_EQ(f.keys("global").size(), 193u);
    std::vector<std::string> expected;
    // The file must list the keys in the order of player_keys(), not just hold the same set.
    for (const auto& k : player_keys()) expected.push_back(k.key);
    EXPECT_EQ(f.keys("global"), expected);
    EXPECT_EQ(text.rfind("[global]\n", 0), 0u) << "section global comes first";
    EXPECT_TRUE(std::regex_match(f.read_string("hash", "hash"), std::regex("[0-9a-f]{40}")));
    // The empty section plus 40 hex digits is the exact length up to the end of the file, so
    // nothing may follow the seal.
    EXPECT_EQ(text.substr(text.find("[hash]\n")).size(), std::string("[hash]\nhash=\"\"\n").size() + 40);
    for (const auto& e : std::filesystem::directory_iterator(dir))
        EXPECT_TRUE(e.path().filename() == "data") << "left behind: " << e.path();
}

TEST_F(save_file, the_seal_matches_an_independent_hmac_sha1) {
    player().profile_name = "آرش";
    // One third has no finite decimal form, and the name is multi-byte UTF-8, so the seal is
    // compared over more than plain ASCII and short numbers.
    player().finance_store = 1.0 / 3;
    sc_save();
    std::string text = read(data());
    std::string unsealed = without_hash(text);
    std::string body = dir + "/unsealed.txt";
    ASSERT_TRUE(eng::file_write_atomic(body, unsealed));
    // Both values stand in single quotes for the shell, so neither the key nor the path may
    // contain one.
    std::string cmd = "openssl dgst -sha1 -hmac '" + settings().save_key + "' '" + body + "'";
    FILE* p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    char line[256] = {};
    ASSERT_NE(fgets(line, sizeof line, p), nullptr);
    pclose(p);
    std::string out(line);
    // The digest is the last word of the output; taking 40 characters after the last space also
    // drops the line break.
    std::string digest = out.substr(out.rfind(' ') + 1, 40);
    EXPECT_EQ(eng::ini_file::from_text(text).read_string("hash", "hash"), digest) << out;
    EXPECT_EQ(HmacSha1(settings().save_key, unsealed), digest);
}

TEST_F(save_file, every_edit_is_refused_with_hack_the_file_deleted_and_a_fresh_start) {
    player().money = 1234;
    player().profile_name = "علی";
    sc_save();
    const std::string sealed = read(data());
    // Each edit differs from the sealed file in one small thing: a digit, a letter, a missing key,
    // an added key, a trailing space, or a seal of 41 characters instead of 40.
    const std::pair<std::string, std::string> edits[] = {
        {"money=1234\n", "money=1235\n"},
        {"علی", "علي"},  // one Persian letter for its Arabic twin
        {"gem=100\n", ""},
        {"[global]\n", "[global]\nextra=1\n"},
        {"\nmusic=1\n", "\nmusic=1 \n"},
        {"hash=\"", "hash=\"0"},
    };
    // Static, so that the lambdas can reach them without a capture; they are reset for each edit
    // below.
    static std::vector<std::string> shown;
    static int restarts;
    save_set_hooks({[](const std::string& text) { shown.push_back(text); }, [] { ++restarts; }});
    for (const auto& [from, to] : edits) {
        std::string edited = sealed;
        replace_once(edited, from, to);
        ASSERT_TRUE(eng::file_write_atomic(data(), edited));
        player().money = -5;
        shown.clear();
        restarts = 0;
        EXPECT_FALSE(sc_load_or_refuse()) << to;
        EXPECT_FALSE(eng::file_exists(data())) << to;
        EXPECT_EQ(player().money, -5) << "nothing of a refused file reaches the player state";
        EXPECT_EQ(shown, std::vector<std::string>{"Hack"});
        EXPECT_EQ(restarts, 1);
        // The restarted game finds no file and begins with the defaults.
        ASSERT_TRUE(sc_load());
        EXPECT_EQ(player().money, 1000);
        EXPECT_EQ(player().profile_name, "");
    }
}

TEST_F(save_file, a_missing_or_empty_seal_is_accepted_with_all_values) {
    player().money = 4321;
    player().mine[9] = 77;
    sc_save();
    const std::string sealed = read(data());
    const std::string body = without_hash(sealed);
    // No section, an empty section, an empty value with and without quotes, and the empty seal
    // placed first.
    const std::string variants[] = {body, body + "[hash]\n", body + "[hash]\nhash=\n", body + "[hash]\nhash=\"\"\n",
                                    "[hash]\nhash=\"\"\n" + body};
    for (const auto& v : variants) {
        ASSERT_TRUE(eng::file_write_atomic(data(), v));
        player() = player_defaults();
        ASSERT_TRUE(sc_load()) << v.substr(v.size() - 20);
        EXPECT_EQ(player().money, 4321);
        EXPECT_EQ(player().mine[9], 77);
        // All five variants end as the same bytes: the load puts the seal last but leaves it empty
        // instead of computing one.
        EXPECT_EQ(read(data()), body + "[hash]\nhash=\"\"\n");
    }
    // A sealed file whose section "hash" stands first is accepted and put back in order, seal kept.
    std::string seal_line = sealed.substr(sealed.find("[hash]\n"));
    ASSERT_TRUE(eng::file_write_atomic(data(), seal_line + body));
    ASSERT_TRUE(sc_load());
    EXPECT_EQ(read(data()), sealed);
    // A load leaves a file written by a save exactly as it was.
    ASSERT_TRUE(sc_load());
    EXPECT_EQ(read(data()), sealed);
}

TEST_F(save_file, texts_of_any_content_and_exact_numbers_round_trip) {
    player().profile_name = "آرش کاویانی";
    // Equals sign, quotes, line break and a final backslash all mean something in an ini file, so
    // they survive only if escaped on writing and restored on reading.
    player().profile_city = "تهران = \"پایتخت\"\nخط دوم \\";
    // Looks like the header of the seal's section; a load that cut the file at this text would
    // check the wrong body.
    player().profile_email = "[hash]";
    player().presenter = "hash=\"x\"";
    // As a double this is 0.30000000000000004, not 0.3, so writing fewer digits would fail the
    // exact comparison below.
    player().finance_store = 0.1 + 0.2;
    player().xp_next = 100 * 1.2 * 1.2 * 1.2;
    player().energy = -3.75;
    sc_save();
    const player_state before = player();
    player() = player_defaults();
    ASSERT_TRUE(sc_load());
    for (const auto& k : player_keys()) {
        player_state b = before;
        if (k.is_text) EXPECT_EQ(*k.text(player()), *k.text(b)) << k.key;
        else EXPECT_EQ(*k.real(player(), k.index), *k.real(b, k.index)) << k.key;
    }
}

TEST_F(save_file, a_missing_key_of_a_sealed_file_reads_as_its_default) {
    const std::string body = "[global]\nmoney=5\nprofile_name=\"قدیمی\"\n";
    // Nothing has been saved or loaded yet in this test, so the directory does not exist.
    ASSERT_TRUE(eng::folder_create(dir));
    ASSERT_TRUE(eng::file_write_atomic(
        data(), body + "[hash]\nhash=\"" + HmacSha1(settings().save_key, body) + "\"\n"));
    ASSERT_TRUE(sc_load());
    EXPECT_EQ(player().money, 5);
    EXPECT_EQ(player().profile_name, "قدیمی");
    EXPECT_EQ(player().gem, 100);
    // A default other than zero shows that a missing key is not simply read as 0.
    EXPECT_EQ(player().poster_level, -1);
    EXPECT_EQ(player().energy_per_sec, 0.05);
    EXPECT_GT(player().date_exit, 19000) << "a missing date_exit is the current date-time in days";
    // The next save keeps the old keys in their place and adds the rest after them.
    sc_save();
    auto keys = eng::ini_file::from_text(read(data())).keys("global");
    // The two keys of the old file plus 191 added ones.
    ASSERT_EQ(keys.size(), 193u);
    EXPECT_EQ(keys[0], "money");
    EXPECT_EQ(keys[1], "profile_name");
    ASSERT_TRUE(sc_load());
}

TEST_F(save_file, shop_name_is_read_and_kept_in_place_but_never_added) {
    sc_save();
    EXPECT_EQ(read(data()).find("shop_name"), std::string::npos);
    std::string body = without_hash(read(data()));
    // The inserted line changes the body, so the file is sealed again below; under the old seal it
    // would be refused.
    replace_once(body, "gift_code_50=0\n", "gift_code_50=0\nshop_name=\"myket\"\n");
    ASSERT_TRUE(eng::file_write_atomic(data(), body + "[hash]\nhash=\"" + HmacSha1(settings().save_key, body) + "\"\n"));
    ASSERT_TRUE(sc_load());
    EXPECT_EQ(player().shop_name, "myket");
    player().shop_name = "changed in memory";
    player().money = 1;
    // Saved twice, so the line must also outlast a rewrite of a file that a save itself produced.
    // The value in memory must not reach the file.
    sc_save();
    sc_save();
    std::string text = read(data());
    EXPECT_NE(text.find("gift_code_50=0\nshop_name=\"myket\"\n"), std::string::npos);
    ASSERT_TRUE(sc_load());
    EXPECT_EQ(player().money, 1);
}

TEST_F(save_file, backup_copies_data_and_replaces_an_earlier_copy) {
    // With no data file yet, a backup must not create an empty copy.
    sc_backup_save();
    EXPECT_FALSE(eng::file_exists(dir + "/backup"));
    sc_save();
    sc_backup_save();
    player().money = 2;
    sc_save();
    EXPECT_NE(read(dir + "/backup"), read(data()));
    sc_backup_save();
    EXPECT_EQ(read(dir + "/backup"), read(data()));
}

TEST_F(save_file, saves_killed_at_random_moments_always_leave_an_accepted_file) {
    // A fixed seed repeats the same delays, though where in a save the kill lands still depends on
    // scheduling.
    std::mt19937 rng(20240601);
    std::uniform_int_distribution<int> delay_us(0, 12000);
    int kills = 0;
    // The helper starts at the stored money plus 1. With no file that is 1001, so even the first
    // round must end above 1000.
    double last_money = 1000;
    for (int round = 0; round < 150; ++round) {
        // The helper says "saved" on its output once its first save is on disk; the kill comes after.
        int out[2];
        ASSERT_EQ(pipe(out), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        pid_t pid;
        std::string exe = SAVE_LOOP_PATH;
        char* args[] = {exe.data(), dir.data(), nullptr};
        ASSERT_EQ(posix_spawn(&pid, exe.c_str(), &actions, nullptr, args, environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        // With the parent's write end closed, a helper that dies early ends the poll at once
        // instead of after 20 seconds.
        close(out[1]);
        pollfd ready{out[0], POLLIN, 0};
        char said[6] = {};
        // The sixth byte of the buffer stays zero and ends the string. A closed pipe gives fewer
        // than 5 bytes and counts as not landed.
        bool landed = poll(&ready, 1, 20000) == 1 && read(out[0], said, 5) == 5 && std::string(said) == "saved";
        usleep(static_cast<useconds_t>(delay_us(rng)));
        kill(pid, SIGKILL);
        close(out[0]);
        int status = 0;
        // Waiting ensures the helper is gone before the file is loaded. The assertions come after
        // it, so a failed round leaves no process running.
        waitpid(pid, &status, 0);
        ASSERT_TRUE(landed) << "round " << round << ": the helper never reported its first save";
        // A helper that ended by itself found a refused file.
        ASSERT_TRUE(WIFSIGNALED(status)) << "round " << round << " exit " << WEXITSTATUS(status);
        ++kills;
        player() = player_defaults();
        ASSERT_TRUE(sc_load()) << "round " << round << ": a killed save left a refused file";
        EXPECT_GT(player().money, last_money) << "round " << round << ": a save that had landed was lost";
        EXPECT_EQ(player().money, player().gem) << "round " << round << ": a torn save";
        std::string count = std::to_string(static_cast<long>(player().money));
        // Money, gem and name were set together, so a file mixing two saves would show here.
        EXPECT_TRUE(player().profile_name.ends_with(count)) << player().profile_name;
        last_money = player().money;
    }
    EXPECT_EQ(kills, 150);
    // A kill may land in the middle of writing; whatever that leaves must be gone once the last
    // load has returned.
    for (const auto& e : std::filesystem::directory_iterator(dir))
        EXPECT_TRUE(e.path().filename() == "data") << "left behind: " << e.path();
}
