/*
 * Checks Base64 encoding and decoding in the standard and the URL-safe alphabet against fixed
 * texts, round trips and a sweep over the alphabet. Encoding is strict about its form: the
 * standard variant pads with "=", the URL variant does not. Decoding is more lenient about padding
 * and white space, but reports other malformed text with a single error code.
 */
#include "kit/Crypto/Base64Coding.hpp"

#include "kit/tests/CryptoTestSupport.hpp"

#include <gtest/gtest.h>

using namespace zentrova::kit;
using namespace zentrova::kit::testsupport;
using zentrova::platform::Bytes;
using zentrova::platform::ByteView;

namespace {
constexpr auto std64 = Base64Variant::base64;
constexpr auto url64 = Base64Variant::base64url;
} // namespace

TEST(Base64CodingTest, EncodesBothVariants) {
    struct Case {
        Bytes bytes;
        const char* standard;
        const char* url;
    };
    // For FB FF the 16 bits split into 62, 63 and 60 (the last filled up with two zero bits),
    // which gives "+/8" and one "=". The URL alphabet differs only at 62 and 63, hence "-_8".
    const Case cases[] = {
        {{}, "", ""},
        {{0xFB, 0xFF}, "+/8=", "-_8"},
        {{0x41}, "QQ==", "QQ"},
        {{0x41, 0x42, 0x43}, "QUJD", "QUJD"},
        {{0xFB, 0xEF, 0xBE, 0xFF}, "++++/w==", "----_w"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Base64Coding::encode(c.bytes, std64), c.standard);
        EXPECT_EQ(Base64Coding::encode(c.bytes, url64), c.url);
    }
    // A 32-byte key: 44 characters with one "=", or 43 without padding.
    Bytes key(32, 0xA5);
    // Thirty bytes make ten full groups, or 40 characters; the two bytes left over make three more
    // and one "=".
    EXPECT_EQ(Base64Coding::encode(key, std64).size(), 44u);
    EXPECT_EQ(Base64Coding::encode(key, std64).back(), '=');
    EXPECT_EQ(Base64Coding::encode(key, url64).size(), 43u);
}

TEST(Base64CodingTest, DecodesForgivingLayoutInBothVariants) {
    struct Case {
        const char* text;
        Bytes bytes;
    };
    // Each row must decode under both variants, so the URL variant also accepts "+" and "/", and
    // padding may be complete, partial or absent. Skipped white space includes Unicode spaces such
    // as U+00A0, U+2028 and U+3000.
    const Case cases[] = {
        {"", {}},
        {"QQ", {0x41}},
        {"QQ==", {0x41}},
        {"QQ=", {0x41}},
        {"QU JD\n", {0x41, 0x42, 0x43}},
        {" \tQ\r\nU\u00A0J\u2028D\u3000", {0x41, 0x42, 0x43}},
        {"+/8=", {0xFB, 0xFF}},
    };
    for (const auto& c : cases) {
        for (auto variant : {std64, url64})
            EXPECT_EQ(Base64Coding::decode(c.text, variant), c.bytes) << c.text;
    }
    // Kept out of the table because the standard variant refuses these letters.
    EXPECT_EQ(Base64Coding::decode("-_8", url64), (Bytes{0xFB, 0xFF}));
}

TEST(Base64CodingTest, RefusesInvalidInput) {
    struct Case {
        const char* text;
        Base64Variant variant;
    };
    // A single character carries only 6 bits, too few for a byte, so "Q" cannot be completed.
    const Case cases[] = {
        {"-_8", std64},          // URL-safe letters are not standard Base64
        {"Q", std64},            // a dangling character
        {"Q", url64},            //
        {"QQ===", std64},        // padding only in the last group
        {"====", std64},         //
        {"QQ==QUJD", std64},     // "=" inside the text
        {"QU*D", url64},         // outside the alphabet
        {"QU\u200BJD", std64},   // zero-width space is not white space
        {"\xC3QUJD", std64},     // broken UTF-8
        {"\xC0\xA0QUJD", std64}, // overlong encoding of a space
    };
    for (const auto& c : cases)
        EXPECT_EQ(thrownCode<Base64CodingError>([&] { Base64Coding::decode(c.text, c.variant); }),
                  Base64CodingError::Code::invalidInput)
            << c.text;
}

TEST(Base64CodingTest, RoundTripsEveryLength) {
    Bytes bytes;
    // The check comes before the push, so lengths run from 0 to 69 and meet each remainder modulo
    // 3. The byte formula wraps at 256: 250, then 31.
    for (int n = 0; n < 70; ++n) {
        for (auto variant : {std64, url64})
            EXPECT_EQ(Base64Coding::decode(Base64Coding::encode(bytes, variant), variant), bytes) << n;
        bytes.push_back(static_cast<std::uint8_t>(n * 37 + 250));
    }
}

// Every 12-bit half of a group: the characters are the alphabet's, and they decode to the same bytes.
TEST(Base64CodingTest, EveryHalfOfAGroupIsItsTwoAlphabetCharacters) {
    const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    Bytes bytes;
    std::string expected;
    for (std::uint32_t v = 0; v < 4096; ++v) {
        // The upper half counts up while the lower counts down, so both take all 4096 values in
        // one pass. For v = 1, n is 0x001FFE and the expected characters are "AB/+".
        const std::uint32_t n = v << 12 | (4095 - v);
        bytes.insert(bytes.end(), {static_cast<std::uint8_t>(n >> 16), static_cast<std::uint8_t>(n >> 8),
                                   static_cast<std::uint8_t>(n)});
        expected +=
            {alphabet[v >> 6], alphabet[v & 63], alphabet[(4095 - v) >> 6], alphabet[(4095 - v) & 63]};
    }
    EXPECT_EQ(Base64Coding::encode(bytes, std64), expected);
    EXPECT_EQ(Base64Coding::decode(expected, std64), bytes);
}

TEST(Base64CodingTest, VariantsMatchTheirRawValuesExactly) {
    EXPECT_EQ(base64VariantFromRawValue("base64"), std64);
    EXPECT_EQ(base64VariantFromRawValue("base64url"), url64);
    // Neither case nor surrounding space is forgiven, so a misspelt name gives no variant.
    for (const char* other : {"", "Base64", "base64 ", "base64URL", "url"})
        EXPECT_FALSE(base64VariantFromRawValue(other)) << other;
}

TEST(Base64CodingTest, AppendedPiecesGiveTheTextOfTheirConcatenation) {
    Bytes bytes;
    for (int n = 0; n < 40; ++n)
        bytes.push_back(static_cast<std::uint8_t>(n * 53 + 7));
    // Each cut is a multiple of three, so the first piece ends on a full group and leaves no
    // padding in the middle of the text. Cut 0 also shows that an empty piece adds nothing.
    for (const std::size_t cut : {0u, 3u, 6u, 39u}) {
        std::string text = "prefix:";
        Base64Coding::append(ByteView(bytes).first(cut), text);
        Base64Coding::append(ByteView(bytes).subspan(cut), text);
        EXPECT_EQ(text, "prefix:" + Base64Coding::encode(bytes)) << cut;
    }
}
