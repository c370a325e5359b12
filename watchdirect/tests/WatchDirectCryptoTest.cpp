/*
 * Checks the sealed envelope from both ends: a fixed text sealed outside this code must open, and
 * what WatchDirectCrypto seals must open again under the same key. The refusal test drives bad
 * keys, malformed envelopes and altered bytes through one table and one loop, and expects a
 * separate error code for each kind of fault. The last test opens the ready-made documents and
 * mostly compares them as text, so key order and escaping count as well as content.
 */
#include "watchdirect/WatchDirectCrypto.hpp"

#include "kit/Crypto/Base64Coding.hpp"
#include "platform/Json.hpp"

#include <gtest/gtest.h>

#include <numeric>

using namespace zentrova;
using namespace zentrova::watchdirect;
using platform::Bytes;

namespace {

// Counts up from first, so sealingKey() is 00..1f and sealingKey(1) is 01..20, a key of valid
// length that differs in every byte. Sizes other than 32 serve the refusal cases.
Bytes sealingKey(std::uint8_t first = 0, std::size_t size = 32) {
    Bytes key(size);
    std::iota(key.begin(), key.end(), first);
    return key;
}

// The fallback code invalidKey could equal the expected one; ADD_FAILURE is what still fails the
// test when nothing was thrown.
WatchDirectCryptoError::Code sealingFailure(const std::function<void()>& run) {
    try {
        run();
    } catch (const WatchDirectCryptoError& e) {
        return e.code;
    }
    ADD_FAILURE() << "nothing was thrown";
    return WatchDirectCryptoError::Code::invalidKey;
}

std::string openedText(const std::string& sealed, const Bytes& key) {
    return platform::textOf(WatchDirectCrypto::decryptBase64(sealed, key));
}

} // namespace

TEST(WatchDirectCryptoTest, OpensAnEnvelopeSealedElsewhere) {
    // Sealed by Node's crypto under the key 00..1f and the nonce a0..ab, as the phone and daemon seal.
    const std::string golden =
        "AKChoqOkpaanqKmqq506HV01uW3JBwGl6WEbrK0VgHt099QrH/VhSKRFiRFkvB8im40OcVQ7vj7qex/"
        "y1nY5O5fkW/JiZdKeK31xCrh7WVs=";
    EXPECT_EQ(openedText(golden, sealingKey()), R"({"approved":false,"decision":"denied","id":"req/1"})");
}

TEST(WatchDirectCryptoTest, SealsWithAFreshNonceBehindTheVersionByte) {
    const Bytes key = sealingKey();
    const Bytes empty = WatchDirectCrypto::encrypt({}, key);
    // One version byte, the 12-byte nonce and a 16-byte authentication tag make 29, the size of an
    // envelope around no text. ASSERT stops the test here, before empty[0] could read out of
    // bounds.
    ASSERT_EQ(empty.size(), 29u);
    EXPECT_EQ(empty[0], 0x00);
    EXPECT_TRUE(WatchDirectCrypto::decrypt(empty, key).empty());

    const std::string once = WatchDirectCrypto::encryptBase64(platform::bytesOf("same"), key);
    const std::string twice = WatchDirectCrypto::encryptBase64(platform::bytesOf("same"), key);
    EXPECT_NE(once, twice);
    EXPECT_EQ(openedText(once, key), "same");
    EXPECT_EQ(openedText(twice, key), "same");
    EXPECT_TRUE(kit::Base64Coding::isStrict(once));
}

TEST(WatchDirectCryptoTest, RefusesBadKeysEnvelopesAndTampering) {
    using Code = WatchDirectCryptoError::Code;
    const Bytes key = sealingKey();
    const Bytes sealed = WatchDirectCrypto::encrypt(platform::bytesOf("hello"), key);
    // As long as the shortest envelope, so the version byte and not the length gets it refused.
    Bytes wrongVersion(29, 0);
    wrongVersion[0] = 0x01;
    struct Case {
        const char* name;
        std::function<void()> run;
        Code expected;
    };
    // The 31-byte key with a 3-byte envelope has two faults and must report the key, which fixes
    // the order of the checks. The 28-byte envelope is one byte under the minimum.
    const std::vector<Case> cases{
        {"31-byte key seals", [] { WatchDirectCrypto::encrypt({}, sealingKey(0, 31)); }, Code::invalidKey},
        {"33-byte key seals", [] { WatchDirectCrypto::encrypt({}, sealingKey(0, 33)); }, Code::invalidKey},
        {"short key before a short envelope", [] { WatchDirectCrypto::decrypt(Bytes(3), sealingKey(0, 31)); },
         Code::invalidKey},
        {"28 bytes", [&] { WatchDirectCrypto::decrypt(Bytes(28), key); }, Code::invalidBundle},
        {"version byte 1", [&] { WatchDirectCrypto::decrypt(wrongVersion, key); }, Code::invalidBundle},
        {"not Base64", [&] { WatchDirectCrypto::decryptBase64("not base64!", key); }, Code::invalidBundle},
        {"Base64 with a line break",
         [&] { WatchDirectCrypto::decryptBase64(kit::Base64Coding::encode(sealed) + "\n", key); },
         Code::invalidBundle},
        {"another key", [&] { WatchDirectCrypto::decrypt(sealed, sealingKey(1)); },
         Code::authenticationFailed},
    };
    for (const auto& c : cases)
        EXPECT_EQ(sealingFailure(c.run), c.expected) << c.name;
    // Starts at 1 because a flipped version byte gives invalidBundle instead. The 34 bytes of
    // sealed leave offsets 1 to 33: the nonce at 1 to 12, then 21 bytes of ciphertext and tag.
    for (std::size_t offset = 1; offset < sealed.size(); ++offset) {
        Bytes altered = sealed;
        altered[offset] ^= 0x01;
        EXPECT_EQ(sealingFailure([&] { WatchDirectCrypto::decrypt(altered, key); }),
                  Code::authenticationFailed)
            << "byte " << offset;
    }
}

TEST(WatchDirectCryptoTest, WritesTheThreeDocumentsWithSortedKeys) {
    const Bytes key = sealingKey(7);
    EXPECT_EQ(openedText(WatchDirectCrypto::userMessageContent("ship it / now", key), key),
              R"({"content":{"text":"ship it / now","type":"text"},"role":"user"})");
    EXPECT_EQ(openedText(WatchDirectCrypto::permissionParams("r1", true, key), key),
              R"({"approved":true,"decision":"approved","id":"r1"})");
    EXPECT_EQ(openedText(WatchDirectCrypto::permissionParams("r2", false, key), key),
              R"({"approved":false,"decision":"denied","id":"r2"})");
    const auto abort = platform::json::parse(openedText(WatchDirectCrypto::abortParams(key), key));
    ASSERT_EQ(abort.size(), 1u);
    const std::string reason = abort.at("reason").get<std::string>();
    // Byte length, start and end together pin the wording without repeating it whole.
    EXPECT_EQ(reason.size(), 225u);
    EXPECT_TRUE(reason.starts_with("The user doesn't want to proceed with this tool use."));
    EXPECT_TRUE(reason.ends_with("wait for the user to tell you how to proceed."));
    EXPECT_EQ(sealingFailure([] { WatchDirectCrypto::abortParams(sealingKey(0, 16)); }),
              WatchDirectCryptoError::Code::invalidKey);
}
