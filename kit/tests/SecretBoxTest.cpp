/*
 * Pins down how SecretBox seals and opens byte strings and JSON, and which error each bad input
 * gives. Keys are 32 bytes, and a bundle carries 40 bytes more than its plaintext. The tests first
 * open a bundle made elsewhere, then round-trip their own, then damage keys, sizes and bytes.
 * Where two things are wrong at once, the expected error fixes the order of the checks.
 */
#include "kit/Crypto/SecretBox.hpp"

#include "kit/tests/CryptoTestSupport.hpp"
#include "platform/Json.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace zentrova::kit;
using namespace zentrova::kit::testsupport;
using zentrova::platform::Bytes;
using zentrova::platform::bytesOf;
using zentrova::platform::Json;
using zentrova::platform::textOf;
using SecretBoxCode = SecretBoxError::Code;

TEST(SecretBoxTest, OpensAFixedBundleAndRoundTrips) {
    // Sealed by an independent NaCl implementation under the key 07..07 with the nonce 33..33.
    const Bytes fixed =
        hex("3333333333333333333333333333333333333333333333337a11c7c66b6875fb3778ce99af50ee038c71444044");
    const Bytes key = repeated(32, 7);
    EXPECT_EQ(textOf(SecretBox::decrypt(fixed, key)), "hello");

    // Five bytes of text plus a 24-byte nonce and a 16-byte tag make 45, and an empty text still
    // gives 40. The first 24 bytes must differ from the fixed bundle's, since encrypt picks its
    // own nonce.
    Bytes sealed = SecretBox::encrypt(bytesOf("hello"), key);
    EXPECT_EQ(sealed.size(), 45u);
    EXPECT_NE(Bytes(sealed.begin(), sealed.begin() + 24), Bytes(fixed.begin(), fixed.begin() + 24));
    EXPECT_EQ(textOf(SecretBox::decrypt(sealed, key)), "hello");
    Bytes empty = SecretBox::encrypt({}, key);
    EXPECT_EQ(empty.size(), 40u);
    EXPECT_TRUE(SecretBox::decrypt(empty, key).empty());
}

TEST(SecretBoxTest, RefusesWrongKeysSizesAndTampering) {
    const Bytes key = repeated(32, 7);
    const Bytes sealed = SecretBox::encrypt(bytesOf("hello"), key);
    struct Case {
        const char* name;
        Bytes data, key;
        SecretBoxCode expected;
    };
    // The key is judged before the data: 3 bytes under a 16-byte key report invalidKey, not
    // invalidBundle. 39 bytes is one short of the smallest bundle.
    const Case cases[] = {
        {"16-byte key with good data", sealed, repeated(16, 7), SecretBoxCode::invalidKey},
        {"16-byte key with short data", repeated(3, 0), repeated(16, 7), SecretBoxCode::invalidKey},
        {"39 bytes", repeated(39, 0), key, SecretBoxCode::invalidBundle},
        {"another key", sealed, repeated(32, 8), SecretBoxCode::authenticationFailed},
    };
    for (const auto& c : cases)
        EXPECT_EQ(thrownCode<SecretBoxError>([&] { SecretBox::decrypt(c.data, c.key); }), c.expected)
            << c.name;
    // One flipped bit anywhere, in nonce, tag or ciphertext, must fail authentication.
    for (std::size_t i = 0; i < sealed.size(); ++i) {
        Bytes tampered = sealed;
        tampered[i] ^= 0x01;
        EXPECT_EQ(thrownCode<SecretBoxError>([&] { SecretBox::decrypt(tampered, key); }),
                  SecretBoxCode::authenticationFailed)
            << "byte " << i;
    }
    EXPECT_EQ(thrownCode<SecretBoxError>([&] { SecretBox::encrypt({}, repeated(31, 0)); }),
              SecretBoxCode::invalidKey);
}

TEST(SecretBoxTest, JsonFormSealsTheEncodersTextAndItsErrorComesFirst) {
    const Bytes key = repeated(32, 7);
    const Json value = {{"b", 1}, {"a", "x/y"}};
    EXPECT_EQ(textOf(SecretBox::decrypt(SecretBox::encryptJson(value, key), key)), R"({"a":"x/y","b":1})");
    auto pretty = [](const Json& v) { return v.dump(2); };
    EXPECT_EQ(textOf(SecretBox::decrypt(SecretBox::encryptJson(value, key, pretty), key)), value.dump(2));

    // The encoder runs before the key is looked at, so its own exception comes out even though the
    // 5-byte key is bad too.
    auto failing = [](const Json&) -> std::string { throw std::runtime_error("not encodable"); };
    EXPECT_THROW(SecretBox::encryptJson(value, repeated(5, 0), failing), std::runtime_error);
    EXPECT_EQ(thrownCode<SecretBoxError>([&] { SecretBox::encryptJson(value, repeated(5, 0)); }),
              SecretBoxCode::invalidKey);
}
