// The board's order in memory on its own, against a sort of every player: boards large enough that its
// sorted runs split and empty, read whole and then changed, with ties in score and in moment.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "server/board_order.h"

namespace {

// Each name's place as a sort of every player gives it: higher score, then the earlier moment, then the name.
std::map<std::string, long long> sorted_places(const std::map<std::string, std::pair<long long, long long>>& players) {
    std::vector<std::tuple<long long, long long, std::string>> all;
    for (const auto& [name, v] : players) all.emplace_back(-v.first, v.second, name);
    std::sort(all.begin(), all.end());
    std::map<std::string, long long> out;
    long long place = 0;
    for (const auto& e : all) out[std::get<2>(e)] = ++place;
    return out;
}

// The names whose place differs from the sort's (and those the order shows but the sort has not).
std::string differences(const board_order& order, const std::map<std::string, std::pair<long long, long long>>& players,
                        const std::vector<std::string>& names) {
    const auto want = sorted_places(players);
    std::string out;
    for (const auto& n : names) {
        const auto it = want.find(n);
        const long long expected = it == want.end() ? 0 : it->second;
        const long long got = order.place(n);
        if (got != expected) out += " " + n + ":" + std::to_string(got) + "!=" + std::to_string(expected);
    }
    if (order.size() != static_cast<long long>(players.size())) out += " size " + std::to_string(order.size());
    return out;
}

TEST(board_order, places_match_a_sort_through_reads_and_changes) {
    for (const unsigned seed : {1u, 2u, 3u}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 rng(seed);
        auto pick = [&rng](long long lo, long long hi) { return std::uniform_int_distribution<long long>(lo, hi)(rng); };
        std::vector<std::string> names;
        // Short names and names past any string's inline room, so that both kinds live in the pool.
        for (int i = 0; i < 3000; ++i)
            names.push_back((i % 3 ? "p" : "a_name_long_enough_for_the_heap_") + std::to_string(i));
        std::map<std::string, std::pair<long long, long long>> players;

        // Read whole, as from the table: unordered, a name given twice keeping its last.
        board_order order;
        for (int i = 0; i < 2500; ++i) {
            const std::string& n = names[static_cast<std::size_t>(pick(0, 2999))];
            const auto v = std::make_pair(pick(0, 21), 1000 + pick(0, 5));
            order.add(n, v.first, v.second);
            players[n] = v;
        }
        order.sort_added();
        ASSERT_EQ(differences(order, players, names), "");

        // Then every kind of change, a place asked in between; the erasures of a whole band of scores empty
        // runs, the inserts of one score into the same moment split them.
        for (int step = 0; step < 6000; ++step) {
            const std::string& n = names[static_cast<std::size_t>(pick(0, 2999))];
            const int what = static_cast<int>(pick(0, 9));
            if (what < 4) {
                const auto v = std::make_pair(pick(0, 21), 1000 + pick(0, 5));
                order.put(n, v.first, v.second);
                players[n] = v;
            } else if (what < 7) {
                const auto v = std::make_pair(pick(0, 21), 1000 + pick(0, 5));
                order.raise(n, v.first, v.second);
                const auto it = players.find(n);
                if (it == players.end() || v.first > it->second.first) players[n] = v;
            } else if (what < 9) {
                order.erase(n);
                players.erase(n);
            } else {
                // One name's place, as the count of the players ahead of it.
                const auto it = players.find(n);
                long long expected = 0;
                if (it != players.end()) {
                    expected = 1;
                    for (const auto& [m, v] : players)
                        expected += v.first > it->second.first ||
                                    (v.first == it->second.first && (v.second < it->second.second ||
                                                                     (v.second == it->second.second && m < n)));
                }
                ASSERT_EQ(order.place(n), expected) << n << " at step " << step;
            }
            if (step == 2000) {
                for (const auto& m : names)
                    if (players.count(m) && players[m].first >= 10) {
                        order.erase(m);
                        players.erase(m);
                    }
                ASSERT_EQ(differences(order, players, names), "") << "after a band erased";
            }
            if (step == 4000) {
                for (int i = 0; i < 1500; ++i) {
                    const std::string& m = names[static_cast<std::size_t>(i)];
                    order.put(m, 7, 1003);
                    players[m] = {7, 1003};
                }
                ASSERT_EQ(differences(order, players, names), "") << "after one tie put many times";
            }
        }
        ASSERT_EQ(differences(order, players, names), "");

        // Swapped for a fresh read and emptied, each keeps its own players.
        board_order fresh;
        fresh.add("p1", 5, 1000);
        fresh.sort_added();
        order.swap_players(fresh);
        EXPECT_EQ(order.place("p1"), 1);
        EXPECT_EQ(order.size(), 1);
        EXPECT_EQ(differences(fresh, players, names), "");
        order.clear();
        EXPECT_EQ(order.place("p1"), 0);
        order.put("p2", 1, 1);
        EXPECT_EQ(order.place("p2"), 1);
    }
}

}  // namespace
