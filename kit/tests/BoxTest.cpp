/*
 * Tests public-key sealed bundles: deriving a key pair from a 32-byte seed, sealing to the public
 * key and opening with the secret key. A bundle is the 32-byte ephemeral public key, the 24-byte
 * nonce, the 16-byte authentication tag and then the ciphertext, so it is 72 bytes longer than its
 * plaintext. Fixed vectors pin the format, while fresh bundles are checked through sizes, round
 * trips and tampering.
 */
#include "kit/Crypto/Box.hpp"

#include "kit/tests/CryptoTestSupport.hpp"

#include <gtest/gtest.h>

#include <sstream>

using namespace zentrova::kit;
using namespace zentrova::kit::testsupport;
using zentrova::platform::Bytes;
using zentrova::platform::bytesOf;
using BoxCode = BoxError::Code;

namespace {
// The key pair of the seed 00..1f and a bundle sealed to it by an independent NaCl implementation,
// with the ephemeral secret key 11..11 and the nonce 22..22.
constexpr const char* seedPublicKey = "4701d08488451f545a409fb58ae3e58581ca40ac3f7f114698cd71deac73ca01";
constexpr const char* seedSecretKey = "3d907bdb370a76a49033aa61f8b1553a07a5526fdd2c9897184d3ec998180948";
// The 77 bytes are 32 for the key, 24 for the nonce, 16 for the tag and 5 for "hello".
constexpr const char* helloBundle = "7b4e909bbe7ffe44c465a220037d608ee35897d31ef972f07f74892cb0f73f1322222222"
                                    "2222222222222222222222222222222222222222"
                                    "3bd05812bcc259f92460cfcfde37beaf85144ba0ab";
} // namespace

TEST(BoxTest, KeyPairsComeFromTheSeedDeterministically) {
    BoxKeyPair pair = Box::keyPair(sequenceSecret());
    EXPECT_EQ(hexOf(pair.publicKey), seedPublicKey);
    EXPECT_EQ(hexOf(pair.secretKey), seedSecretKey);
    // Plain bytes and a SecureSecret must derive the same pair, so callers may use either form of
    // the seed.
    EXPECT_EQ(Box::keyPair(sequenceSecret()), pair);
    EXPECT_EQ(Box::keyPair(SecureSecret(sequenceSecret())), pair);
    EXPECT_NE(Box::keyPair(repeated(32, 1)), pair);
    // Empty, one byte short and one byte long: a seed of the wrong length is refused, not padded
    // or cut.
    for (std::size_t size : {0u, 31u, 33u}) {
        EXPECT_EQ(thrownCode<BoxError>([&] { Box::keyPair(repeated(size, 1)); }), BoxCode::invalidSecretKey);
        EXPECT_EQ(thrownCode<BoxError>([&] { Box::keyPair(SecureSecret(repeated(size, 1))); }),
                  BoxCode::invalidSecretKey);
    }
}

TEST(BoxTest, OpensAFixedBundleAndRoundTrips) {
    // Encryption is randomised, so only a stored bundle can show that the format stays readable by
    // other implementations.
    EXPECT_EQ(Box::decrypt(hex(helloBundle), hex(seedSecretKey)),
              Bytes(bytesOf("hello").begin(), bytesOf("hello").end()));
    EXPECT_EQ(Box::decryptSecureSecret(hex(helloBundle), hex(seedSecretKey)), SecureSecret(bytesOf("hello")));

    BoxKeyPair pair = Box::keyPair(repeated(32, 9));
    const Bytes secret = repeated(32, 0x5A);
    Bytes bundle = Box::encrypt(secret, pair.publicKey);
    // 72 bytes of overhead plus the 32 of the secret.
    EXPECT_EQ(bundle.size(), 104u);
    EXPECT_EQ(Box::decrypt(bundle, pair.secretKey), secret);

    // An empty plaintext is valid and gives the shortest bundle there is.
    Bytes empty = Box::encrypt({}, pair.publicKey);
    EXPECT_EQ(empty.size(), 72u);
    EXPECT_TRUE(Box::decrypt(empty, pair.secretKey).empty());
}

