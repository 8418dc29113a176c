// The transient state: start values, settings over the configuration, reset, and named access.
#include <gtest/gtest.h>

#include "core/settings.h"
#include "core/state_access.h"
#include "core/player.h"
#include "core/transient.h"

// Checks the transient state against the configuration it is built from. Settings are loaded first
// and a reset then copies or derives the start values, so each test resets before it looks. One
// table of keys drives the checks that cover the whole state: it dirties and compares the fields
// here, and sizes the JSON dump in the named access test. State, settings and player are shared by
// the whole program, so the tests put back what they changed.
TEST(transient, start_values_and_a_reset_brings_every_field_back) {
    settings_load(std::string(KELVARO_SOURCE_DIR) + "/config/settings.ini", {"publish_market=1", "test_mode=1"});
    transient_reset();
    const transient_state start = transient();
    EXPECT_EQ(start.publish_market, 1);
    EXPECT_EQ(start.test_mode, 1);
    EXPECT_EQ(start.server_directory, settings().server_directory);
    EXPECT_EQ(start.android_package_name, settings().android_package_name);
    EXPECT_EQ(start.mycode, settings().mycode);
    EXPECT_EQ(start.game_name, "kelvaro");
    EXPECT_EQ(start.money_unit, "سکه");
    EXPECT_EQ(start.page, 2);
    EXPECT_EQ(start.spider, 1);
    EXPECT_EQ(start.iap_free, 1);
    EXPECT_EQ(start.in_menu, 1);
    EXPECT_EQ(start.button_size_reduce, 1.25);
    EXPECT_EQ(start.Name.size(), 10u);

    // Dirty every field through the table, then reset.
    for (const auto& k : transient_keys()) {
        if (k.is_text) *k.text(transient(), k.index) = "dirty";
        else *k.real(transient(), k.index) = 99;
    }
    transient_reset();
    for (const auto& k : transient_keys()) {
        // The accessors hand out pointers that the loop above writes through, so they get a
        // writable copy of the const start.
        transient_state copy = start;
        if (k.is_text) EXPECT_EQ(*k.text(transient(), k.index), *k.text(copy, k.index)) << k.key;
        else EXPECT_EQ(*k.real(transient(), k.index), *k.real(copy, k.index)) << k.key;
    }
    // Drops the two overrides for later tests; the reset must follow the load, as it takes its
    // values from the settings.
    settings_load(std::string(KELVARO_SOURCE_DIR) + "/config/settings.ini", {});
    transient_reset();
}

TEST(transient, named_access_covers_every_field_and_hides_the_secret) {
    transient_reset();
    EXPECT_EQ(state_get("transient.page"), "2");
    EXPECT_EQ(state_get("transient.Name_9"), "");
    EXPECT_EQ(state_get("transient.php_score_0"), "");
    // Name holds ten entries, so index 9 is the last. An unknown key gives nullopt, which differs
    // from the empty text of a known one.
    EXPECT_EQ(state_get("transient.Name_10"), std::nullopt);
    EXPECT_EQ(state_get("transient.nope"), std::nullopt);
    EXPECT_TRUE(state_set("transient.Name_3", "علی"));
    EXPECT_EQ(transient().Name[3], "علی");
    EXPECT_TRUE(state_set("transient.page", "4"));
    // Text that is no number is refused and leaves the 4 from the line above in place.
    EXPECT_FALSE(state_set("transient.page", "four"));
    EXPECT_EQ(transient().page, 4);

    nlohmann::json j = state_json();
    EXPECT_EQ(j["transient"].size(), transient_keys().size());
    EXPECT_EQ(j["transient"]["page"], 4);
    EXPECT_EQ(j["transient"]["phase"], 0);
    EXPECT_EQ(j["player"].size(), 194u);  // the 193 keys and shop_name
    EXPECT_EQ(state_get("transient.mycode"), "<secret>");
    player().device_secret = "0123456789abcdef0123456789abcdef";
    EXPECT_EQ(state_get("player.device_secret"), "<secret>");
    EXPECT_EQ(state_json().dump().find(player().device_secret), std::string::npos);
    player().device_secret.clear();
    // j was taken before device_secret was set, so it can only vouch for mycode.
    EXPECT_EQ(j.dump().find(settings().mycode), std::string::npos);
    transient_reset();
}
