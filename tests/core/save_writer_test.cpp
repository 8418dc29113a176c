// Saves handed to the writer thread: the newest state always wins, whatever mix of background and
// immediate saves came before, the load sees what was handed; a failed background write counts as failed
// and leaves the state unwritten, so the next check saves again; a scene begun saves in its second frame.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "core/autosave.h"
#include "core/player.h"
#include "core/save.h"
#include "engine/ini.h"

namespace {

class save_writer : public testing::Test {
protected:
    void SetUp() override {
        dir = testing::TempDir() + "save_writer_" + std::to_string(getpid()) + "_" +
              testing::UnitTest::GetInstance()->current_test_info()->name();
        std::filesystem::remove_all(dir);
        set_data_directory(dir);
        std::filesystem::create_directories(dir);
        player() = player_defaults();
        save_set_hooks({});
        ASSERT_TRUE(sc_load());
        save_take_notice();
    }
    void TearDown() override {
        save_writer_wait();
        std::filesystem::remove_all(dir);
    }
    // The money the file holds, read as the next start would.
    double money_on_disk() {
        player() = player_defaults();
        EXPECT_TRUE(sc_load());
        return player().money;
    }
    std::string data() const { return dir + "/data"; }
    std::string dir;
};

}  // namespace

TEST_F(save_writer, the_newest_state_wins_over_every_mix_of_background_and_immediate_saves) {
    struct step {
        const char* what;
        int background_before, immediate_at;  // saves handed over, then (at >= 0) an sc_save at that count
    };
    const step steps[] = {
        {"a burst of background saves", 200, -1},
        {"background saves, then an immediate one", 50, 50},
        {"an immediate save amid background ones, then more", 60, 30},
        {"a single background save", 1, -1},
    };
    for (const auto& s : steps) {
        double last = 0;
        for (int i = 1; i <= s.background_before; ++i) {
            player().money = last = 10000 + i;
            if (i == s.immediate_at) sc_save();
            else sc_save_in_background();
        }
        // The load waits for the writer by itself.
        EXPECT_EQ(money_on_disk(), last) << s.what;
        const save_figures f = save_last_figures();
        EXPECT_GT(f.bytes, 1000u) << s.what;
        EXPECT_GT(f.write_seconds, 0) << s.what;
    }
}

TEST_F(save_writer, the_digest_counts_as_written_once_handed_and_a_failed_write_undoes_that) {
    player().money = 777;
    sc_save_in_background();
    EXPECT_EQ(save_written_digest(), save_state_digest()) << "nothing more to save while the write is under way";
    save_writer_wait();
    EXPECT_FALSE(save_last_write_failed());

    // A folder in the place of data: the writer's rename fails.
    std::filesystem::remove(data());
    std::filesystem::create_directory(data());
    player().money = 778;
    sc_save_in_background();
    save_writer_wait();
    EXPECT_TRUE(save_last_write_failed());
    EXPECT_NE(save_written_digest(), save_state_digest()) << "the autosave's next check tries again";

    std::filesystem::remove(data());
    sc_save_in_background();
    save_writer_wait();
    EXPECT_FALSE(save_last_write_failed());
    EXPECT_EQ(save_written_digest(), save_state_digest());
    EXPECT_EQ(money_on_disk(), 778);
}

TEST_F(save_writer, a_backup_copies_what_was_handed_last) {
    player().money = 4242;
    sc_save_in_background();
    sc_backup_save();
    std::string text;
    ASSERT_TRUE(eng::file_read(dir + "/backup", text));
    EXPECT_EQ(eng::ini_file::from_text(text).read_real("global", "money", 0), 4242);
}

TEST_F(save_writer, a_scene_begun_saves_in_its_second_frame_unless_a_save_came_between) {
    autosave_reset();
    autosave_frame(1, true);
    player().money = 5;
    // Its first frame builds and draws the screen: the file waits for the second.
    autosave_frame(2, true);
    EXPECT_NE(save_written_digest(), save_state_digest());
    autosave_frame(2, true);
    EXPECT_EQ(save_written_digest(), save_state_digest());
    EXPECT_EQ(money_on_disk(), 5);

    // A save written between the two stands for the scene's; what moved after it waits for the timed saves.
    player().money = 6;
    autosave_frame(3, true);
    sc_save();
    player().money = 7;
    autosave_frame(3, true);
    EXPECT_EQ(money_on_disk(), 6);

    // A level-up saves at once, in a scene's first frame too.
    autosave_frame(4, true);
    autosave_frame(4, true);
    player().money = 8;
    player().xp_level += 1;
    autosave_frame(5, true);
    EXPECT_EQ(money_on_disk(), 8);
}
