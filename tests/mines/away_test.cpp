// The welcome-back board's figures: the mines replayed on their own agree with the world's catch-up, and
// the board says the store's fill time, the loss and the eight-hour cap.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/player.h"
#include "core/world.h"
#include "mines/away.h"

namespace {

struct mines_case {
    const char* name;
    double store, worker, mine0, mine1, seconds;
    double dug, full_at, lost;
};

// Capacity 1000 and half a gold a second for each worker: the player state's defaults.
TEST(away_mines, replay_matches_the_catch_up) {
    const mines_case cases[] = {
        {"full after 33 minutes of two hours", 0, 1, 10000, 0, 7200, 1020, 2000, 2580},
        {"already full", 1000, 1, 10000, 0, 7200, 0, 0, 3600},
        {"no worker", 0, 0, 0, 0, 7200, 0, -1, 0},
        {"the mine runs out first", 0, 1, 100, 0, 7200, 120, -1, 0},
        {"two workers, one mine runs out", 0, 2, 10000, 45, 7200, 1020, 1880, 2640},
        {"under a minute, second steps", 990, 1, 10000, 0, 59, 10, 20, 19.5},
    };
    for (const auto& c : cases) {
        player() = player_state{};
        player_state& p = player();
        p.finance_store = c.store;
        p.finance_worker = c.worker;
        p.mine[0] = c.mine0;
        p.mine[1] = c.mine1;
        const away_before before = away_note();
        const away_mines r = away_replay_mines(before, world_effective_values(), c.seconds);
        EXPECT_DOUBLE_EQ(r.dug, c.dug) << c.name;
        EXPECT_DOUBLE_EQ(r.full_at, c.full_at) << c.name;
        EXPECT_NEAR(r.lost, c.lost, 0.001) << c.name;
        world_catch_up(c.seconds);
        EXPECT_DOUBLE_EQ(player().finance_store - c.store, r.dug) << c.name << ": the catch-up dug otherwise";
    }
}

TEST(away_mines, durations) {
    const std::pair<double, std::string> cases[] = {
        {10, "1 دقیقه"}, {2000, "33 دقیقه"}, {3600, "1 ساعت"}, {7260, "2 ساعت و 1 دقیقه"}, {28800, "8 ساعت"},
    };
    for (const auto& [s, text] : cases) EXPECT_EQ(away_duration_text(s), text) << s;
}

bool says(const queued_board& b, const std::string& part) {
    return std::any_of(b.lines.begin(), b.lines.end(),
                       [&](const std::string& l) { return l.find(part) != std::string::npos; });
}

TEST(away_board, tells_the_fill_the_loss_and_the_cap) {
    player() = player_state{};
    player().finance_worker = 1;
    player().mine[0] = 10000;
    away_before before = away_note();
    world_catch_up(7200);
    queued_board b = away_board(before, 7200, 7200);
    EXPECT_EQ(b.title, "خوش برگشتی");
    EXPECT_TRUE(says(b, "این بار 2 ساعت نبودی")) << b.lines[0];
    EXPECT_FALSE(says(b, "8 ساعت"));
    EXPECT_TRUE(says(b, "معدن‌ها 1020 طلا کندن"));
    EXPECT_TRUE(says(b, "انبار طلا بعد از 33 دقیقه پُر شد"));
    EXPECT_TRUE(says(b, "حدود 2600 طلا جا نشد"));

    // Ten hours away: eight of them count, and the board says so.
    player() = player_state{};
    player().finance_worker = 1;
    player().mine[0] = 10000;
    player().mission_time = 100;
    before = away_note();
    world_catch_up(28800);
    b = away_board(before, 36000, 28800);
    EXPECT_TRUE(says(b, "این بار 10 ساعت نبودی، ولی بیشتر از ۸ ساعت حساب نمی‌شه"));
    EXPECT_TRUE(says(b, "یه مأموریت تازه داری"));
    EXPECT_LE(b.lines.size(), queued_board_lines);

    // No worker: nothing dug, and no word of a full store.
    player() = player_state{};
    before = away_note();
    world_catch_up(3600);
    b = away_board(before, 3600, 3600);
    EXPECT_TRUE(says(b, "هیچ کارگری"));
    EXPECT_FALSE(says(b, "پُر شد و کندن"));
}

// The board after a login that reached no server: the energy the device's clock paid, and what waits for
// the server only when the server can pay it (a known player with workers), never a figure of gold dug.
TEST(away_board, offline_says_what_was_paid_and_what_waits) {
    struct offline_case {
        const char* name;
        bool known;
        double worker, energy, seconds;
        std::vector<std::string> has, lacks;
    };
    const offline_case cases[] = {
        {"known, with a worker, energy refilled", true, 1, 0, 1350,
         {"انرژیت از روی ساعت دستگاهت 66 تا بیشتر شد", "طلای معدن‌ها تو نبودنت این بار نرسید",
          "سرور حساب می‌کنه، وقتی با اینترنت بیای، تا ۸ ساعت", "نسخه‌ی ذخیره‌ت منتظر اینترنت"},
         {"بازی هنوز شناسه نداره"}},
        {"known, no worker: no gold waits", true, 0, 0, 36000, {"انرژیت از روی ساعت دستگاهت پُر شد", "نسخه‌ی ذخیره‌ت"},
         {"معدن‌ها تو نبودنت", "سرور حساب"}},
        {"no id: the absence is not counted anywhere", false, 1, 50, 600,
         {"انرژیت از روی ساعت دستگاهت 30 تا بیشتر شد", "بازی هنوز شناسه نداره", "جدول امتیازها و جایزه‌هاش"},
         {"سرور حساب", "نسخه‌ی ذخیره"}},
        {"energy full before: no energy line", true, 1, 100, 600, {"تا بازی بازه"}, {"انرژیت"}},
    };
    for (const auto& c : cases) {
        player() = player_state{};
        player().finance_worker = c.worker;
        player().mine[0] = 10000;
        player().energy = c.energy;
        const away_before before = away_note();
        sc_do_offline(c.seconds);
        const queued_board b = away_offline_board(before, c.known);
        EXPECT_EQ(b.title, "تا وقتی وصل نیستی") << c.name;
        EXPECT_LE(b.lines.size(), queued_board_lines) << c.name;
        for (const auto& part : c.has) EXPECT_TRUE(says(b, part)) << c.name << ": " << part;
        for (const auto& part : c.lacks) EXPECT_FALSE(says(b, part)) << c.name << ": " << part;
        EXPECT_FALSE(says(b, "طلا کندن")) << c.name << ": the mines dug nothing of the absence";
    }
}

}  // namespace
