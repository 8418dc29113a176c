/*
 * Makes and checks the console's secrets with libsodium: slow password hashes, random tokens, and
 * SHA-256 and HMAC digests, the tokens and digests in hexadecimal. The password functions go
 * through one sodium_init gate first. Failure to hash comes back as an empty string, and
 * password_matches refuses an empty hash whatever the password.
 */
#include "server/console/auth.h"

#include <sodium.h>

#include <mutex>

#include "engine/crypto.h"

namespace {

// A hash of no one's password, checked for an unknown operator.
const std::string& stand_in_hash() {
    // Made once, at the first empty hash, by hash_password itself, so checking against it costs as
    // much as checking an operator's hash.
    static const std::string h = hash_password(random_hex(16));
    return h;
}

}  // namespace

bool console_crypto_ready() {
    static const bool ready = sodium_init() >= 0;
    return ready;
}

std::string hash_password(const std::string& password) {
    if (!console_crypto_ready()) return "";
    char out[crypto_pwhash_STRBYTES];
    // The text written to out carries its own salt and cost settings, so nothing else need be
    // stored to verify it.
    if (crypto_pwhash_str_alg(out, password.data(), password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                              crypto_pwhash_MEMLIMIT_INTERACTIVE, crypto_pwhash_ALG_ARGON2ID13) != 0)
        return "";
    return out;
}

bool password_matches(const std::string& hash, const std::string& password) {
    if (!console_crypto_ready()) return false;
    const std::string& h = hash.empty() ? stand_in_hash() : hash;
    const bool ok = crypto_pwhash_str_verify(h.c_str(), password.data(), password.size()) == 0;
    return ok && !hash.empty();
}

std::string random_hex(int bytes) {
    console_crypto_ready();
    std::string raw(static_cast<std::size_t>(bytes), '\0');
    randombytes_buf(raw.data(), raw.size());
    return eng::hex_of(reinterpret_cast<const unsigned char*>(raw.data()), raw.size());
}

std::string sha256_hex(const std::string& text) {
    unsigned char d[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(d, reinterpret_cast<const unsigned char*>(text.data()), text.size());
    return eng::hex_of(d, sizeof d);
}

std::string hmac_hex(const std::string& key, const std::string& text) {
    unsigned char d[crypto_auth_hmacsha256_BYTES];
    crypto_auth_hmacsha256_state st;
    crypto_auth_hmacsha256_init(&st, reinterpret_cast<const unsigned char*>(key.data()), key.size());
    crypto_auth_hmacsha256_update(&st, reinterpret_cast<const unsigned char*>(text.data()), text.size());
    crypto_auth_hmacsha256_final(&st, d);
    return eng::hex_of(d, sizeof d);
}

bool same_secret(const std::string& a, const std::string& b) {
    // sodium_memcmp reads the same length from both, so the sizes must agree first.
    return a.size() == b.size() && sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}
