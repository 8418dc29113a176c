// The digests against their published test vectors (FIPS 180 for SHA-1, RFC 1321 for MD5, RFC 2202 for
// HMAC-SHA1), including a key longer than a block and texts that cross block boundaries.
#include <gtest/gtest.h>

#include <string>

#include "engine/crypto.h"

// Compares the hex text of each digest with a fixed lower-case string, first for the plain hashes
// and then for the keyed one. Both tests walk a table of rows, and the trace names the failing
// input.
TEST(crypto, digests_match_the_published_vectors) {
    struct row {
        std::string text, sha1, md5;
    };
    // With 64-byte blocks, the 56-byte text leaves no room for the end mark and the 8-byte length,
    // so padding spills into a second block. The 1000-byte text fills 15 blocks and leaves 40
    // bytes.
    const row rows[] = {
        {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709", "d41d8cd98f00b204e9800998ecf8427e"},
        {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d", "900150983cd24fb0d6963f7d28e17f72"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "84983e441c3bd26ebaae4aa1f95129e5e54670f1",
         "8215ef0796a20bcaaae116d3876c664a"},
        {std::string(1000, 'a'), "291e9a6c66994949b57ba5e650361e98fc36b1ba", "cabe45dcc9ae5b66ba86600cca6b8ba8"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.text.substr(0, 20));
        EXPECT_EQ(eng::sha1_hex(r.text), r.sha1);
        EXPECT_EQ(eng::md5_hex(r.text), r.md5);
    }
}

TEST(crypto, hmac_sha1_matches_rfc_2202) {
    struct row {
        std::string key, text, mac;
    };
    // Keys over 64 bytes are hashed first and shorter ones are padded with zeros; the 64-byte key
    // sits on the border and is used as it is.
    const row rows[] = {
        {std::string(20, '\x0b'), "Hi There", "b617318655057264e28bc0b6fb378c8ef146be00"},
        {"Jefe", "what do ya want for nothing?", "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79"},
        {std::string(20, '\xaa'), std::string(50, '\xdd'), "125d7342b9ac11cd91a39af48aa17b4f63f175d3"},
        {std::string(80, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First",
         "aa4ae5e15272d00e95705637ce8a3b55ed402112"},
        {std::string(80, '\xaa'), "Test Using Larger Than Block-Size Key and Larger Than One Block-Size Data",
         "e8e99d0f45237d786d6bbaa7965c7808bbff1a91"},
        {std::string(64, 'k'), "a key of exactly one block", "d5c675914784c1225791e3440c3e3c9e361a9d13"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.text);
        EXPECT_EQ(eng::hmac_sha1_hex(r.key, r.text), r.mac);
    }
}
