// The game server's protocol: request texts, the score signature and the reply readers.
#include "online/protocol.h"

#include <algorithm>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

#include <nlohmann/json.hpp>

#include "engine/crypto.h"
#include "text/helpers.h"
#include "text/utf8.h"

namespace {

// Writes one code point as one to four UTF-8 bytes: the first byte marks the length and holds the
// top bits, each later one holds six more. U+0633 becomes 0xD8 0xB3. Nothing is checked here;
// protocol_decode_code_points turns away surrogates and values above 0x10FFFF before it calls.
void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// The code-point form holds only digits and "-", so the result can stand in a query without
// percent-encoding.
std::string enc(const std::string& text) { return sc_utf8(text); }

// A number as the game shows it: whole numbers without a decimal point, others with two decimals.
std::string number_text(double v) {
    char buf[64];
    // Below 1e15 a double holds whole numbers exactly, so "%.0f" prints the true value: 12 gives
    // "12", while 2.5 gives "2.50".
    if (std::isfinite(v) && v == std::floor(v) && std::fabs(v) < 1e15)
        std::snprintf(buf, sizeof buf, "%.0f", v);
    else
        std::snprintf(buf, sizeof buf, "%.2f", v);
    return buf;
}

// The type is tested before each get, because the JSON library throws on a mismatched one. The
// number 1200 and the string "1200" give the same text; null, an array or an object gives an empty
// one.
std::string row_text(const nlohmann::json& v) {
    if (v.is_string()) return v.get<std::string>();
    if (v.is_number()) return number_text(v.get<double>());
    if (v.is_boolean()) return v.get<bool>() ? "1" : "0";
    return "";
}

const char* reward_script(int prize) {
    switch (prize) {
        case 2: return "reward2.php?name=";
        case 3: return "reward3.php?name=";
        default: return "reward.php?name=";
    }
}

// The cases must stay in step with reward_script, so that an acknowledgement names the same prize
// as its request. Here too, numbers other than 2 and 3 fall to the first prize's script.
const char* reward_done_script(int prize) {
    switch (prize) {
        case 2: return "update2.php?name=";
        case 3: return "update3.php?name=";
        default: return "update.php?name=";
    }
}

}  // namespace

// Collects the numbers in a local array and copies it to the caller's only after the whole text
// has passed. Spaces may stand around a number.
bool parse_coding_positions(std::string_view text, std::array<int, 5>& out) {
    std::array<int, 5> got{};
    std::size_t at = 0;
    for (int k = 0; k < 5; ++k) {
        while (at < text.size() && text[at] == ' ') ++at;
        int v = -1;
        auto [end, ec] = std::from_chars(text.data() + at, text.data() + text.size(), v);
        // A failed read is caught by its error code. Each number must exceed the one before it, so
        // a duplicate as in "3,9,9,20,27" fails at the third.
        if (ec != std::errc{} || v < 0 || v > 31 || (k > 0 && v <= got[k - 1])) return false;
        got[k] = v;
        at = static_cast<std::size_t>(end - text.data());
        while (at < text.size() && text[at] == ' ') ++at;
        if (k < 4) {
            if (at >= text.size() || text[at] != ',') return false;
            ++at;
        }
    }
    // Text left after the fifth number, such as a trailing comma or a sixth number, refuses the
    // whole list.
    if (at != text.size()) return false;
    out = got;
    return true;
}

// The digest is taken over the code-point form, not the raw bytes: a joined text "a1" is hashed as
// "97-49-". Whoever checks the signature must convert in the same way first.
std::string sc_coding(std::string_view payload, const coding_key& key) {
    std::string joined = key.mycode;
    joined += payload;
    const std::string digest = eng::md5_hex(sc_utf8(joined));
    std::string sig;
    // A position outside the digest is passed over, which gives a shorter signature instead of a
    // read past the end.
    for (int p : key.positions)
        if (p >= 0 && p < static_cast<int>(digest.size())) sig += digest[static_cast<std::size_t>(p)];
    return sig;
}

