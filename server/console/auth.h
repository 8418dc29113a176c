// The console's secrets: operators' passwords kept as Argon2id hashes (libsodium), random session and
// form tokens, and their digests.
#pragma once
#include <string>

// False when libsodium cannot start (no source of randomness).
bool console_crypto_ready();
// The password's Argon2id hash in libsodium's text form; empty when it cannot be made (out of memory).
std::string hash_password(const std::string& password);
// Whether the password is the hash's. An empty hash stands for an unknown operator: a hash is still
// checked, so that the answer takes as long either way.
bool password_matches(const std::string& hash, const std::string& password);
// bytes random bytes in hexadecimal.
std::string random_hex(int bytes);
std::string sha256_hex(const std::string& text);
std::string hmac_hex(const std::string& key, const std::string& text);
// Equal texts, compared in time that does not depend on where they differ.
bool same_secret(const std::string& a, const std::string& b);
