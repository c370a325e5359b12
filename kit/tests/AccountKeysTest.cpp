/*
 * Checks the keys an account derives from its 32-byte master secret against fixed values, and the
 * wrapping of data keys that builds on them. One secret gives two content key pairs: wrapping uses
 * the content pair unless a public key is passed, while unwrapping on the account tries both
 * pairs. The fixed values belong to the secret 00..1f, so a test that compares with them has to
 * start from sequenceSecret(). Failures are told apart by type, with the envelope reporting a bad
 * version, size or data key and the box reporting bad keys and failed authentication.
 */
#include "kit/Crypto/AccountKeys.hpp"

#include "kit/Crypto/AESGCMEnvelope.hpp"
#include "kit/Crypto/Box.hpp"
#include "kit/Crypto/DerivedSessionKey.hpp"
#include "kit/Crypto/KeyDerivation.hpp"
#include "kit/tests/CryptoTestSupport.hpp"

#include <gtest/gtest.h>

#include <sstream>

using namespace zentrova::kit;
using namespace zentrova::kit::testsupport;
using zentrova::platform::Bytes;
using EnvelopeCode = AESGCMEnvelopeError::Code;

namespace {
// Keys of the account secret 00..1f as an independent implementation of the key tree derives them;
// they pin the labels, which the daemon and the phone share.
constexpr const char* contentDataKey = "a60d9f4dd5b1e13faca0ea5acf40dfaf355d2c08702e2fb8635905ab96191415";
constexpr const char* contentPublicKey = "4eb112061d9b45ff8e77a71279296e3ac938c3735dde68ab9e2ed7806780890f";
constexpr const char* upstreamContentPublicKey =
    "4ba67a82e25713fcf8463c8fd2bc8efd4f75f20dcd0a2bb2577be8bbd4b60b0b";
constexpr const char* legacyBlobKey = "71d7efb1c980d157ab50c237572a2863ea12b9d11eddfa2360a0f2870f0c5374";
constexpr const char* upstreamLegacyBlobKey =
    "e06ccf3ae169f6810b94aba5faf24a9a2cdd3aaa0bc7ae79d9f4a1a602ce747a";

// The data key 44..44 wrapped by the same implementation to each content public key.
constexpr const char* wrappedToContent =
    "007b4e909bbe7ffe44c465a220037d608ee35897d31ef972f07f74892cb0f73f1322222222222222222222222222222222222222"
    "2222222222"
    "dfc64bf1574aa6589627dc7ae4f39b00f57e32b623edea6b8d0a6d46ae4958443a65944ee0c800d4494a3a45735ad2a5";
constexpr const char* wrappedToUpstream =
    "007b4e909bbe7ffe44c465a220037d608ee35897d31ef972f07f74892cb0f73f1322222222222222222222222222222222222222"
    "2222222222"
    "474b8a88a2af7abf84c73073024a45e306fade929c6a0fc5284e4d52635fbe9f7c05c7d2b80395a13e61e858f38d098b";
} // namespace

TEST(AccountKeysTest, DerivesTheSharedKeysOfTheAccount) {
    AccountKeys keys(sequenceSecret());
    EXPECT_EQ(keys.masterSecret(), sequenceSecret());
    EXPECT_EQ(hexOf(keys.contentDataKey()), contentDataKey);
    EXPECT_EQ(hexOf(keys.contentPublicKey()), contentPublicKey);
    EXPECT_EQ(hexOf(keys.upstreamContentKeyPair().publicKey), upstreamContentPublicKey);
    EXPECT_EQ(keys.analyticsID(), "5e2ad592d4eeb0b8");
    EXPECT_EQ(hexOf(keys.legacyBlobKey()), legacyBlobKey);
    EXPECT_EQ(hexOf(keys.upstreamLegacyBlobKey()), upstreamLegacyBlobKey);
    // The content data key is the seed of the content key pair, so a change to its derivation
    // changes the public key as well.
    EXPECT_EQ(keys.contentKeyPair(), Box::keyPair(keys.contentDataKey()));
    EXPECT_EQ(keys, AccountKeys(sequenceSecret()));
    EXPECT_NE(keys, AccountKeys(repeated(32, 1)));
}

// Checks the form for several secrets, since a digit lost to a dropped leading zero or an
// upper-case letter would appear only for some of them.
TEST(AccountKeysTest, AnalyticsIdIsSixteenLowerCaseHexDigits) {
    for (std::uint8_t fill : {0x00, 0x7F, 0xFF}) {
        std::string id = AccountKeys(repeated(32, fill)).analyticsID();
        EXPECT_EQ(id.size(), 16u);
        EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos) << id;
    }
}

TEST(AccountKeysTest, SecretMustBe32Bytes) {
    // No bytes at all, and one byte to either side of the required length. Construction itself
    // throws, so no object with a wrong secret can exist.
    for (std::size_t size : {0u, 31u, 33u})
        EXPECT_EQ(thrownCode<KeyDerivationError>([&] { AccountKeys keys(repeated(size, 1)); }),
                  KeyDerivationError::Code::invalidMasterSecret);
}