std::string protocol_code_points(std::string_view text) { return sc_utf8(std::string(text)); }

// Reads one "digits-" item per turn, so "1587-1604-" gives two characters. The last item needs its
// "-" as well; an empty input succeeds with an empty text.
bool protocol_decode_code_points(std::string_view encoded, std::size_t max_chars, std::string& out) {
    std::string text;
    std::size_t count = 0;
    std::size_t at = 0;
    while (at < encoded.size()) {
        std::size_t digits = 0;
        unsigned long cp = 0;
        while (at < encoded.size() && encoded[at] >= '0' && encoded[at] <= '9') {
            // The limit also keeps cp from overflowing, since it stays at or below 9999999.
            // Leading zeros count as digits.
            if (++digits > 7) return false;  // 1114111 has seven digits
            cp = cp * 10 + static_cast<unsigned long>(encoded[at] - '0');
            ++at;
        }
        if (digits == 0 || at >= encoded.size() || encoded[at] != '-') return false;
        ++at;
        if (cp < 0x20 || cp == 0x7F || (cp >= 0x80 && cp < 0xA0)) return false;
        if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) return false;
        if (++count > max_chars) return false;
        append_utf8(text, static_cast<char32_t>(cp));
    }
    out = std::move(text);
    return true;
}

std::string protocol_integer(double value) {
    // NaN and the infinities must leave here, because converting them to an integer below would be
    // undefined.
    if (!std::isfinite(value)) return "0";
    double v = std::floor(value);
    // Keep within what a 64-bit integer holds exactly enough for the server to parse.
    constexpr double limit = 9.0e15;
    // The limit lies just under 2^53, where doubles still hold every whole number; 1e20 goes out
    // as "9000000000000000".
    if (v > limit) v = limit;
    if (v < -limit) v = -limit;
    char buf[32];
    std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(v));
    return buf;
}

std::string protocol_profile_text(const std::string& text) {
    std::string out;
    std::size_t n = 0;
    for (char32_t c : utf8_to_codepoints(text)) {
        if (++n > profile_text_max) break;
        // These are the control ranges that protocol_decode_code_points refuses, so a tab travels
        // as "32-" and does not spoil the whole text.
        if (c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0)) c = U' ';
        out += std::to_string(static_cast<unsigned long>(c));
        out.push_back('-');
    }
    return out;
}

std::string protocol_profile_block(const player_state& p) {
    // This local name hides the file's own enc, so the free texts below get the length cap and the
    // control-character replacement.
    const auto enc = protocol_profile_text;
    std::string s;
    s += "&fullname=" + enc(p.profile_name);
    s += "&email=" + enc(p.profile_email);
    s += "&tell=" + enc(p.profile_phone);
    s += "&birthday=" + protocol_integer(p.profile_birth_day);
    s += "&birthmonth=" + protocol_integer(p.profile_birth_month);
    s += "&birthyear=" + protocol_integer(p.profile_birth_year);
    s += "&sex=" + protocol_integer(p.profile_sex);
    s += "&city=" + enc(p.profile_city);
    s += "&level=" + protocol_integer(p.xp_level);
    s += "&minutes=" + protocol_integer(p.stats_time_min);
    s += "&iap=" + protocol_integer(p.iap_value);
    s += "&video=" + protocol_integer(p.ads_value);
    s += "&userid=" + p.user_id;
    s += "&presenter=" + enc(p.presenter);
    return s;
}

