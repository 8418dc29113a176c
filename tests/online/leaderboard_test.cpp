// The leaderboard's readers: a prize reply read by its digits alone, and names counted in letters.
#include <gtest/gtest.h>

#include "online/leaderboard.h"

TEST(leaderboard, prize_reply_is_read_by_its_digits) {
    const struct {
        const char* body;
        double amount;
    } cases[] = {{"2000", 2000}, {" 2000\n", 2000}, {"\r\n1500 ", 1500}, {"2,000", 2000},
                 {"", 0},        {"none", 0},       {"-300", 300},       {"0", 0}};
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(leaderboard_prize_amount(c.body), c.amount) << c.body;
}

TEST(leaderboard, names_are_counted_in_letters_not_bytes) {
    EXPECT_EQ(leaderboard_name_length("abcdefghijklmnopqrst"), 20u);
    EXPECT_EQ(leaderboard_name_length("abcdefghijklmnopqrstu"), 21u);
    // Twenty Persian letters take forty bytes and still count twenty.
    std::string persian;
    for (int i = 0; i < 20; ++i) persian += "ب";
    EXPECT_EQ(leaderboard_name_length(persian), 20u);
}
