/*
 * Checks two ways of reading Base64 text. The strict one takes a text only if encoding its bytes
 * gives that same text back, while the lenient one skips blanks, supplies missing padding and
 * accepts the URL-safe letters when asked.
 */
#include "platform/Base64.hpp"

#include <gtest/gtest.h>

using zentrova::platform::Base64;
using zentrova::platform::Bytes;

TEST(Base64Test, StrictReadingTakesOnlyTheTextItsBytesEncodeTo) {
    // Q stands for 16 and R for 17, so "QR==" sets one of the four bits its single byte leaves
    // over; "QUJ=" does the same in its two spare bits.
    const std::pair<std::string_view, std::optional<Bytes>> cases[] = {
        {"", Bytes{}},
        {"/9j/", Bytes{0xFF, 0xD8, 0xFF}},
        {"QQ==", Bytes{'A'}},
        {"QUI=", Bytes{'A', 'B'}},
        {"QR==", std::nullopt}, // bits under the padding
        {"QUJ=", std::nullopt},
        {"QQ", std::nullopt}, // padding missing
        {"QQ=", std::nullopt},
        {"Q===", std::nullopt},
        {"QQ==QUI=", std::nullopt}, // padding before the last group
        {"/9j/\n4AAQ", std::nullopt},
        {"/9j/ 4AA", std::nullopt},
        {"-9j_", std::nullopt}, // the URL-safe letters
    };
    for (const auto& [text, bytes] : cases) {
        SCOPED_TRACE(std::string(text));
        EXPECT_EQ(Base64::decodeStrict(text), bytes);
        if (bytes) {
            EXPECT_EQ(Base64::encode(*bytes), text);
        }
    }
}

TEST(Base64Test, LenientReadingSkipsBlanksAndSuppliesPadding) {
    EXPECT_EQ(Base64::decodeLenient(" QU\nI"), (Bytes{'A', 'B'}));
    EXPECT_EQ(Base64::decodeLenient("-9j_", true), (Bytes{0xFB, 0xD8, 0xFF}));
    EXPECT_EQ(Base64::decodeLenient("-9j_"), std::nullopt);
    // One letter carries 6 bits, too few for a byte, so no padding can complete it.
    EXPECT_EQ(Base64::decodeLenient("Q"), std::nullopt);
    Bytes all(256);
    for (std::size_t i = 0; i < all.size(); ++i)
        all[i] = static_cast<std::uint8_t>(i);
    EXPECT_EQ(Base64::decodeStrict(Base64::encode(all)), all);
    EXPECT_TRUE(Base64::isStrict(Base64::encode(all)));
}
