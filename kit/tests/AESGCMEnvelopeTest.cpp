#include "kit/Crypto/AESGCMEnvelope.hpp"

#include "kit/tests/CryptoTestSupport.hpp"

#include <gtest/gtest.h>

using namespace zentrova::kit;
using namespace zentrova::kit::testsupport;
using zentrova::platform::Bytes;
using zentrova::platform::bytesOf;
using Code = AESGCMEnvelopeError::Code;

TEST(AESGCMEnvelopeTest, FixedNonceGivesKnownBytes) {
    struct Case {
        Bytes key, nonce, plaintext;
        const char* envelope;
    };
    const Case cases[] = {
        {repeated(32, 0), repeated(12, 0), {}, "00000000000000000000000000530f8afbc74536b9a963b4f1c4cb738b"},
        {repeated(32, 0), repeated(12, 0), repeated(16, 0),
         "00000000000000000000000000cea7403d4d606b6e074ec5d3baf39d18d0d1c8a799996bf0265b98b5d48ab919"},
        // Sealed by Node's own AES-GCM.
        {repeated(32, 7), repeated(12, 12), Bytes(bytesOf("{\"a\":1}").begin(), bytesOf("{\"a\":1}").end()),
         "000c0c0c0c0c0c0c0c0c0c0c0cc1b7f03213a8f57297bee4e6eb6fd7ca1542b649cce31c"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(hexOf(AESGCMEnvelope::encryptWithFixedNonce(c.plaintext, c.key, c.nonce)), c.envelope);
        EXPECT_EQ(AESGCMEnvelope::decrypt(hex(c.envelope), c.key), c.plaintext);
    }
}

TEST(AESGCMEnvelopeTest, SealsWithAFreshNonceEveryTime) {
    const Bytes key = repeated(32, 3);
    const Bytes plaintext = repeated(40, 'x');
    Bytes first = AESGCMEnvelope::encrypt(plaintext, key);
    Bytes second = AESGCMEnvelope::encrypt(plaintext, key);
    ASSERT_EQ(first.size(), 29u + plaintext.size());
    EXPECT_EQ(first[0], 0x00);
    EXPECT_NE(Bytes(first.begin() + 1, first.begin() + 13), Bytes(second.begin() + 1, second.begin() + 13));
    EXPECT_NE(Bytes(first.begin() + 13, first.end() - 16), Bytes(second.begin() + 13, second.end() - 16));
    EXPECT_EQ(AESGCMEnvelope::decrypt(first, key), plaintext);
    EXPECT_EQ(AESGCMEnvelope::decrypt(second, key), plaintext);

    Bytes empty = AESGCMEnvelope::encrypt({}, key);
    EXPECT_EQ(empty.size(), 29u);
    EXPECT_TRUE(AESGCMEnvelope::decrypt(empty, key).empty());
}

TEST(AESGCMEnvelopeTest, ErrorsComeInTheirOrder) {
    const Bytes key = repeated(32, 1);
    const Bytes good = AESGCMEnvelope::encrypt(bytesOf("payload"), key);
    Bytes version1 = repeated(29, 0);
    version1[0] = 0x01;
    struct Case {
        const char* name;
        Bytes data, key;
        Code expected;
    };
    const Case cases[] = {
        {"short key with a malformed envelope", repeated(3, 9), repeated(31, 1), Code::invalidKey},
        {"long key", good, repeated(33, 1), Code::invalidKey},
        {"28 bytes", repeated(28, 0), key, Code::invalidBundle},
        {"version 1", version1, key, Code::unsupportedVersion},
        {"zeros", repeated(29, 0), key, Code::authenticationFailed},
        {"another key", good, repeated(32, 2), Code::authenticationFailed},
    };
    for (const auto& c : cases)
        EXPECT_EQ(thrownCode<AESGCMEnvelopeError>([&] { AESGCMEnvelope::decrypt(c.data, c.key); }),
                  c.expected)
            << c.name;
    for (std::size_t size : {31u, 33u})
        EXPECT_EQ(thrownCode<AESGCMEnvelopeError>([&] { AESGCMEnvelope::encrypt({}, repeated(size, 1)); }),
                  Code::invalidKey);
}

TEST(AESGCMEnvelopeTest, AnyFlippedBitAfterTheVersionFailsAuthentication) {
    const Bytes key = repeated(32, 5);
    const Bytes good = AESGCMEnvelope::encrypt(bytesOf("abc"), key);
    for (std::size_t i = 1; i < good.size(); ++i) {
        for (int bit = 0; bit < 8; ++bit) {
            Bytes tampered = good;
            tampered[i] ^= static_cast<std::uint8_t>(1 << bit);
            EXPECT_EQ(thrownCode<AESGCMEnvelopeError>([&] { AESGCMEnvelope::decrypt(tampered, key); }),
                      Code::authenticationFailed)
                << "byte " << i << " bit " << bit;
        }
    }
}
