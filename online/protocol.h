// The game server's protocol: every request text the game sends, the score signature and the readers
// of the replies. Pure functions over the player state; the game and kelvaro-server share them.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/player.h"

// The secret and the five digest positions that sign a score post; settings shared with the server.
struct coding_key {
    std::string mycode;                        // 23-character secret prefix
    std::array<int, 5> positions{3, 9, 14, 20, 27};  // increasing, 0-based into the 32 hex digits
};

// Reads "3,9,14,20,27": five increasing positions within the 32 digits; false leaves out untouched.
bool parse_coding_positions(std::string_view text, std::array<int, 5>& out);

// The score signature: five lower-case hex digits of the MD5 of the code-point form of mycode + payload.
std::string sc_coding(std::string_view payload, const coding_key& key);

// The code-point form of a UTF-8 text (the game's sc_utf8): each code point in decimal followed by "-".
std::string protocol_code_points(std::string_view text);

// Decodes the code-point form back into UTF-8. False (out untouched) when the text is not a list of
// "digits-" items, a code point is a control character, a surrogate or above U+10FFFF, or there are
// more than max_chars of them.
bool protocol_decode_code_points(std::string_view encoded, std::size_t max_chars, std::string& out);

// A whole number as the server gets it: decimal, a minus sign when negative (the floor of a fraction).
std::string protocol_integer(double value);

// A form field's or a query's value, percent-encoded (the unreserved characters as they are).
std::string protocol_form_value(std::string_view text);

// The longest profile text, in characters (code points), that the profile screen takes; the server
// takes at least this much.
constexpr std::size_t profile_text_max = 50;

// A profile text as it travels: its first profile_text_max characters, control characters as spaces, in
// code-point form. A longer text from an older save still goes out in a form the server takes.
std::string protocol_profile_text(const std::string& text);

// The profile block of register and set_score, "&fullname=…" to "&presenter=…", in its fixed order.
std::string protocol_profile_block(const player_state& p);

// A device id or a device's secret as the server takes them: 32 lower-case hexadecimal digits.
bool protocol_is_device_key(std::string_view s);

// "&device=…&secret=…": the device's id and its secret, which the requests that change anything carry
// (register and set_score; the prize requests with "&userid=" before them) so that the server knows them
// from the player's own device. Empty while the device has no valid pair.
std::string protocol_device_proof(const player_state& p);

// The request texts, each to be appended to the server base URL.
std::string request_newlogin(const player_state& p);
std::string request_newupdate(const player_state& p);
std::string request_time();
std::string request_register(const std::string& typed_name, const player_state& p);
std::string request_high_score();
std::string request_my_rank(const player_state& p);
std::string request_get_score(const player_state& p);
std::string request_set_score(const player_state& p, const coding_key& key);
// Prize 1 coins, 2 gems, 3 vouchers: the request for what is pending, and the acknowledgement.
std::string request_reward(int prize, const player_state& p);
std::string request_reward_done(int prize, const player_state& p);

// One leaderboard row as it came: the name, and the score as text (a number becomes its text form).
struct score_row {
    std::string name;
    std::string score;
};

// Reads a JSON list of rows: an array of {"name","score"} objects, or an object whose "default" holds
// one. Anything else gives no rows; a row that is not an object is skipped.
std::vector<score_row> read_score_rows(std::string_view body);

// A reply read as a decimal number (blanks around it allowed); 0 when it is not one.
double read_reply_number(std::string_view body);

// The away time of a login reply: the number, with a negative one counting as 1 second.
double read_login_seconds(std::string_view body);
