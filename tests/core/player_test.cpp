// The player-state table: 193 keys in save-file order, each reaching its own field.
#include <gtest/gtest.h>

#include <set>

#include "core/player.h"

// Checks the table from player_keys() on its own first, by size, a few fixed positions and unique
// names, then against a default player_state, where each entry's accessor must lead to a field
// holding that entry's default.
TEST(player_table, has_every_key_once_in_order) {
    const auto& keys = player_keys();
    ASSERT_EQ(keys.size(), 193u);
    EXPECT_EQ(keys.front().key, "money");
    EXPECT_EQ(keys[45].key, "mine_0");
    EXPECT_EQ(keys[176].key, "ach_19");
    EXPECT_EQ(keys[183].key, "device_secret");  // later keys stand after the first 177
    EXPECT_EQ(keys.back().key, "presence_paid");
    std::set<std::string> seen;
    // insert reports false for a name already in the set, so a duplicate key is named in the
    // failure.
    for (const auto& k : keys) EXPECT_TRUE(seen.insert(k.key).second) << k.key;
    EXPECT_EQ(seen.count("shop_name"), 0u);
}

TEST(player_table, keys_reach_their_fields_and_defaults_hold) {
    player_state p = player_defaults();
    for (const auto& k : player_keys()) {
        if (k.is_text) {
            EXPECT_EQ(*k.text(p), k.text_default) << k.key;
        } else if (k.key != "date_exit") {
            // The entry's own index goes in with the state, which is how mine_3 reaches mine[3].
            EXPECT_EQ(*k.real(p, k.index), k.real_default) << k.key;
        }
    }
    *player_find_key("mine_3")->real(p, player_find_key("mine_3")->index) = 7;
    EXPECT_EQ(p.mine[3], 7);
    EXPECT_EQ(p.energy_per_sec, 0.05);
    EXPECT_EQ(p.poster_level, -1);
    EXPECT_EQ(p.gift_code.size(), 51u);
    EXPECT_EQ(player_find_key("nope"), nullptr);
}