bool protocol_is_device_key(std::string_view s) {
    return s.size() == 32 && std::all_of(s.begin(), s.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

std::string protocol_device_proof(const player_state& p) {
    if (!protocol_is_device_key(p.device_id) || !protocol_is_device_key(p.device_secret)) return "";
    return "&device=" + p.device_id + "&secret=" + p.device_secret;
}

std::string request_newlogin(const player_state& p) { return "newlogin.php?dvice=" + p.user_id; }

std::string request_newupdate(const player_state& p) { return "newupdate.php?dvice=" + p.user_id; }

std::string request_time() { return "time.php"; }

std::string request_register(const std::string& typed_name, const player_state& p) {
    return "server.php?type=register&name=" + enc(typed_name) + protocol_profile_block(p) + protocol_device_proof(p);
}

std::string request_high_score() { return "server.php?type=high_score"; }

std::string request_my_rank(const player_state& p) {
    return "server.php?type=my_rank&name=" + enc(p.php_name);
}

std::string request_get_score(const player_state& p) {
    return "server.php?type=get_score&name=" + enc(p.php_name);
}

std::string request_set_score(const player_state& p, const coding_key& key) {
    // The score is turned into text once, so the signed and the sent value are the same: 1200.7 is
    // "1200" in both. The user id follows it in the payload without a separator.
    const std::string score = protocol_integer(p.best_score);
    return "server.php?type=set_score&name=" + enc(p.php_name) + "&score=" + score +
           protocol_profile_block(p) + "&coding=" + sc_coding(score + p.user_id, key) + protocol_device_proof(p);
}

// A prize request proves that it comes from the device of the name's user id.
std::string prize_proof(const player_state& p) {
    // Without a valid device pair the user id is left out too, and the request ends after the
    // name.
    const std::string proof = protocol_device_proof(p);
    return proof.empty() ? "" : "&userid=" + p.user_id + proof;
}

std::string request_reward(int prize, const player_state& p) {
    return reward_script(prize) + enc(p.php_name) + prize_proof(p);
}

std::string request_reward_done(int prize, const player_state& p) {
    return reward_done_script(prize) + enc(p.php_name) + prize_proof(p);
}

std::vector<score_row> read_score_rows(std::string_view body) {
    std::vector<score_row> rows;
    // The last argument turns exceptions off, so malformed JSON comes back as a discarded value
    // and gives no rows.
    const auto doc = nlohmann::json::parse(body.begin(), body.end(), nullptr, false);
    if (doc.is_discarded()) return rows;
    const nlohmann::json* list = &doc;
    if (doc.is_object()) {
        auto it = doc.find("default");
        if (it == doc.end()) return rows;
        list = &*it;
    }
    if (!list->is_array()) return rows;
    for (const auto& item : *list) {
        if (!item.is_object()) continue;
        // A missing "name" or "score" leaves that field empty, and the row is still kept.
        score_row r;
        if (auto n = item.find("name"); n != item.end()) r.name = row_text(*n);
        if (auto s = item.find("score"); s != item.end()) r.score = row_text(*s);
        rows.push_back(std::move(r));
    }
    return rows;
}

double read_reply_number(std::string_view body) {
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!body.empty() && blank(body.front())) body.remove_prefix(1);
    while (!body.empty() && blank(body.back())) body.remove_suffix(1);
    if (body.empty()) return 0;
    double v = 0;
    const char* first = body.data();
    // from_chars accepts a minus sign but no plus, so a leading plus is stepped over.
    if (*first == '+') ++first;
    auto [end, ec] = std::from_chars(first, body.data() + body.size(), v);
    // The number must fill the whole text, so "12abc" gives 0. The finite test is needed because
    // from_chars also reads "inf" and "nan".
    if (ec != std::errc{} || end != body.data() + body.size() || !std::isfinite(v)) return 0;
    return v;
}

double read_login_seconds(std::string_view body) {
    const double r = read_reply_number(body);
    // "-30" gives 1, while an unreadable reply gives 0, the same as a real "0".
    return r < 0 ? 1 : r;
}

std::string protocol_form_value(std::string_view text) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    // The bytes are taken as unsigned so that those above 0x7F shift to a valid index into hex. A
    // space becomes "%20", and U+0633 becomes "%D8%B3".
    for (unsigned char c : text) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
            c == '.' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}
