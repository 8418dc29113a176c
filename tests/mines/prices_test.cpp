// The office's price curves at their first levels.
#include <gtest/gtest.h>

#include "mines/mines.h"

namespace {

// Compares both price functions with exact whole figures for levels 1 to 6; the efficiency price
// doubles every two levels, from 1414 to 2828 to 5656, with fractions dropped.
struct price_case {
    double level, efficiency, capacity;
};

TEST(finance_prices, first_levels) {
    const price_case cases[] = {
        {1, 1414, 2250}, {2, 2000, 4000}, {3, 2828, 6250}, {4, 4000, 9000}, {5, 5656, 12250}, {6, 8000, 16000},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(finance_price_efficiency(c.level), c.efficiency) << "level " << c.level;
        EXPECT_EQ(finance_price_capacity(c.level), c.capacity) << "level " << c.level;
    }
}

}  // namespace
