/*
 * Checks how thumbnail and display status JSON are read, with pictures built from raw bytes by a
 * local encoder, so that the expected text does not come from the platform's Base64 code. Refusals
 * are told apart by message: a picture that breaks a rule, a bad suppression, and a missing key
 * must not be mistaken for one another. A counting decoder shows which check comes before any
 * decoding.
 */
#include "platform/Base64.hpp"
#include "platform/Json.hpp"
#include "zent/ZentDisplay.hpp"

#include <gtest/gtest.h>

using namespace zentrova::domain;
using namespace zentrova::zent;
using zentrova::platform::Json;
using zentrova::platform::JsonError;

namespace {

// Packs three bytes into 24 bits and cuts them into four digits of six bits. FF D8 FF gives 63,
// 61, 35, 63, which is "/9j/"; FF D8 alone gives "/9g=", padded for the missing byte.
std::string base64(const std::vector<std::uint8_t>& bytes) {
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        std::uint32_t group = bytes[i] << 16;
        if (i + 1 < bytes.size())
            group |= bytes[i + 1] << 8;
        if (i + 2 < bytes.size())
            group |= bytes[i + 2];
        out += alphabet[(group >> 18) & 63];
        out += alphabet[(group >> 12) & 63];
        out += i + 1 < bytes.size() ? alphabet[(group >> 6) & 63] : '=';
        out += i + 2 < bytes.size() ? alphabet[group & 63] : '=';
    }
    return out;
}

// Begins with the JPEG start-of-image marker and the first byte of a next marker; the rest is
// filler. size must be at least 3, since those bytes are written unconditionally.
std::vector<std::uint8_t> jpeg(std::size_t size) {
    std::vector<std::uint8_t> bytes(size, 0x5A);
    bytes[0] = 0xFF;
    bytes[1] = 0xD8;
    bytes[2] = 0xFF;
    return bytes;
}

// bytes is the claimed length, passed apart from the text so that the two can disagree. mimeType
// is Json so that a value of the wrong type can be put in.
Json picture(const std::string& text, std::int64_t bytes, Json mimeType = "image/jpeg") {
    return Json{{"image", text}, {"bytes", bytes}, {"mimeType", std::move(mimeType)}, {"ok", true}};
}

/// The failure message, or empty when the value read.
std::string failure(const Json& j) {
    try {
        (void)ZentDisplayThumbnail::decode(j);
    } catch (const JsonError& error) {
        return error.what();
    }
    return {};
}

bool says(const std::string& what, std::string_view message) {
    return what.find(message) != std::string::npos;
}

} // namespace

TEST(ZentDisplayThumbnailTest, ReadsOnlyABoundedMatchingJpeg) {
    auto three = jpeg(3);
    EXPECT_EQ(ZentDisplayThumbnail::decode(picture(base64(three), 3)), ZentDisplayThumbnail::image(three));
    auto largest = jpeg(ZentDisplayThumbnail::maxBytes);
    std::string largestText = base64(largest);
    ASSERT_EQ(largestText.size(), ZentDisplayThumbnail::maxTextLength);
    EXPECT_EQ(ZentDisplayThumbnail::decode(picture(largestText, ZentDisplayThumbnail::maxBytes)).bytes,
              largest);

    // 524288 bytes take 174763 groups of four, or 699052 characters. 524289 bytes fill the same
    // number of groups, so the first case is no longer as text and must be caught by its byte
    // count.
    const std::pair<const char*, Json> invalidJpeg[] = {
        {"one byte too many", picture(base64(jpeg(524289)), 524289)},
        {"two bytes", picture(base64({0xFF, 0xD8}), 2)},
        {"zero", picture("", 0)},
        {"negative", picture(base64(three), -3)},
        {"length disagrees", picture(base64(three), 4)},
        {"line break", picture("/9j/\n4AAQ", 6)},
        {"blank", picture("/9j/ 4AAQ", 6)},
        {"not a JPEG", picture(base64({0xFF, 0xD8, 0xFE, 0x00}), 4)},
        {"mime in capitals", picture(base64(three), 3, "IMAGE/JPEG")},
        {"another mime", picture(base64(three), 3, "image/png")},
        {"text past its group", picture(base64(three) + "=", 3)},
    };
    for (const auto& [name, j] : invalidJpeg) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(says(failure(j), "Invalid JPEG frame")) << failure(j);
    }
    for (const char* key : {"image", "bytes", "mimeType"}) {
        SCOPED_TRACE(key);
        Json j = picture(base64(three), 3);
        j.erase(key);
        std::string what = failure(j);
        EXPECT_FALSE(what.empty());
        // A missing key is a reading error of its own and must not be reported as a bad frame.
        EXPECT_FALSE(says(what, "Invalid JPEG frame"));
    }
    EXPECT_FALSE(says(failure(picture(base64(three), 3, 7)), "Invalid JPEG frame"));
}

