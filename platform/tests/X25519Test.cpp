/*
 * Checks X25519 key derivation and key agreement against fixed vectors, and that bad input throws
 * CryptoError. Hex text is turned into bytes for the calls, and results are compared as hex.
 */
#include "platform/crypto/X25519.hpp"

#include "platform/crypto/CryptoError.hpp"
#include "platform/tests/CryptoPrimitivesTestSupport.hpp"

#include <gtest/gtest.h>

using namespace zentrova::platform;
using testsupport::hex;
using testsupport::hexOf;

TEST(X25519Test, AgreesWithTheReferenceVectors) {
    const Bytes alice = hex("77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a");
    const Bytes bob = hex("5dab087e624a8a4b79e17f8b83800ee66f3bb1292618b6fd1c2f8b27ff88e0eb");
    const auto alicePublic = X25519::publicKey(alice);
    const auto bobPublic = X25519::publicKey(bob);
    EXPECT_EQ(hexOf(alicePublic), "8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a");
    EXPECT_EQ(hexOf(bobPublic), "de9edb7d7b7dc1b4d35b61c2ece435373f8343c85b78674dadfc7e146f882b4f");
    const char* shared = "4a5d9d5ba4ce2de1728e3bf480350f25e07e21c947d19e3376f09b3c1e161742";
    // Each side combines its own private key with the other's public key, and both must reach the
    // same secret.
    EXPECT_EQ(hexOf(X25519::sharedSecret(alice, bobPublic)), shared);
    EXPECT_EQ(hexOf(X25519::sharedSecret(bob, alicePublic)), shared);
}

TEST(X25519Test, RefusesWrongSizesAndSmallOrderPeers) {
    EXPECT_THROW(X25519::publicKey(Bytes(31, 1)), CryptoError);
    // The private key has the right size here, so only the 33-byte peer key can cause the refusal.
    EXPECT_THROW(X25519::sharedSecret(Bytes(32, 1), Bytes(33, 1)), CryptoError);
    // The all-zero point gives an all-zero secret, which must never become a key.
    EXPECT_THROW(X25519::sharedSecret(Bytes(32, 1), Bytes(32, 0)), CryptoError);
}
