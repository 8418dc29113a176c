// Digests the game needs: SHA-1 and HMAC-SHA1 for the save seal, MD5 for the score signature.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace eng {

// SHA-1 of the bytes, as 40 lower-case hexadecimal digits.
std::string sha1_hex(std::string_view bytes);

// HMAC (RFC 2104) with SHA-1 of the text under the key, as 40 lower-case hexadecimal digits.
std::string hmac_sha1_hex(std::string_view key, std::string_view text);

// MD5 of the bytes, as 32 lower-case hexadecimal digits.
std::string md5_hex(std::string_view bytes);

// The bytes as lower-case hexadecimal digits, two to a byte.
std::string hex_of(const unsigned char* bytes, std::size_t n);

}  // namespace eng
