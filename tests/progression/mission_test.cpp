// The mission as the player reads it: each kind's text, the time left, the reward with the mission perk,
// and the claim with everything it changes, or nothing while the mission is not done.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/mission_draw.h"
#include "core/player.h"
#include "core/save.h"
#include "core/transient.h"
#include "engine/clock.h"
#include "progression/mission.h"

namespace {

// Runs the mission functions against the global player, with a fake clock and a private data
// folder. SetUp clears the save hooks and restores the defaults, so each test sets only the fields
// it is about. The text, progress and reward functions are checked by their return values. A claim
// is checked by the player fields, the two messages and the file it saves, which saved() reads
// back as one string, empty if there is no file.
struct mission_test : ::testing::Test {
    std::string dir;
    void SetUp() override {
        dir = testing::TempDir() + "mission_" + std::to_string(getpid()) + "_" +
              testing::UnitTest::GetInstance()->current_test_info()->name();
        std::filesystem::remove_all(dir);
        set_data_directory(dir);
        save_set_hooks({});
        eng::clock_set_fake(1767261600);
        player() = player_defaults();
        transient() = transient_start();
    }
    std::string saved() const {
        std::ifstream in(dir + "/data");
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
};

// The kind picks the sentence and the target fills in its number. Kind 2 is the exception: its
// sentence has the amount as a word, so no digit appears.
TEST_F(mission_test, each_kind_says_its_goal) {
    const struct {
        double kind, target;
        const char* text;
    } cases[] = {
        {0, 9, "رسیدن به سطح 9"},
        {1, 20000, "خرید 20,000 سکه از فروشگاه"},
        {2, 1, "خرید یک بسته پیشنهاد ویژه"},
        {3, 5, "خرید 5 معدن جدید"},
        // only the coins are grouped
        {4, 19500, "برداشت 19500 طلا از انبار معدن"},
        {5, 1000, "1000 بار کلنگ زدن در بخش کار"},
        {6, 7, "تماشای 7 ویدیوی تبلیغاتی"},
        {7, 40, "نابود کردن 40 مانع"},
        {8, 200, "200 بار مشت زدن"},
        {9, 300, "300 بار لگد زدن"},
        {10, 500, "500 بار کله زدن"},
    };
    for (const auto& c : cases) EXPECT_EQ(mission_text(c.kind, c.target), c.text) << "kind " << c.kind;
}

// Parts that are zero are left out and the rest are joined: 3601 is one hour and one second with
// no minutes. A full day stays 24 hours, and zero or less gives an empty text.
TEST_F(mission_test, time_left_in_hours_minutes_and_seconds) {
    const struct {
        double seconds;
        const char* text;
    } cases[] = {
        {86400, "24 ساعت"},
        {3661, "1 ساعت و 1 دقیقه و 1 ثانیه"},
        {3601, "1 ساعت و 1 ثانیه"},
        {60, "1 دقیقه"},
        {59, "59 ثانیه"},
        {86399, "23 ساعت و 59 دقیقه و 59 ثانیه"},
        {0, ""},
        {-3, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(mission_time_text(c.seconds), c.text) << c.seconds;
}

TEST_F(mission_test, progress_is_the_level_for_kind_0_and_the_counter_for_the_others) {
    player().xp_level = 4;
    player().mission_value = 2;
    EXPECT_EQ(mission_progress(), 4);
    // Until here the default mission applies, which is kind 0 and therefore reads the level.
    player().mission_index = mission_punch;
    EXPECT_EQ(mission_progress(), 2);
}

TEST_F(mission_test, the_mission_perk_raises_both_rewards) {
    EXPECT_EQ(mission_reward(), 500);
    EXPECT_EQ(mission_reward_xp(), 100);
    // Each perk level adds a tenth: 500 × 1.2 = 600 and 100 × 1.2 = 120.
    player().levelup_mission = 2;
    EXPECT_DOUBLE_EQ(mission_reward(), 600);
    EXPECT_DOUBLE_EQ(mission_reward_xp(), 120);
}

TEST_F(mission_test, a_claim_pays_counts_draws_saves_and_tells) {
    player_state& p = player();
    p.mission_index = mission_destroy_obstacles;
    p.mission_target = 20;
    p.mission_value = 20;
    p.mission_time = 5000;
    p.levelup_mission = 2;
    p.levelup_xp = 3;  // the experience perk raises the mission's experience again: 120 × 1.3
    // The purchase value falls by the paid reward, 1000 − 600 = 400, while iap_reward rises by it.
    p.iap_value = 1000;
    ASSERT_TRUE(sc_do_mission_claim());
    EXPECT_DOUBLE_EQ(p.iap_reward, 600);
    EXPECT_DOUBLE_EQ(p.iap_value, 400);
    EXPECT_EQ(p.xp_level, 2);
    // The 156 experience fills the first level's 100 and leaves 56.
    EXPECT_NEAR(p.xp, 56, 1e-9);
    EXPECT_EQ(p.stats_completed_missions, 1);
    // The claim draws the next mission at once. A draw does not repeat the current kind, so the
    // index must differ.
    EXPECT_NE(p.mission_index, mission_destroy_obstacles);
    EXPECT_EQ(p.mission_value, 0);
    EXPECT_EQ(p.mission_time, 86400);
    EXPECT_EQ(transient().message, "600 تومان بن خرید دریافت کردید");
    // The message names the mission's 120 and not the 156 that the experience perk makes of it.
    EXPECT_EQ(transient().message2, "و 120 تجربه اضافه شد");
    // Finding the new values in the file shows that saving comes after the payment and the count.
    EXPECT_NE(saved().find("stats_completed_missions=1"), std::string::npos);
    EXPECT_NE(saved().find("iap_reward=600"), std::string::npos);
}

TEST_F(mission_test, nothing_is_paid_while_the_mission_is_not_done) {
    player_state& p = player();
    const struct {
        double kind, target, value, level;
    } cases[] = {
        {mission_reach_level, 3, 0, 2},
        // the counter does not count for kind 0
        {mission_reach_level, 3, 5, 1},
        {mission_buy_coins, 5000, 4999, 9},
        {mission_kick, 200, 199.99, 1},
    };
    for (const auto& c : cases) {
        // p refers to the global player, so this assignment resets the real state between cases.
        p = player_defaults();
        p.mission_index = c.kind;
        p.mission_target = c.target;
        p.mission_value = c.value;
        p.xp_level = c.level;
        EXPECT_FALSE(sc_do_mission_claim()) << "kind " << c.kind;
        EXPECT_EQ(p.iap_reward, 0);
        EXPECT_EQ(p.xp, 0);
        EXPECT_EQ(p.stats_completed_missions, 0);
        EXPECT_EQ(p.mission_index, c.kind);
        EXPECT_EQ(transient().message, "");
    }
    // Checked once after the loop: a save by any of the refused claims would have left the file
    // behind.
    EXPECT_FALSE(std::filesystem::exists(dir + "/data"));
}

// Counters grow by fractions, so a sum can end a hair below its goal. Being 0.000001 short of 500
// passes here, while 199.99 of 200 is refused above.
TEST_F(mission_test, a_goal_met_within_the_tolerance_is_done) {
    player().mission_index = mission_pickaxe;
    player().mission_target = 500;
    player().mission_value = 499.999999;
    EXPECT_TRUE(sc_do_mission_claim());
}

}  // namespace
