// SHA-1, HMAC-SHA1 and MD5 through OpenSSL's libcrypto. Its plain digest functions are used rather than
// the EVP interface: an EVP digest first loads the whole default provider (every algorithm's tables,
// about 2 MiB of the game's memory), where the game needs these two digests and nothing else of it.
#define OPENSSL_SUPPRESS_DEPRECATED
#include "engine/crypto.h"

#include <openssl/md5.h>
#include <openssl/sha.h>

#include <cstring>

namespace eng {
namespace {

void sha1(std::string_view a, std::string_view b, unsigned char out[SHA_DIGEST_LENGTH]) {
    SHA_CTX c;
    SHA1_Init(&c);
    SHA1_Update(&c, a.data(), a.size());
    SHA1_Update(&c, b.data(), b.size());
    SHA1_Final(out, &c);
}

}  // namespace

std::string sha1_hex(std::string_view bytes) {
    unsigned char out[SHA_DIGEST_LENGTH];
    sha1(bytes, {}, out);
    return hex_of(out, SHA_DIGEST_LENGTH);
}

std::string md5_hex(std::string_view bytes) {
    MD5_CTX c;
    unsigned char out[MD5_DIGEST_LENGTH];
    MD5_Init(&c);
    MD5_Update(&c, bytes.data(), bytes.size());
    MD5_Final(out, &c);
    return hex_of(out, MD5_DIGEST_LENGTH);
}

// HMAC as RFC 2104 gives it, over SHA-1's 64-byte blocks.
std::string hmac_sha1_hex(std::string_view key, std::string_view text) {
    unsigned char block[SHA_CBLOCK] = {};
    if (key.size() > SHA_CBLOCK) sha1(key, {}, block);
    else std::memcpy(block, key.data(), key.size());
    unsigned char pad[SHA_CBLOCK], inner[SHA_DIGEST_LENGTH], out[SHA_DIGEST_LENGTH];
    for (int i = 0; i < SHA_CBLOCK; ++i) pad[i] = block[i] ^ 0x36;
    sha1({reinterpret_cast<const char*>(pad), SHA_CBLOCK}, text, inner);
    for (int i = 0; i < SHA_CBLOCK; ++i) pad[i] = block[i] ^ 0x5c;
    sha1({reinterpret_cast<const char*>(pad), SHA_CBLOCK},
         {reinterpret_cast<const char*>(inner), SHA_DIGEST_LENGTH}, out);
    return hex_of(out, SHA_DIGEST_LENGTH);
}

std::string hex_of(const unsigned char* bytes, std::size_t n) {
    static const char digits[] = "0123456789abcdef";
    std::string out(n * 2, '0');
    for (std::size_t i = 0; i < n; ++i) {
        out[2 * i] = digits[bytes[i] >> 4];
        out[2 * i + 1] = digits[bytes[i] & 15];
    }
    return out;
}

}  // namespace eng
