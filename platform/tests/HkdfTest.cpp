/*
 * Runs HKDF with SHA-256 against known outputs, compared as hex text, and probes both ends of the
 * output length it accepts.
 */
#include "platform/crypto/Hkdf.hpp"

#include "platform/crypto/CryptoError.hpp"
#include "platform/tests/CryptoPrimitivesTestSupport.hpp"

#include <gtest/gtest.h>

using namespace zentrova::platform;
using testsupport::hex;
using testsupport::hexOf;

TEST(HkdfTest, MatchesTheReferenceVectors) {
    struct Case {
        const char* name;
        Bytes ikm, salt, info;
        std::size_t length;
        const char* okm;
    };
    const Case cases[] = {
        {"basic", Bytes(22, 0x0b), hex("000102030405060708090a0b0c"), hex("f0f1f2f3f4f5f6f7f8f9"), 42,
         "3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf34007208d5b887185865"},
        // No salt and no info: the default salt of zeros applies.
        {"empty salt and info",
         Bytes(22, 0x0b),
         {},
         {},
         42,
         "8da4e775a563c18f715f802a063c5a31b8a11f5c5ee1879ec3454e5f3c738d2d9d201395faa4b61a96c8"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(hexOf(Hkdf::sha256(c.ikm, c.salt, c.info, c.length)), c.okm) << c.name;
}

TEST(HkdfTest, OutputLengthMustBeInRange) {
    // HKDF numbers its blocks with one byte starting at 1 and SHA-256 gives 32 bytes a block, so
    // 255 * 32 = 8160 bytes is the longest output. One byte more would need block 256. A length of
    // zero is refused with the same CryptoError.
    EXPECT_EQ(Hkdf::sha256(Bytes(32, 1), {}, {}, 255 * 32).size(), 255u * 32);
    for (std::size_t length : {std::size_t{0}, std::size_t{255 * 32 + 1}})
        EXPECT_THROW(Hkdf::sha256(Bytes(32, 1), {}, {}, length), CryptoError) << length;
}
