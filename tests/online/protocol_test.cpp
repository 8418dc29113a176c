// The request texts, the score signature and the reply readers of the game server's protocol.
#include "online/protocol.h"

#include <gtest/gtest.h>

namespace {

// The dash ends each number instead of parting two, so "Ali" gives three numbers with three dashes
// and an empty text gives an empty list. Text that is not valid UTF-8 is still sent, with 65533 in
// place of what could not be read.
TEST(protocol_code_points, encodes_each_character_with_a_trailing_dash) {
    struct c { std::string in, out; };
    // How many 65533 come out depends on the break: E2 82 is a good start that merely stops early
    // and gives one, while in ED A0 80 the A0 may not follow ED, so each of the three bytes gives
    // its own.
    const c cases[] = {
        {"Ali", "65-108-105-"},
        {"a b", "97-32-98-"},
        {"", ""},
        {"س", "1587-"},
        {"تهران", "1578-1607-1585-1575-1606-"},
        {"\xF0\x9F\x98\x80", "128512-"},           // four-byte form
        {"a\xFFz", "97-65533-122-"},                // stray byte
        {"\xE2\x82", "65533-"},                     // cut-off sequence
        {"\xC0\xAF", "65533-65533-"},               // overlong "/"
        {"\xED\xA0\x80", "65533-65533-65533-"},     // encoded surrogate
    };
    for (const auto& t : cases) EXPECT_EQ(protocol_code_points(t.in), t.out) << t.in;
}

TEST(protocol_code_points, decodes_only_well_formed_lists) {
    std::string out = "kept";
    EXPECT_TRUE(protocol_decode_code_points("1578-1607-1585-1575-1606-", 20, out));
    EXPECT_EQ(out, "تهران");
    // An empty list is well formed and clears the output; it does not leave the earlier text in
    // place.
    EXPECT_TRUE(protocol_decode_code_points("", 20, out));
    EXPECT_EQ(out, "");
    EXPECT_TRUE(protocol_decode_code_points("39-59-45-45-32-", 20, out));  // quote, semicolon, dashes
    EXPECT_EQ(out, "';-- ");

    // Among the refused are a last number without its dash, signs and spaces, and control
    // characters such as 10 and 127. 55296 and 57343 are the two ends of the surrogate range, and
    // 1114112 is one past the highest code point, 1114111.
    const char* bad[] = {"65",       "-",        "65--",      "a-",       "65-66",     "12345678-",
                         "0-",       "10-",      "127-",      "55296-",   "57343-",    "1114112-",
                         "65- 66-",  "+65-",     "-65-",      "65-%00-"};
    for (const char* b : bad) {
        out = "kept";
        EXPECT_FALSE(protocol_decode_code_points(b, 20, out)) << b;
        // A refused list must leave the caller's string as it was, even when its first numbers
        // were good, as in "65-66".
        EXPECT_EQ(out, "kept") << b;
    }
    // The limit counts characters, not bytes of the list, and is inclusive: three pass with a
    // limit of 3, a fourth fails the whole list.
    EXPECT_TRUE(protocol_decode_code_points("97-97-97-", 3, out));
    EXPECT_FALSE(protocol_decode_code_points("97-97-97-97-", 3, out));
}

TEST(protocol_integer, writes_whole_decimals_with_their_sign) {
    EXPECT_EQ(protocol_integer(0), "0");
    EXPECT_EQ(protocol_integer(1370), "1370");
    EXPECT_EQ(protocol_integer(-1500), "-1500");
    EXPECT_EQ(protocol_integer(12.9), "12");
    // Huge values are held at 9000000000000000, which is below 2^53, so a double still carries it
    // exactly and no exponent reaches the request.
    EXPECT_EQ(protocol_integer(1e300), "9000000000000000");
    // Converting a NaN to an integer type is undefined in C++, so it needs its own answer, 0.
    EXPECT_EQ(protocol_integer(std::numeric_limits<double>::quiet_NaN()), "0");
}

// The device id and secret stay unset here, so the requests built from this player have no device
// part at their end.
player_state profile_fixture() {
    player_state p;
    p.user_id = "1700000000123456";
    p.php_name = "Ali";
    // The fraction is there to be cut: the score request below must carry 1234, not 1235.
    p.best_score = 1234.7;
    p.profile_name = "Ali";
    p.profile_email = "";
    p.profile_phone = "0912";
    p.profile_birth_day = 5;
    p.profile_birth_month = 12;
    p.profile_birth_year = 1375;
    p.profile_sex = 1;
    p.profile_city = "تهران";
    p.xp_level = 7;
    p.stats_time_min = 90;
    p.iap_value = -3000;
    p.ads_value = 4;
    p.presenter = "";
    return p;
}

// The block begins with "&" so that it can be appended to a request as it is. Free texts go as
// code point lists ("0912" becomes 48-57-49-50-), numbers and the user id go plain, and an empty
// text keeps its key with nothing after the "=".
const std::string fixture_block =
    "&fullname=65-108-105-&email=&tell=48-57-49-50-&birthday=5&birthmonth=12&birthyear=1375&sex=1"
    "&city=1578-1607-1585-1575-1606-&level=7&minutes=90&iap=-3000&video=4&userid=1700000000123456"
    "&presenter=";

TEST(protocol_requests, every_request_text_as_the_server_expects_it) {
    const player_state p = profile_fixture();
    const coding_key key{"abcdefghijklmnopqrstuvw", {3, 9, 14, 20, 27}};
    EXPECT_EQ(protocol_profile_block(p), fixture_block);
    EXPECT_EQ(request_newlogin(p), "newlogin.php?dvice=1700000000123456");
    EXPECT_EQ(request_newupdate(p), "newupdate.php?dvice=1700000000123456");
    EXPECT_EQ(request_time(), "time.php");
    EXPECT_EQ(request_register("Ali", p), "server.php?type=register&name=65-108-105-" + fixture_block);
    EXPECT_EQ(request_high_score(), "server.php?type=high_score");
    EXPECT_EQ(request_my_rank(p), "server.php?type=my_rank&name=65-108-105-");
    EXPECT_EQ(request_get_score(p), "server.php?type=get_score&name=65-108-105-");
    // The signature covers the cut score followed directly by the user id, "1234" +
    // "1700000000123456". The score field and the signed text must be cut alike, or the two would
    // disagree.
    EXPECT_EQ(request_set_score(p, key), "server.php?type=set_score&name=65-108-105-&score=1234" +
                                             fixture_block + "&coding=f8b6b");
    // The first prize's page has no number in its name; only prizes 2 and 3 add theirs.
    EXPECT_EQ(request_reward(1, p), "reward.php?name=65-108-105-");
    EXPECT_EQ(request_reward(2, p), "reward2.php?name=65-108-105-");
    EXPECT_EQ(request_reward(3, p), "reward3.php?name=65-108-105-");
    EXPECT_EQ(request_reward_done(1, p), "update.php?name=65-108-105-");
    EXPECT_EQ(request_reward_done(2, p), "update2.php?name=65-108-105-");
    EXPECT_EQ(request_reward_done(3, p), "update3.php?name=65-108-105-");
}

TEST(protocol_requests, a_player_without_name_or_id_sends_empty_values) {
    const player_state p;  // defaults: no user id, no name, empty profile texts
    EXPECT_EQ(request_newlogin(p), "newlogin.php?dvice=");
    EXPECT_EQ(request_my_rank(p), "server.php?type=my_rank&name=");
    EXPECT_EQ(request_reward(2, p), "reward2.php?name=");
    // Untouched numbers are sent with their defaults, such as birth year 1370 and level 1, and are
    // not left empty like the texts.
    const std::string block = protocol_profile_block(p);
    EXPECT_EQ(block, "&fullname=&email=&tell=&birthday=1&birthmonth=1&birthyear=1370&sex=0&city="
                     "&level=1&minutes=0&iap=0&video=0&userid=&presenter=");
}

TEST(protocol_requests, only_the_requests_that_change_anything_carry_the_device) {
    player_state p;
    p.php_name = "Ali";
    p.user_id = "1700000000123456";
    // Both values are 32 characters long and end in a letter, so hexadecimal digits past 9 are
    // covered too.
    p.device_id = std::string(31, '1') + "a";
    p.device_secret = std::string(31, '2') + "b";
    const coding_key key{"abcdefghijklmnopqrstuvw", {3, 9, 14, 20, 27}};
    const std::string proof = "&device=" + p.device_id + "&secret=" + p.device_secret;
    // The comparison looks at the very end of the request. A request shorter than the proof would
    // make the subtraction wrap around and substr throw std::out_of_range.
    for (const std::string& r : {request_register("Ali", p), request_set_score(p, key)})
        EXPECT_EQ(r.substr(r.size() - proof.size()), proof) << r;
    // With a good pair the prize requests also gain the user id, placed between the name and the
    // proof.
    for (int prize = 1; prize <= 3; ++prize)
        for (const std::string& r : {request_reward(prize, p), request_reward_done(prize, p)})
            EXPECT_NE(r.find("?name=65-108-105-&userid=1700000000123456" + proof), std::string::npos) << r;
    for (const std::string& r : {request_newlogin(p), request_newupdate(p), request_high_score(), request_my_rank(p),
                                 request_get_score(p)})
        EXPECT_EQ(r.find("secret"), std::string::npos) << r;
    // A pair that is not of the form the server takes (a damaged save) is left out: the old form.
    p.device_secret = "XYZ";
    // Only the secret was damaged, yet the device id and the user id go as well: the three are
    // sent together or not at all.
    EXPECT_EQ(request_reward(1, p), "reward.php?name=65-108-105-");
}

TEST(protocol_coding, picks_the_configured_digits_of_the_digest) {
    // MD5 of the code points of "abcdefghijklmnopqrstuvw12341700000000123456" is
    // 6b3f186ab8f74bbfeeb3616f6b9bc2cd.
    coding_key key{"abcdefghijklmnopqrstuvw", {3, 9, 14, 20, 27}};
    // Positions count from 0 in the digest's 32 hexadecimal digits: digit 3 is f, 9 is 8, 14 is b,
    // 20 is 6 and 27 is b, giving "f8b6b".
    EXPECT_EQ(sc_coding("12341700000000123456", key), "f8b6b");
    key.positions = {0, 1, 2, 3, 31};
    EXPECT_EQ(sc_coding("12341700000000123456", key), "6b3fd");
}

TEST(protocol_coding, positions_must_be_five_increasing_digits_of_the_digest) {
    std::array<int, 5> pos{9, 9, 9, 9, 9};
    EXPECT_TRUE(parse_coding_positions("3,9,14,20,27", pos));
    EXPECT_EQ(pos, (std::array<int, 5>{3, 9, 14, 20, 27}));
    // Spaces around the numbers are accepted, and 0 and 31 are the first and last digit of the
    // digest.
    EXPECT_TRUE(parse_coding_positions(" 0, 1, 2, 3, 31 ", pos));
    EXPECT_EQ(pos, (std::array<int, 5>{0, 1, 2, 3, 31}));
    // Refused are too few or too many numbers, a repeated or falling one, one outside 0 to 31,
    // letters, and a trailing comma.
    for (const char* bad : {"", "1,2,3,4", "1,2,3,4,5,6", "1,2,2,3,4", "5,4,3,2,1", "0,1,2,3,32",
                            "-1,1,2,3,4", "a,b,c,d,e", "1,2,3,4,5,"}) {
        // A bad list must not leave the array half written; the values from before the call stay.
        std::array<int, 5> keep{7, 8, 9, 10, 11};
        EXPECT_FALSE(parse_coding_positions(bad, keep)) << bad;
        EXPECT_EQ(keep, (std::array<int, 5>{7, 8, 9, 10, 11})) << bad;
    }
}

TEST(protocol_rows, reads_both_reply_forms_and_keeps_values_as_they_come) {
    const auto a = read_score_rows(R"([{"name":"Ali","score":12345},{"name":"Sara","score":"900"}])");
    ASSERT_EQ(a.size(), 2u);
    EXPECT_EQ(a[0].name, "Ali");
    EXPECT_EQ(a[0].score, "12345");
    EXPECT_EQ(a[1].name, "Sara");
    EXPECT_EQ(a[1].score, "900");

    // The rows may also sit in an array under "default"; other keys of that object are ignored.
    const auto b = read_score_rows(R"({"default":[{"name":"Reza","score":7.5}],"other":1})");
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(b[0].name, "Reza");
    // Scores are kept as text. A whole number or a string comes through unchanged, but a number
    // with a fraction is written with two decimals.
    EXPECT_EQ(b[0].score, "7.50");

    // Items that are not objects are skipped, while an object lacking a name or score still makes
    // a row, with that text empty.
    const auto c = read_score_rows(R"([{"name":"x"}, 5, "y", {"score":3}])");
    ASSERT_EQ(c.size(), 2u);
    EXPECT_EQ(c[0].score, "");
    EXPECT_EQ(c[1].name, "");
    EXPECT_EQ(c[1].score, "3");

    // Broken JSON, an HTML page and valid JSON of another shape all read as no rows, not as an
    // error.
    for (const char* none : {"", "1", "[", "{\"x\":[]}", "{\"default\":5}", "<html>", "[]"})
        EXPECT_TRUE(read_score_rows(none).empty()) << none;
}

TEST(protocol_replies, login_reply_reads_as_seconds_away) {
    struct c { const char* body; double seconds; };
    // The whole body must be one number apart from surrounding blanks, so "12abc" is 0, not 12. A
    // negative value becomes 1, which keeps it apart from the 0 that an unreadable body gives.
    const c cases[] = {{"100000", 100000}, {"-5", 1},   {"0", 0},     {"", 0},      {"abc", 0},
                       {" 42\n", 42},      {"12abc", 0}, {"2.5", 2.5}, {"+7", 7},   {"nan", 0}};
    for (const auto& t : cases) EXPECT_DOUBLE_EQ(read_login_seconds(t.body), t.seconds) << t.body;
}

}  // namespace
