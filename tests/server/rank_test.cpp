// The leaderboard place of a name, against a plain count over the whole table, on random boards full of
// ties in score, in moment and in names that differ only in case.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "server/storage.h"

namespace {

namespace fs = std::filesystem;

// The place as the count of the players ahead: higher score, the same score held earlier, or the same
// score since the same moment under a name that sorts first.
long long counted_place(sqlite3* db, const std::string& name) {
    sqlite3_stmt* row = nullptr;
    sqlite3_prepare_v2(db, "SELECT name, score, score_at FROM players WHERE name = ?1", -1, &row, nullptr);
    sqlite3_bind_text(row, 1, name.c_str(), -1, SQLITE_TRANSIENT);
    long long place = 0;
    if (sqlite3_step(row) == SQLITE_ROW) {
        sqlite3_stmt* count = nullptr;
        sqlite3_prepare_v2(db,
                           "SELECT COUNT(*) FROM players WHERE score > ?1 OR (score = ?1 AND score_at < ?2) "
                           "OR (score = ?1 AND score_at = ?2 AND name < ?3)",
                           -1, &count, nullptr);
        sqlite3_bind_int64(count, 1, sqlite3_column_int64(row, 1));
        sqlite3_bind_int64(count, 2, sqlite3_column_int64(row, 2));
        sqlite3_bind_text(count, 3, reinterpret_cast<const char*>(sqlite3_column_text(row, 0)), -1,
                          SQLITE_TRANSIENT);
        sqlite3_step(count);
        place = sqlite3_column_int64(count, 0) + 1;
        sqlite3_finalize(count);
    }
    sqlite3_finalize(row);
    return place;
}

std::string flip_case(std::string s) {
    for (char& c : s) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        else if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return s;
}

TEST(rank, matches_a_count_over_the_table_on_random_boards_with_ties) {
    const fs::path dir = fs::temp_directory_path() / ("kelvaro_rank_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    for (unsigned seed = 1; seed <= 4; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        const std::string path = (dir / ("board" + std::to_string(seed) + ".db")).string();
        std::mt19937 rng(seed);
        auto pick = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
        storage_options so;
        so.path = path;
        so.sync_full = false;
        std::string error;
        auto st = server_storage::open(so, error);
        ASSERT_TRUE(st) << error;
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);

        // Odd seeds ask first, so the table is kept in step with every write; even ones build it at the end.
        if (seed % 2) {
            EXPECT_EQ(*st->rank("nobody"), 0);
        }
        std::vector<std::string> names;
        const char letters[] = "aAbB_";
        for (int i = 0; i < 150; ++i) {
            std::string n;
            for (int k = pick(1, 5); k > 0; --k) n += letters[pick(0, 4)];
            const long long registered_at = 1000 + pick(0, 3);
            if (*st->register_player(n, player_profile{}, registered_at) == register_result::registered)
                names.push_back(n);
        }
        for (int i = 0; i < 600; ++i) {
            const std::string& n = names[static_cast<std::size_t>(pick(0, static_cast<int>(names.size()) - 1))];
            const std::string as_sent = pick(0, 1) ? n : flip_case(n);
            ASSERT_TRUE(st->set_score(as_sent, pick(0, 12) * 10, player_profile{}, 1000 + pick(0, 6)));
            if (i % 150 == 0 && seed % 2) {
                for (const auto& m : names) {
                    ASSERT_EQ(*st->rank(m), counted_place(db, m)) << m;
                }
            }
        }
        for (const auto& m : names) {
            const long long expected = counted_place(db, m);
            ASSERT_GT(expected, 0);
            EXPECT_EQ(*st->rank(m), expected) << m;
            EXPECT_EQ(*st->rank(flip_case(m)), expected) << m;
        }
        EXPECT_EQ(*st->rank("zz"), 0);

        // Opened again, the table is built from the file and gives the same places.
        st.reset();
        st = server_storage::open(so, error);
        ASSERT_TRUE(st) << error;
        for (const auto& m : names) EXPECT_EQ(*st->rank(m), counted_place(db, m)) << m;
        sqlite3_close(db);
    }
    std::error_code ec;
    fs::remove_all(dir, ec);
}

}  // namespace