TEST(AccountKeysTest, WrapsAndUnwrapsDataKeys) {
    AccountKeys keys(sequenceSecret());
    const Bytes dataKey = repeated(32, 0x44);
    // The caller does not say which pair a bundle was wrapped for; both fixed bundles open through
    // the same call.
    EXPECT_EQ(keys.unwrapDataEncryptionKey(hex(wrappedToContent)), dataKey);
    EXPECT_EQ(keys.unwrapDataEncryptionKey(hex(wrappedToUpstream)), dataKey);

    Bytes wrapped = keys.wrap(dataKey);
    // The 32-byte data key plus 73 bytes of overhead, the first of which is the version byte 0.
    EXPECT_EQ(wrapped.size(), 105u);
    EXPECT_EQ(wrapped[0], 0x00);
    EXPECT_EQ(keys.unwrapDataEncryptionKey(wrapped), dataKey);
    // Opening with the content secret key alone shows which pair wrap() chose when no recipient
    // was given.
    EXPECT_EQ(AccountKeys::unwrapDataEncryptionKey(wrapped, keys.contentKeyPair().secretKey), dataKey);
    Bytes toUpstream = AccountKeys::wrap(dataKey, keys.upstreamContentKeyPair().publicKey);
    EXPECT_EQ(keys.unwrapDataEncryptionKey(toUpstream), dataKey);

    // The two lengths are checked by different layers: the envelope refuses a data key of 16
    // bytes, the box a public key of 31.
    EXPECT_EQ(thrownCode<AESGCMEnvelopeError>([&] { keys.wrap(repeated(16, 1)); }), EnvelopeCode::invalidKey);
    EXPECT_EQ(thrownCode<BoxError>([&] { AccountKeys::wrap(dataKey, repeated(31, 1)); }),
              BoxError::Code::invalidPublicKey);
}

TEST(AccountKeysTest, UnwrapTellsMarkersAndBadBundlesApart) {
    AccountKeys keys(sequenceSecret());
    Bytes version1 = hex(wrappedToContent);
    // Only the version byte differs from a bundle that opens, so the version alone must cause the
    // failure.
    version1[0] = 0x01;
    struct Case {
        const char* name;
        Bytes bundle;
        EnvelopeCode expected;
    };
    // Markers must be reported as an unsupported version, not as damaged bundles, so that a caller
    // can tell them apart. The 72 zero bytes begin with the valid version 0 and fail on size,
    // being one short of the 73 bytes of overhead.
    const Case cases[] = {
        {"derived marker", DerivedSessionKey::marker(1, repeated(16, 3)), EnvelopeCode::unsupportedVersion},
        {"tombstone", DerivedSessionKey::tombstoneMarker, EnvelopeCode::unsupportedVersion},
        {"empty", {}, EnvelopeCode::invalidBundle},
        {"72 bytes", repeated(72, 0), EnvelopeCode::invalidBundle},
        {"version 1", version1, EnvelopeCode::unsupportedVersion},
    };
    for (const auto& c : cases)
        EXPECT_EQ(thrownCode<AESGCMEnvelopeError>([&] { keys.unwrapDataEncryptionKey(c.bundle); }),
                  c.expected)
            << c.name;

    // A key wrapped for another account fails after both key pairs were tried.
    Bytes foreign = AccountKeys(repeated(32, 9)).wrap(repeated(32, 0x44));
    EXPECT_EQ(thrownCode<BoxError>([&] { keys.unwrapDataEncryptionKey(foreign); }),
              BoxError::Code::authenticationFailed);
    // The bundle is good and belongs to this account; the 8-byte secret key is what gets refused.
    EXPECT_EQ(thrownCode<BoxError>(
                  [&] { AccountKeys::unwrapDataEncryptionKey(hex(wrappedToContent), repeated(8, 0)); }),
              BoxError::Code::invalidSecretKey);
}

TEST(AccountKeysTest, OwnsBothContentPublicKeysAndPrintsNothingSecret) {
    AccountKeys keys(sequenceSecret());
    EXPECT_TRUE(keys.ownsContentPublicKey(hex(contentPublicKey)));
    EXPECT_TRUE(keys.ownsContentPublicKey(hex(upstreamContentPublicKey)));
    EXPECT_FALSE(keys.ownsContentPublicKey(AccountKeys(repeated(32, 9)).contentPublicKey()));
    // An empty key is answered with false, not with an exception.
    EXPECT_FALSE(keys.ownsContentPublicKey({}));
    std::ostringstream out;
    // GoogleTest prints values through this operator when a comparison fails, so it must not
    // reveal key material in test output either.
    out << keys;
    EXPECT_EQ(out.str(), "AccountKeys(<redacted>)");
}
