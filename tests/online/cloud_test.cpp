// The server copy of the save: the sealed copy and its digest, the request forms and the purchases a
// copy carries over.
#include "online/cloud.h"

#include <gtest/gtest.h>

#include "core/save.h"
#include "core/save_copy.h"
#include "core/settings.h"
#include "engine/http.h"
#include "online/protocol.h"

namespace {

// The tests pin down what a save may lose or change on its way through the server: the sealed
// text, its progress digest, the POST bodies and the purchases counted past a base. played() gives
// the fixture's tests one state with a device pair, a fraction and awkward text. The copy tests
// write it with save_copy_text and read it with save_copy_read, comparing digests or damaging the
// text in between. The remaining tests call the form, code and purchase functions directly on
// default players.
struct cloud_copy : ::testing::Test {
    static player_state played() {
        player_state p = player_defaults();
        p.user_id = "4815162342000008";
        p.device_id = "0123456789abcdef0123456789abcdef";
        p.device_secret = "fedcba9876543210fedcba9876543210";
        p.money = 12345.5;
        p.xp_level = 7;
        p.profile_city = "تهران \"x\" = & [hash]";
        // 0.1 has no exact binary form, so the exact comparison after reading back holds only if
        // the text keeps enough digits.
        p.mine[3] = 0.1;
        return p;
    }
};

TEST_F(cloud_copy, goes_without_the_device_pair_and_reads_back_whole) {
    const player_state p = played();
    const std::string copy = save_copy_text(p);
    EXPECT_EQ(copy.find(p.device_secret), std::string::npos);
    EXPECT_EQ(copy.find(p.device_id), std::string::npos);
    player_state back;
    ASSERT_TRUE(save_copy_read(copy, back));
    EXPECT_EQ(back.device_secret, "");
    EXPECT_EQ(back.profile_city, p.profile_city);
    EXPECT_EQ(back.mine[3], 0.1);
    // Everything the player made came through: the digests agree.
    EXPECT_EQ(save_progress_digest(back), save_progress_digest(p));
}

TEST_F(cloud_copy, is_refused_unless_its_seal_verifies) {
    const std::string copy = save_copy_text(played());
    std::string tampered = copy;
    // Both strings are 13 characters, so only two digits differ. If the money line were written
    // differently, find would give npos and replace would throw, so the case cannot pass
    // unnoticed.
    tampered.replace(tampered.find("money=12345.5"), 13, "money=99345.5");
    const std::string unsealed = copy.substr(0, copy.find("[hash]"));
    // A well-formed seal over the unchanged text, made with another key: the key must matter, not
    // just the shape of the seal.
    const std::string other_key = unsealed + "[hash]\nhash=\"" + HmacSha1(settings().save_key + "x", unsealed) + "\"\n";
    const std::string cases[] = {tampered, unsealed, other_key, "", "not a save", "[hash]\nhash=\"00\"\n"};
    for (const auto& text : cases) {
        player_state out = player_defaults();
        // A marker value: a refused read must leave the caller's player as it was.
        out.money = 1;
        EXPECT_FALSE(save_copy_read(text, out)) << text.substr(0, 40);
        EXPECT_EQ(out.money, 1);
    }
}

TEST_F(cloud_copy, digest_follows_progress_not_bookkeeping) {
    const player_state p = played();
    const std::string base = save_progress_digest(p);
    player_state q = p;
    q.date_exit += 3;
    q.device_id = q.device_secret = "";
    q.cloud_generation = 9;
    q.cloud_digest = "x";
    q.cloud_base_coins = 5;
    EXPECT_EQ(save_progress_digest(q), base);
    // The unary plus turns each lambda into a plain function pointer, giving the list the single
    // element type it needs.
    for (auto change : {+[](player_state& s) { s.money += 1; }, +[](player_state& s) { s.profile_city += "a"; },
                        +[](player_state& s) { s.mine[9] = 2; }, +[](player_state& s) { s.bought_gems = 1; }}) {
        player_state r = p;
        change(r);
        EXPECT_NE(save_progress_digest(r), base);
    }
}

TEST(cloud_forms, carry_every_value_encoded_and_nothing_in_a_url) {
    EXPECT_EQ(protocol_form_value("a b&c=d+e/\n~_.-"), "a%20b%26c%3Dd%2Be%2F%0A~_.-");
    // One letter is two UTF-8 bytes, D8 and B3, and each is escaped on its own.
    EXPECT_EQ(protocol_form_value("س"), "%D8%B3");
    player_state p = player_defaults();
    p.user_id = "4815162342000008";
    p.device_id = "0123456789abcdef0123456789abcdef";
    p.device_secret = "fedcba9876543210fedcba9876543210";
    p.cloud_generation = 3;
    EXPECT_EQ(cloud_form_put(p, "[global]\nmoney=1\n"),
              "type=put&userid=4815162342000008&device=0123456789abcdef0123456789abcdef"
              "&secret=fedcba9876543210fedcba9876543210&base=3&save=%5Bglobal%5D%0Amoney%3D1%0A");
    EXPECT_EQ(cloud_form_get(p).substr(0, 34), "type=get&userid=4815162342000008&d");
    EXPECT_EQ(cloud_form_take("recover", "ABCD-EFGH", "d2", "s2"), "type=recover&code=ABCD-EFGH&device=d2&secret=s2");
    // The driver's record of a POST names the fields alone.
    EXPECT_EQ(eng::http_post_record("http://h/save.php", cloud_form_put(p, "x")),
              "POST http://h/save.php type,userid,device,secret,base,save");
}

TEST(cloud_forms, codes_as_typed) {
    struct c { const char* typed; const char* code; };
    const c cases[] = {
        {"k7m2qx9p", "K7M2QX9P"},
        {" K7M2-QX9P ", "K7M2QX9P"},
        {"abcd-efgh-jkmn-pqrs", "ABCDEFGHJKMNPQRS"},
        {"  - ", ""},
    };
    for (const auto& t : cases) EXPECT_EQ(cloud_code_typed(t.typed), t.code) << t.typed;
}

TEST(cloud_bought, counts_only_what_came_after_the_base) {
    player_state p = player_defaults();
    p.stats_inject = 5000;
    p.bought_gems = 30;
    p.iap_value = 9000;
    // The arguments are the base's coins, gems and paid value: 5000 - 2000 = 3000, 30 - 30 = 0,
    // 9000 - 4000 = 5000.
    const cloud_bought b = cloud_bought_since(p, 2000, 30, 4000);
    EXPECT_EQ(b.coins, 3000);
    EXPECT_EQ(b.gems, 0);
    EXPECT_EQ(b.paid, 5000);
    EXPECT_TRUE(b.any());
    // A copy behind its base (an operator's restore of an older one) brings nothing, never less.
    EXPECT_FALSE(cloud_bought_since(p, 9000, 90, 10000).any());

    player_state q = player_defaults();
    const double money = q.money, gem = q.gem;
    // Coins and gems go both to the balance and to the running total, so a later count from a base
    // still sees them.
    cloud_add_bought(q, {3000, 20, 5000});
    EXPECT_EQ(q.money, money + 3000);
    EXPECT_EQ(q.gem, gem + 20);
    EXPECT_EQ(q.stats_inject, 3000);
    EXPECT_EQ(q.bought_gems, 20);
    EXPECT_EQ(q.iap_value, 5000);
}

}  // namespace
