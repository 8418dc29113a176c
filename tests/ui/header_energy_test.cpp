// The energy figure a press on the header's bar brings up: the figure and the wait until full.
#include <gtest/gtest.h>

#include "ui/header.h"

namespace {

TEST(header_energy_test, figure_is_floored_and_never_negative) {
    EXPECT_EQ(header_energy_figure(74.9, 100), "74/100");
    EXPECT_EQ(header_energy_figure(-0.4, 120), "0/120");
    EXPECT_EQ(header_energy_figure(100, 100), "100/100");
}

TEST(header_energy_test, wait_in_whole_minutes_rounded_up) {
    struct wait_case {
        double energy, max, per_second;
        const char* wait;
    };
    const wait_case cases[] = {
        {74, 100, 0.05, "9 دقیقه تا پُر شدن"},             // 520 s
        {99.99, 100, 0.05, "1 دقیقه تا پُر شدن"},          // under a minute still says one
        {97, 100, 0.05, "1 دقیقه تا پُر شدن"},             // exactly 60 s
        {0, 100, 0.05, "34 دقیقه تا پُر شدن"},             // 2000 s
        {0, 100, 100.0 / 3600, "1 ساعت تا پُر شدن"},       // exactly an hour
        {0, 200, 0.05, "1 ساعت و 7 دقیقه تا پُر شدن"},     // 4000 s
        {-10, 200, 0.02, "2 ساعت و 55 دقیقه تا پُر شدن"},  // 10500 s, from below zero
        {100, 100, 0.05, "انرژیت پُره"},
        {120.5, 120, 0.05, "انرژیت پُره"},
        {50, 100, 0, ""},  // nothing refills: no wait to tell
    };
    for (const auto& c : cases)
        EXPECT_EQ(header_energy_wait(c.energy, c.max, c.per_second), c.wait) << c.energy << "/" << c.max;
}

}  // namespace
