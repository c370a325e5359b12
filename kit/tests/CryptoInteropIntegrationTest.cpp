// Checks the byte formats against an independent implementation (Node's crypto and tweetnacl, in
// crypto-interop/), which stands in for the daemon and the phone: what we seal there opens, what it
// seals here opens, and both derive the same keys from the same secrets.

#include "kit/Crypto/AESGCMEnvelope.hpp"
#include "kit/Crypto/AccountKeys.hpp"
#include "kit/Crypto/AuthChallenge.hpp"
#include "kit/Crypto/Base64Coding.hpp"
#include "kit/Crypto/Box.hpp"
#include "kit/Crypto/DerivedSessionKey.hpp"
#include "kit/Crypto/SecretBox.hpp"
#include "kit/Crypto/TerminalAuthAnswer.hpp"
#include "kit/tests/CryptoTestSupport.hpp"
#include "platform/Files.hpp"
#include "platform/Json.hpp"
#include "platform/SecureRandom.hpp"
#include "platform/crypto/Ed25519.hpp"
#include "platform/crypto/Hkdf.hpp"
#include "platform/crypto/Hmac.hpp"
#include "testing/TestEnvironment.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

using namespace zentrova::kit;
using namespace zentrova::kit::testsupport;
using zentrova::platform::Bytes;
using zentrova::platform::Json;
using zentrova::platform::SecureRandom;
namespace fs = std::filesystem;

