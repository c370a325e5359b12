/*
 * Pins down a key tree built from HMAC-SHA512 by recomputing its steps by hand. A 32-byte secret
 * and a usage string give a root, and each path element then derives a child from the chain code
 * of the node above. The plain and upstream forms are checked to differ, and secrets of other
 * lengths to be refused.
 */
#include "kit/Crypto/KeyDerivation.hpp"

#include "kit/Crypto/KeyLabels.hpp"
#include "kit/tests/CryptoTestSupport.hpp"
#include "platform/crypto/Hmac.hpp"

#include <gtest/gtest.h>

using namespace zentrova::kit;
using namespace zentrova::kit::testsupport;
using zentrova::platform::Bytes;
using zentrova::platform::bytesOf;

TEST(KeyDerivationTest, RootAndChildStepsAreTheHmacTree) {
    const Bytes secret = sequenceSecret();
    KeyTreeNode root = KeyDerivation::deriveSecretKeyTreeRoot(secret, "Usage");
    auto expectedRoot = zentrova::platform::Hmac::sha512(secret, bytesOf("Usage KeyTreeRoot"));
    // The 64-byte HMAC output is split in half: the first 32 bytes are the key, the last 32 the
    // chain code that children are derived from.
    EXPECT_EQ(root.key, Bytes(expectedRoot.begin(), expectedRoot.begin() + 32));
    EXPECT_EQ(root.chainCode, Bytes(expectedRoot.begin() + 32, expectedRoot.end()));

    KeyTreeNode child = KeyDerivation::deriveSecretKeyTreeChild(root.chainCode, "path");
    // The child's HMAC input is a zero byte followed by the path element: 00, then 70 61 74 68 for
    // "path". The parent's key takes no part.
    auto expectedChild = zentrova::platform::Hmac::sha512(root.chainCode, hex("0070617468"));
    EXPECT_EQ(child.key, Bytes(expectedChild.begin(), expectedChild.begin() + 32));
    EXPECT_EQ(child.chainCode, Bytes(expectedChild.begin() + 32, expectedChild.end()));

    EXPECT_EQ(KeyDerivation::deriveKey(secret, "Usage", {"path"}), child.key);
    EXPECT_EQ(KeyDerivation::deriveKey(secret, "Usage", {}), root.key);
    // The upstream root swaps the two HMAC arguments, so the same secret and usage give a
    // different key.
    auto upstreamRoot = zentrova::platform::Hmac::sha512(bytesOf("Usage KeyTreeRoot"), secret);
    EXPECT_EQ(KeyDerivation::deriveUpstreamKey(secret, "Usage", {}),
              Bytes(upstreamRoot.begin(), upstreamRoot.begin() + 32));
}

TEST(KeyDerivationTest, PlainAndUpstreamFormsDifferAndPathsMatter) {
    const Bytes secret = repeated(32, 0x42);
    Bytes plain = KeyDerivation::deriveKey(secret, KeyLabels::contentUsage, {KeyLabels::contentPath});
    EXPECT_EQ(plain.size(), 32u);
    EXPECT_NE(plain,
              KeyDerivation::deriveUpstreamKey(secret, KeyLabels::contentUsage, {KeyLabels::contentPath}));
    EXPECT_NE(plain, KeyDerivation::deriveKey(secret, KeyLabels::contentUsage, {}));
    EXPECT_NE(KeyDerivation::deriveKey(secret, "u", {"a", "b"}),
              KeyDerivation::deriveKey(secret, "u", {"b", "a"}));
}

TEST(KeyDerivationTest, SecretMustBe32Bytes) {
    // The lengths 31 and 33 sit on either side of the only accepted one, so the secret is neither
    // padded nor cut.
    for (std::size_t size : {0u, 31u, 33u}) {
        const Bytes secret = repeated(size, 1);
        EXPECT_TRUE(
            thrownCode<KeyDerivationError>([&] { KeyDerivation::deriveSecretKeyTreeRoot(secret, "u"); }));
        EXPECT_TRUE(thrownCode<KeyDerivationError>([&] { KeyDerivation::deriveKey(secret, "u", {"p"}); }));
        EXPECT_TRUE(
            thrownCode<KeyDerivationError>([&] { KeyDerivation::deriveUpstreamKey(secret, "u", {"p"}); }));
    }
}
