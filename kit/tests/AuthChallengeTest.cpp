/*
 * Checks that a login challenge is signed with the Ed25519 key grown from a 32-byte seed, and that
 * the answer survives its JSON form. sign() takes a given challenge and make() draws a random one;
 * both return the public key, challenge and signature as Base64 text, which verifies() decodes and
 * checks independently.
 */
#include "kit/Crypto/AuthChallenge.hpp"

#include "kit/Crypto/Base64Coding.hpp"
#include "kit/Crypto/Box.hpp"
#include "kit/tests/CryptoTestSupport.hpp"
#include "platform/Json.hpp"
#include "platform/crypto/Ed25519.hpp"

#include <gtest/gtest.h>

using namespace zentrova::kit;
using namespace zentrova::kit::testsupport;
using zentrova::platform::Bytes;
using zentrova::platform::Json;
using zentrova::platform::JsonError;

namespace {
const Bytes rfcSeed = hex("9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60");
const Bytes rfcPublicKey = hex("d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a");

// Verifies over the decoded challenge bytes, so a signature made over the Base64 text instead
// would fail.
bool verifies(const AuthChallengeResponse& r) {
    return zentrova::platform::Ed25519::verifyDetached(Base64Coding::decode(r.signature),
                                                       Base64Coding::decode(r.challenge),
                                                       Base64Coding::decode(r.publicKey));
}
} // namespace

TEST(AuthChallengeTest, SignsDeterministicallyWithTheSeedsKey) {
    const Bytes challenge = repeated(32, 0xC4);
    AuthChallengeResponse response = AuthChallenge::sign(rfcSeed, challenge);
    EXPECT_EQ(Base64Coding::decode(response.publicKey), rfcPublicKey);
    // Padded Base64 turns each 3 bytes or remainder into 4 characters: 32 bytes give 11 groups, or
    // 44 characters, and the 64-byte signature gives 22 groups, or 88.
    EXPECT_EQ(response.publicKey.size(), 44u);
    EXPECT_EQ(Base64Coding::decode(response.challenge), challenge);
    EXPECT_EQ(response.challenge.size(), 44u);
    EXPECT_EQ(response.signature.size(), 88u);
    EXPECT_TRUE(verifies(response));
    // Ed25519 uses no randomness when signing, so equal input must give an equal response.
    EXPECT_EQ(AuthChallenge::sign(rfcSeed, challenge), response);
}

TEST(AuthChallengeTest, MakeDrawsAFreshChallenge) {
    AuthChallengeResponse first = AuthChallenge::make(rfcSeed);
    AuthChallengeResponse second = AuthChallenge::make(rfcSeed);
    EXPECT_EQ(first.publicKey, second.publicKey);
    EXPECT_NE(first.challenge, second.challenge);
    EXPECT_NE(first.signature, second.signature);
    EXPECT_TRUE(verifies(first));
    EXPECT_TRUE(verifies(second));
}

TEST(AuthChallengeTest, WrongSizesFailAuthentication) {
    // One byte too few and one too many, first for the seed and then for the challenge; both must
    // be exactly 32 bytes.
    for (auto [seed, challenge] : {std::pair{31, 32}, {33, 32}, {32, 31}, {32, 33}})
        EXPECT_EQ(
            thrownCode<BoxError>([&] { AuthChallenge::sign(repeated(seed, 1), repeated(challenge, 2)); }),
            BoxError::Code::authenticationFailed)
            << seed << "/" << challenge;
    EXPECT_EQ(thrownCode<BoxError>([&] { AuthChallenge::make(repeated(16, 1)); }),
              BoxError::Code::authenticationFailed);
}

TEST(AuthChallengeTest, ResponseJsonHasExactlyTheThreeKeys) {
    AuthChallengeResponse response{"cGs=", "Y2g=", "c2ln"};
    Json json = response;
    EXPECT_EQ(json, Json::parse(R"({"publicKey":"cGs=","challenge":"Y2g=","signature":"c2ln"})"));
    EXPECT_EQ(json.get<AuthChallengeResponse>(), response);
    // A missing key, a value that is not a string and a root that is not an object must all throw
    // instead of leaving fields empty.
    for (const char* text : {R"({"publicKey":"a","challenge":"b"})",
                             R"({"publicKey":"a","challenge":"b","signature":1})", R"(["a"])"})
        EXPECT_THROW(Json::parse(text).get<AuthChallengeResponse>(), JsonError) << text;
}