namespace {

// Both the script and its installed packages are looked up below this directory.
fs::path interopDir() {
    return zentrova::testing::TestEnvironment::sourceDir() / "kit/tests/crypto-interop";
}

// Quotes a path for the shell that std::system starts, so spaces and special characters stay
// literal. Inside single quotes a quote cannot be escaped, so it closes the string, adds an
// escaped quote and opens it again: it's becomes 'it'\''s'.
std::string cryptoQuoted(const fs::path& path) {
    std::string out = "'";
    for (char c : path.string())
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Runs the Node side on `request` and returns its response; fails the test with a clear message when
// Node or its packages are missing.
Json runNode(const Json& request) {
    // ADD_FAILURE records the failure but does not stop the test. The empty Json returned with it
    // is not an object, and the callers' ASSERT_TRUE on is_object is what ends the test.
    if (std::system("command -v node >/dev/null 2>&1") != 0) {
        ADD_FAILURE() << "node is not on PATH; run scripts/install-deps";
        return {};
    }
    if (!fs::exists(interopDir() / "node_modules/tweetnacl")) {
        ADD_FAILURE() << "tweetnacl is not installed in " << interopDir() << "; run scripts/install-deps";
        return {};
    }
    // The data travels in files rather than as arguments because it is large: the 70000-byte
    // plaintext alone takes 140000 hex digits. The response has to be read before dir goes out of
    // scope.
    zentrova::testing::TempDir dir;
    fs::path requestPath = dir / "request.json";
    fs::path responsePath = dir / "response.json";
    zentrova::platform::Files::writeAtomically(requestPath, request.dump());
    std::string command = "node " + cryptoQuoted(interopDir() / "interop.js") + " " +
                          cryptoQuoted(requestPath) + " " + cryptoQuoted(responsePath);
    if (std::system(command.c_str()) != 0) {
        ADD_FAILURE() << "the Node side failed: " << command;
        return {};
    }
    // An unreadable response file becomes an empty object, which passes the callers' is_object
    // check, so the failure then shows up where they read the missing values.
    return Json::parse(zentrova::platform::Files::read(responsePath).value_or("{}"));
}

// A null from the Node side turns into text that no hex string can equal, so the comparison fails
// with a readable message instead of throwing.
std::string hexString(const Json& value) {
    return value.is_string() ? value.get<std::string>() : "<null>";
}

// 0 tests a message that is nothing but overhead once sealed, 31 and 32 sit on either side of a
// 32-byte edge, and 70000 is more than a 16-bit length could hold.
const std::size_t plaintextSizes[] = {0, 1, 31, 32, 1000, 70000};

} // namespace

// Each plaintext goes both ways: sealed here and opened by Node, and sealed by Node and opened
// here. Only opened plaintexts are compared, since the sealed bytes of the two sides need not
// match.
TEST(CryptoInteropIntegrationTest, BoxesAndSecretBoxesOpenOnBothSides) {
    const Bytes seed = SecureRandom::bytes(32);
    const BoxKeyPair recipient = Box::keyPair(seed);
    const Bytes secretKey = SecureRandom::bytes(32);
    Json request = {{"recipientSeed", hexOf(seed)}};
    std::vector<Bytes> plaintexts;
    for (std::size_t size : plaintextSizes) {
        Bytes plaintext = SecureRandom::bytes(size);
        plaintexts.push_back(plaintext);
        // Pushing onto a missing key creates the array. The lists grow together, one entry per
        // size, so index i means the same plaintext in each of them and in the response.
        request["boxes"].push_back(hexOf(Box::encrypt(plaintext, recipient.publicKey)));
        request["secretBoxes"].push_back(
            {{"bundle", hexOf(SecretBox::encrypt(plaintext, secretKey))}, {"key", hexOf(secretKey)}});
        request["sealBoxes"].push_back(
            {{"plaintext", hexOf(plaintext)}, {"publicKey", hexOf(recipient.publicKey)}});
        request["sealSecretBoxes"].push_back({{"plaintext", hexOf(plaintext)}, {"key", hexOf(secretKey)}});
    }
    const Bytes accountSecret = SecureRandom::bytes(32);
    // This goes into the same list after the loop, so its answer sits one past the last plaintext,
    // at index 6. Opening it as an ordinary box must give the bare account secret, with nothing
    // added around it.
    request["boxes"].push_back(hexOf(TerminalAuthAnswer::v1(accountSecret, recipient.publicKey)));

    Json response = runNode(request);
    ASSERT_TRUE(response.is_object());
    // Both sides derive the key pair from the same seed. If this fails, the box checks below can
    // be expected to fail with it.
    EXPECT_EQ(hexString(response["recipientPublicKey"]), hexOf(recipient.publicKey));
    for (std::size_t i = 0; i < plaintexts.size(); ++i) {
        SCOPED_TRACE("plaintext of " + std::to_string(plaintexts[i].size()) + " bytes");
        EXPECT_EQ(hexString(response["openedBoxes"][i]), hexOf(plaintexts[i]));
        EXPECT_EQ(hexString(response["openedSecretBoxes"][i]), hexOf(plaintexts[i]));
        EXPECT_EQ(Box::decrypt(hex(response["sealedBoxes"][i].get<std::string>()), recipient.secretKey),
                  plaintexts[i]);
        EXPECT_EQ(SecretBox::decrypt(hex(response["sealedSecretBoxes"][i].get<std::string>()), secretKey),
                  plaintexts[i]);
    }
    EXPECT_EQ(hexString(response["openedBoxes"][plaintexts.size()]), hexOf(accountSecret));
}

TEST(CryptoInteropIntegrationTest, EnvelopesOpenOnBothSides) {
    const Bytes key = SecureRandom::bytes(32);
    // The request carries a recipientSeed as in the other tests, but no check here reads anything
    // derived from it.
    Json request = {{"recipientSeed", hexOf(Bytes(32, 0))}};
    std::vector<Bytes> plaintexts;
    for (std::size_t size : plaintextSizes) {
        Bytes plaintext = SecureRandom::bytes(size);
        plaintexts.push_back(plaintext);
        request["envelopes"].push_back(
            {{"envelope", hexOf(AESGCMEnvelope::encrypt(plaintext, key))}, {"key", hexOf(key)}});
        request["sealEnvelopes"].push_back({{"plaintext", hexOf(plaintext)}, {"key", hexOf(key)}});
    }
    Json response = runNode(request);
    ASSERT_TRUE(response.is_object());
    for (std::size_t i = 0; i < plaintexts.size(); ++i) {
        SCOPED_TRACE("plaintext of " + std::to_string(plaintexts[i].size()) + " bytes");
        EXPECT_EQ(hexString(response["openedEnvelopes"][i]), hexOf(plaintexts[i]));
        EXPECT_EQ(AESGCMEnvelope::decrypt(hex(response["sealedEnvelopes"][i].get<std::string>()), key),
                  plaintexts[i]);
    }
}

TEST(CryptoInteropIntegrationTest, HkdfAndHmacAgree) {
    struct HkdfCase {
        Bytes ikm, salt, info;
        std::size_t length;
    };
    // The second case asks for 255 * 32 = 8160 bytes, the most that HKDF with SHA-256 can produce
    // because its block counter is a single byte. Its 80-byte salt is longer than the 64-byte hash
    // block and so is hashed before use. The last case has no salt or info and cuts the output to
    // one byte.
    const HkdfCase hkdfCases[] = {
        {SecureRandom::bytes(32), SecureRandom::bytes(8), SecureRandom::bytes(36), 32},
        {SecureRandom::bytes(80), SecureRandom::bytes(80), SecureRandom::bytes(80), 255 * 32},
        {SecureRandom::bytes(1), {}, {}, 1},
    };
    struct HmacCase {
        const char* digest;
        Bytes key, data;
    };
    // HMAC pads a key shorter than the hash block and hashes a longer one first. The block is 64
    // bytes for SHA-256 and 128 for SHA-512, so the 32-byte keys take the first path and those of
    // 200 and 300 bytes the second.
    const HmacCase hmacCases[] = {
        {"sha256", SecureRandom::bytes(32), SecureRandom::bytes(100)},
        {"sha256", SecureRandom::bytes(200), {}},
        {"sha512", SecureRandom::bytes(32), SecureRandom::bytes(25)},
        {"sha512", SecureRandom::bytes(300), SecureRandom::bytes(5000)},
    };
    Json request = {{"recipientSeed", hexOf(Bytes(32, 0))}};
    for (const auto& c : hkdfCases)
        request["hkdf"].push_back(
            {{"ikm", hexOf(c.ikm)}, {"salt", hexOf(c.salt)}, {"info", hexOf(c.info)}, {"length", c.length}});
    for (const auto& c : hmacCases)
        request["hmac"].push_back({{"digest", c.digest}, {"key", hexOf(c.key)}, {"data", hexOf(c.data)}});
    Json response = runNode(request);
    ASSERT_TRUE(response.is_object());
    for (std::size_t i = 0; i < std::size(hkdfCases); ++i) {
        const auto& c = hkdfCases[i];
        EXPECT_EQ(hexString(response["hkdf"][i]),
                  hexOf(zentrova::platform::Hkdf::sha256(c.ikm, c.salt, c.info, c.length)))
            << "hkdf " << i;
    }
    for (std::size_t i = 0; i < std::size(hmacCases); ++i) {
        const auto& c = hmacCases[i];
        // The digest name sent to Node also picks the function here, so any name other than sha256
        // is computed as SHA-512.
        std::string ours = std::string(c.digest) == "sha256"
                               ? hexOf(zentrova::platform::Hmac::sha256(c.key, c.data))
                               : hexOf(zentrova::platform::Hmac::sha512(c.key, c.data));
        EXPECT_EQ(hexString(response["hmac"][i]), ours) << "hmac " << i;
    }
}

TEST(CryptoInteropIntegrationTest, AccountAndSessionKeysAgree) {
    const Bytes secret = SecureRandom::bytes(32);
    const AccountKeys keys(secret);
    const Bytes dataKey = SecureRandom::bytes(32);
    const Bytes kid = SecureRandom::bytes(16);
    Json request = {{"recipientSeed", hexOf(Bytes(32, 0))}, {"accountSecrets", {hexOf(secret)}}};
    // Wrapped on this side and unwrapped by Node; the check further down compares the recovered
    // key, not the wrapped bytes.
    request["unwrap"].push_back({{"secret", hexOf(secret)}, {"wrapped", hexOf(keys.wrap(dataKey))}});
    // 255 is the largest version that fits the single byte used for it below.
    for (int kver : {1, 2, 255})
        request["sessionKeys"].push_back({{"secret", hexOf(secret)}, {"kver", kver}, {"kid", hexOf(kid)}});

    Json response = runNode(request);
    ASSERT_TRUE(response.is_object());
    const Json& theirs = response["accountKeys"][0];
    EXPECT_EQ(hexString(theirs["contentDataKey"]), hexOf(keys.contentDataKey()));
    EXPECT_EQ(hexString(theirs["contentPublicKey"]), hexOf(keys.contentPublicKey()));
    EXPECT_EQ(hexString(theirs["upstreamContentPublicKey"]), hexOf(keys.upstreamContentKeyPair().publicKey));
    // The analytics id is text already, so unlike the keys around it it is not passed through
    // hexOf.
    EXPECT_EQ(hexString(theirs["analyticsID"]), keys.analyticsID());
    EXPECT_EQ(hexString(theirs["legacyBlobKey"]), hexOf(keys.legacyBlobKey()));
    EXPECT_EQ(hexString(theirs["upstreamLegacyBlobKey"]), hexOf(keys.upstreamLegacyBlobKey()));
    EXPECT_EQ(hexString(response["unwrappedKeys"][0]), hexOf(dataKey));
    int index = 0;
    // Answers are matched by position, so this list must name the same versions in the same order
    // as the request loop above.
    for (std::uint8_t kver : {1, 2, 255}) {
        Bytes root = DerivedSessionKey::sessionRoot(secret, kver);
        EXPECT_EQ(hexString(response["sessionKeys"][index]["root"]), hexOf(root)) << int(kver);
        // Node receives the version and the key id separately, while this side packs them into a
        // marker and derives the key from that. Agreement therefore also shows that the marker
        // gives both back intact.
        EXPECT_EQ(hexString(response["sessionKeys"][index]["key"]),
                  hexOf(DerivedSessionKey::sessionKeyForMarker(secret, DerivedSessionKey::marker(kver, kid))))
            << int(kver);
        ++index;
    }
}

TEST(CryptoInteropIntegrationTest, ChallengeSignaturesVerify) {
    const Bytes seed = SecureRandom::bytes(32);
    AuthChallengeResponse signed1 = AuthChallenge::make(seed);
    Json request = {{"recipientSeed", hexOf(Bytes(32, 0))}, {"signingSeeds", {hexOf(seed)}}};
    request["signatures"].push_back(signed1);
    // The copy keeps the public key and signature but gets another random challenge, so it must
    // not verify. Without this case a Node side that accepts everything would pass.
    AuthChallengeResponse forged = signed1;
    forged.challenge = Base64Coding::encode(SecureRandom::bytes(32));
    request["signatures"].push_back(forged);

    Json response = runNode(request);
    ASSERT_TRUE(response.is_object());
    EXPECT_EQ(response["signatures"], Json::parse("[true,false]"));
    // The response type holds its public key as base64, so it is decoded before being compared as
    // hex.
    EXPECT_EQ(hexString(response["signingKeys"][0]), hexOf(Base64Coding::decode(signed1.publicKey)));
}
