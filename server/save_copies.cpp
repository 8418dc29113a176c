// The checks of a save copy and of the carrying codes, away from the routes that answer them.
#include "server/save_copies.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <cmath>
#include <cstring>

#include "engine/crypto.h"
#include "engine/ini.h"

namespace {

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A form's key or value decoded: "+" a space, %XX a byte; false on a malformed escape or when the result
// would pass max bytes.
bool decode_form_part(const char* b, const char* e, std::size_t max, std::string& out) {
    out.clear();
    for (const char* p = b; p < e; ++p) {
        if (out.size() >= max) return false;
        if (*p == '%') {
            if (e - p < 3) return false;
            const int hi = hex_value(p[1]), lo = hex_value(p[2]);
            if (hi < 0 || lo < 0) return false;
            out += static_cast<char>(hi * 16 + lo);
            p += 2;
        } else if (*p == '+') {
            out += ' ';
        } else {
            out += *p;
        }
    }
    return true;
}

constexpr const char* global_section = "global";
constexpr const char* hash_section = "hash";

long long whole_of(double v) {
    if (!std::isfinite(v)) return 0;
    if (v > 9e15) return 9000000000000000LL;
    if (v < -9e15) return -9000000000000000LL;
    return static_cast<long long>(v);
}

}  // namespace

bool parse_form(const std::string& body, const std::vector<form_key>& allowed,
                std::map<std::string, std::string>& out) {
    out.clear();
    if (body.empty()) return true;
    const char* p = body.data();
    const char* end = p + body.size();
    std::string key, value;
    while (true) {
        const char* amp = static_cast<const char*>(std::memchr(p, '&', static_cast<std::size_t>(end - p)));
        const char* piece_end = amp ? amp : end;
        const char* eq = static_cast<const char*>(std::memchr(p, '=', static_cast<std::size_t>(piece_end - p)));
        if (!eq || eq == p) return false;
        if (!decode_form_part(p, eq, 64, key)) return false;
        const form_key* k = nullptr;
        for (const auto& a : allowed)
            if (key == a.name) k = &a;
        if (!k || out.count(key)) return false;
        if (!decode_form_part(eq + 1, piece_end, k->max_bytes, value)) return false;
        out.emplace(key, value);
        if (!amp) break;
        p = amp + 1;
    }
    return true;
}

bool sealed_save_for(const std::string& text, const std::string& key, const std::string& userid, std::string& why) {
    if (key.empty()) {
        why = "no save_key";
        return false;
    }
    eng::ini_file ini = eng::ini_file::from_text(text);
    if (!ini.section_exists(global_section) || !ini.section_exists(hash_section)) {
        why = "not a sealed save";
        return false;
    }
    const std::string stored = ini.read_string(hash_section, hash_section, "");
    ini.section_delete(hash_section);
    const std::string unsealed = ini.text();
    const std::string seal = eng::hmac_sha1_hex(key, unsealed);
    if (stored.size() != seal.size() || CRYPTO_memcmp(stored.data(), seal.data(), seal.size()) != 0) {
        why = "the seal does not verify";
        return false;
    }
    if (ini.read_string(global_section, "user_id", "") != userid) {
        why = "another player's save";
        return false;
    }
    if (!ini.read_string(global_section, "device_secret", "").empty()) {
        why = "a device's secret inside";
        return false;
    }
    return true;
}

save_summary summarize_save(const std::string& text) {
    const eng::ini_file ini = eng::ini_file::from_text(text);
    save_summary s;
    s.level = whole_of(ini.read_real(global_section, "xp_level", 0));
    s.coins = whole_of(ini.read_real(global_section, "money", 0));
    s.gems = whole_of(ini.read_real(global_section, "gem", 0));
    return s;
}

bool storable_text(const std::string& text) {
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    for (std::size_t i = 0; i < n;) {
        const unsigned char c = s[i];
        if (c == 0) return false;
        if (c < 0x80) {
            ++i;
            continue;
        }
        std::size_t len;
        unsigned int cp;
        if ((c & 0xE0) == 0xC0) {
            len = 2;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            len = 3;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            len = 4;
            cp = c & 0x07;
        } else {
            return false;
        }
        if (i + len > n) return false;
        for (std::size_t k = 1; k < len; ++k) {
            if ((s[i + k] & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (s[i + k] & 0x3F);
        }
        // Overlong forms, surrogates and code points past Unicode's end are not UTF-8.
        if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) || cp > 0x10FFFF ||
            (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += len;
    }
    return true;
}

const char code_alphabet[] = "23456789ABCDEFGHJKMNPQRSTUVWXYZ";

std::string random_code(std::size_t count) {
    constexpr unsigned alphabet_size = sizeof code_alphabet - 1;  // 31
    // Bytes below the largest multiple of the alphabet's size map evenly onto it; the rest are drawn again.
    constexpr unsigned even = 256 - 256 % alphabet_size;
    std::string out;
    while (out.size() < count) {
        unsigned char buf[32];
        if (RAND_bytes(buf, sizeof buf) != 1) return "";
        for (unsigned char b : buf)
            if (b < even && out.size() < count) out += code_alphabet[b % alphabet_size];
    }
    return out;
}

std::string grouped_code(const std::string& code) {
    std::string out;
    for (std::size_t i = 0; i < code.size(); ++i) {
        if (i > 0 && i % 4 == 0) out += '-';
        out += code[i];
    }
    return out;
}

std::string normalized_code(const std::string& typed, std::size_t count) {
    std::string out;
    for (char c : typed) {
        if (c == ' ' || c == '-') continue;
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (!std::strchr(code_alphabet, c) || c == 0) return "";
        out += c;
        if (out.size() > count) return "";
    }
    return out.size() == count ? out : "";
}

std::string code_hash(const std::string& normalized) {
    const std::string text = "kelvaro code " + normalized;
    unsigned char d[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), d);
    return eng::hex_of(d, sizeof d);
}