TEST(ZentDisplayThumbnailTest, AnOversizedTextIsRefusedBeforeDecoding) {
    int calls = 0;
    ZentDisplayThumbnail::Base64Decoder counting = [&](std::string_view text) {
        ++calls;
        return zentrova::platform::Base64::decodeStrict(text);
    };
    std::string tooLong(ZentDisplayThumbnail::maxTextLength + 1, 'A');
    // The claimed size is within bounds, so the length of the text is what has to stop it before
    // the decoder.
    EXPECT_THROW(ZentDisplayThumbnail::decode(picture(tooLong, 524288), counting), JsonError);
    EXPECT_EQ(calls, 0);
    std::string longest(ZentDisplayThumbnail::maxTextLength, 'A');
    EXPECT_THROW(ZentDisplayThumbnail::decode(picture(longest, 524288), counting), JsonError); // not a JPEG
    EXPECT_EQ(calls, 1);
}

TEST(ZentDisplayThumbnailTest, AWithheldPictureIsHumanControlAlone) {
    EXPECT_EQ(ZentDisplayThumbnail::decode(Json{{"suppressed", "human_has_control"}}),
              ZentDisplayThumbnail::humanHasControl());
    EXPECT_EQ(ZentDisplayThumbnail::decode(Json{{"suppressed", "human_has_control"}, {"bytes", "x"}}),
              ZentDisplayThumbnail::humanHasControl());
    // The flag tells whether the suppression message is expected. A wrong string, or the right one
    // beside an image, gets it; null and a boolean fail with another message.
    const std::pair<Json, bool> cases[] = {
        {Json{{"suppressed", "human_has_control"}, {"image", "/9j/"}}, true},
        {Json{{"suppressed", "HUMAN_HAS_CONTROL"}}, true},
        {Json{{"suppressed", "agent"}}, true},
        {Json{{"suppressed", nullptr}}, false},
        {Json{{"suppressed", true}}, false},
    };
    for (const auto& [j, suppressedMessage] : cases) {
        SCOPED_TRACE(j.dump());
        std::string what = failure(j);
        ASSERT_FALSE(what.empty());
        EXPECT_EQ(says(what, "Invalid suppressed frame"), suppressedMessage);
    }
}

TEST(ZentDisplayThumbnailTest, DisplayStatusRunningIsOptional) {
    EXPECT_EQ(ZentDisplayStatus::decode(Json{{"supported", true}}), (ZentDisplayStatus{true, std::nullopt}));
    EXPECT_EQ(ZentDisplayStatus::decode(Json{{"supported", true}, {"running", nullptr}}),
              (ZentDisplayStatus{true, std::nullopt}));
    // The two fields are not checked against each other: running is kept though supported is
    // false.
    EXPECT_EQ(ZentDisplayStatus::decode(Json{{"supported", false}, {"running", true}}),
              (ZentDisplayStatus{false, true}));
    EXPECT_THROW(ZentDisplayStatus::decode(Json{{"running", true}}), JsonError);
    EXPECT_THROW(ZentDisplayStatus::decode(Json{{"supported", 1}}), JsonError);
}
