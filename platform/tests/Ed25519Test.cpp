/*
 * Derives a key pair from a known seed, signs the empty message and compares the results with
 * fixed values, then verifies the signature before and after damaging it.
 */
#include "platform/crypto/Ed25519.hpp"

#include "platform/tests/CryptoPrimitivesTestSupport.hpp"

#include <gtest/gtest.h>

#include <array>

using namespace zentrova::platform;
using testsupport::hex;
using testsupport::hexOf;

TEST(Ed25519Test, SignsTheReferenceVectorAndVerifiesIt) {
    const Bytes seed = hex("9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60");
    std::array<std::uint8_t, 32> publicKey{};
    std::array<std::uint8_t, 64> secretKey{};
    ASSERT_TRUE(Ed25519::seedKeyPair(publicKey, secretKey, seed));
    EXPECT_EQ(hexOf(publicKey), "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a");

    std::array<std::uint8_t, 64> signature{};
    // Ed25519 signatures are deterministic, with no random input, so the result can be compared
    // byte for byte.
    ASSERT_TRUE(Ed25519::signDetached(signature, {}, secretKey));
    EXPECT_EQ(hexOf(signature),
              "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e3970"
              "1cf9b46bd25bf5f0595bbe24655141438e7a100b");
    EXPECT_TRUE(Ed25519::verifyDetached(signature, {}, publicKey));

    // One flipped bit is enough to make the verification fail.
    signature[0] ^= 1;
    EXPECT_FALSE(Ed25519::verifyDetached(signature, {}, publicKey));
    EXPECT_FALSE(Ed25519::verifyDetached(ByteView(signature).first(63), {}, publicKey));
}