TEST(BoxTest, EveryBundleHasItsOwnEphemeralKeyAndNonce) {
    BoxKeyPair pair = Box::keyPair(repeated(32, 9));
    const Bytes plaintext = repeated(20, 'p');
    Bytes first = Box::encrypt(plaintext, pair.publicKey);
    Bytes second = Box::encrypt(plaintext, pair.publicKey);
    int sameHeaderBytes = 0;
    // The first 56 bytes are the ephemeral key and the nonce, the two parts that must be fresh for
    // each bundle.
    for (std::size_t i = 0; i < 56; ++i)
        sameHeaderBytes += first[i] == second[i];
    // Random 56 bytes agree in a few places by chance; a repeated key or nonce would agree in 24+.
    EXPECT_LT(sameHeaderBytes, 12);
    // Offset 72 skips the tag as well, so this compares ciphertext alone: equal plaintexts must
    // not look equal.
    EXPECT_NE(Bytes(first.begin() + 72, first.end()), Bytes(second.begin() + 72, second.end()));
}

TEST(BoxTest, RefusesWrongKeysSizesAndTampering) {
    BoxKeyPair pair = Box::keyPair(repeated(32, 9));
    BoxKeyPair other = Box::keyPair(repeated(32, 10));
    const Bytes bundle = Box::encrypt(bytesOf("secret"), pair.publicKey);
    struct Case {
        const char* name;
        Bytes bundle, key;
        BoxCode expected;
    };
    // The first row is wrong in both arguments and fixes the order of the checks: the key length
    // is judged before the bundle. 71 bytes is one short of the minimum. The 80 zero bytes are
    // long enough to pass the length check and must fail later, at authentication.
    const Case cases[] = {
        {"short key before short bundle", repeated(10, 0), repeated(31, 0), BoxCode::invalidSecretKey},
        {"71 bytes", repeated(71, 0), pair.secretKey, BoxCode::invalidBundle},
        {"another recipient", bundle, other.secretKey, BoxCode::authenticationFailed},
        {"zero ephemeral key", repeated(80, 0), pair.secretKey, BoxCode::authenticationFailed},
    };
    for (const auto& c : cases)
        EXPECT_EQ(thrownCode<BoxError>([&] { Box::decrypt(c.bundle, c.key); }), c.expected) << c.name;
    // The 78-byte bundle is damaged one bit at a time, so key, nonce, tag and ciphertext are all
    // shown to be covered by authentication. This loop goes through decryptSecureSecret, the table
    // above through decrypt.
    for (std::size_t i = 0; i < bundle.size(); ++i) {
        for (int bit = 0; bit < 8; ++bit) {
            // X25519 ignores the top bit of a public key by definition, so that one bit of the
            // ephemeral key changes nothing; every other bit must break the box.
            if (i == 31 && bit == 7)
                continue;
            Bytes tampered = bundle;
            tampered[i] ^= static_cast<std::uint8_t>(1 << bit);
            EXPECT_EQ(thrownCode<BoxError>([&] { Box::decryptSecureSecret(tampered, pair.secretKey); }),
                      BoxCode::authenticationFailed)
                << "byte " << i << " bit " << bit;
        }
    }
    for (std::size_t size : {0u, 31u, 33u})
        EXPECT_EQ(thrownCode<BoxError>([&] { Box::encrypt({}, repeated(size, 1)); }),
                  BoxCode::invalidPublicKey);
}

// Printing is for logs and test failures, so the public key may appear there while the secret key
// is replaced by a marker.
TEST(BoxTest, PrintedKeyPairHidesTheSecretKey) {
    std::ostringstream out;
    out << Box::keyPair(sequenceSecret());
    EXPECT_NE(out.str().find(seedPublicKey), std::string::npos);
    EXPECT_EQ(out.str().find(seedSecretKey), std::string::npos);
    EXPECT_NE(out.str().find("<redacted>"), std::string::npos);
}
