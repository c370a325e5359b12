/*
 * Checks two interchangeable session encryptors, one for AES-GCM envelopes and one for secret
 * boxes, against the lower-level functions that open the same bytes. Data goes from an encryptor
 * to its own decrypt, to the matching static decrypt, and to the other scheme, which must refuse
 * it. Both take a raw key at construction and judge it only when used.
 */
#include "kit/Crypto/AESGCMEnvelope.hpp"
#include "kit/Crypto/DataKeySessionEncryptor.hpp"
#include "kit/Crypto/LegacySessionEncryptor.hpp"
#include "kit/Crypto/SecretBox.hpp"
#include "kit/tests/CryptoTestSupport.hpp"

#include <gtest/gtest.h>

#include <memory>

using namespace zentrova::kit;
using namespace zentrova::kit::testsupport;
using zentrova::platform::Bytes;
using zentrova::platform::bytesOf;
using zentrova::platform::textOf;

TEST(SessionEncryptorTest, EachSchemeRoundTripsWithItsOwnLayout) {
    const std::string json = R"({"t":"hello"})";
    DataKeySessionEncryptor dataKey(repeated(32, 1));
    LegacySessionEncryptor legacy(repeated(32, 1));

    Bytes envelope = dataKey.encrypt(bytesOf(json));
    // The overhead is fixed: the 13 bytes of json become 42 here and 53 in the box below.
    EXPECT_EQ(envelope.size(), json.size() + 29);
    EXPECT_EQ(envelope[0], 0x00);
    EXPECT_EQ(textOf(dataKey.decrypt(envelope)), json);
    EXPECT_EQ(textOf(AESGCMEnvelope::decrypt(envelope, dataKey.key)), json);

    Bytes box = legacy.encrypt(bytesOf(json));
    EXPECT_EQ(box.size(), json.size() + 40);
    EXPECT_EQ(textOf(legacy.decrypt(box)), json);
    EXPECT_EQ(textOf(SecretBox::decrypt(box, legacy.accountSecret)), json);
}

TEST(SessionEncryptorTest, OneSchemesOutputDoesNotOpenWithTheOther) {
    DataKeySessionEncryptor dataKey(repeated(32, 1));
    LegacySessionEncryptor legacy(repeated(32, 1));
    Bytes envelope = dataKey.encrypt(bytesOf("{}"));
    Bytes box = legacy.encrypt(bytesOf("{}"));
    auto legacyError = thrownCode<SecretBoxError>([&] { legacy.decrypt(envelope); });
    EXPECT_TRUE(legacyError == SecretBoxError::Code::authenticationFailed ||
                legacyError == SecretBoxError::Code::invalidBundle);
    // The box's first byte decides the error: anything but 0x00 is refused as a version, and a
    // chance 0x00 must still fail authentication.
    auto dataKeyError = thrownCode<AESGCMEnvelopeError>([&] { dataKey.decrypt(box); });
    EXPECT_TRUE(dataKeyError == AESGCMEnvelopeError::Code::unsupportedVersion ||
                dataKeyError == AESGCMEnvelopeError::Code::authenticationFailed);
}

TEST(SessionEncryptorTest, KeyLengthIsCheckedOnFirstUse) {
    // Neither constructor may throw on a bad key, or the test would end here. Decrypting empty
    // input must report invalidKey, so the key is checked before the input.
    std::unique_ptr<SessionEncryptor> dataKey = std::make_unique<DataKeySessionEncryptor>(repeated(16, 1));
    std::unique_ptr<SessionEncryptor> legacy = std::make_unique<LegacySessionEncryptor>(Bytes{});
    EXPECT_EQ(thrownCode<AESGCMEnvelopeError>([&] { dataKey->encrypt({}); }),
              AESGCMEnvelopeError::Code::invalidKey);
    EXPECT_EQ(thrownCode<AESGCMEnvelopeError>([&] { dataKey->decrypt({}); }),
              AESGCMEnvelopeError::Code::invalidKey);
    EXPECT_EQ(thrownCode<SecretBoxError>([&] { legacy->encrypt({}); }), SecretBoxError::Code::invalidKey);
    EXPECT_EQ(thrownCode<SecretBoxError>([&] { legacy->decrypt({}); }), SecretBoxError::Code::invalidKey);
}
