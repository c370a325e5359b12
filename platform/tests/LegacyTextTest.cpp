// Strict decoding of the non-UTF-8 encodings: real bytes of each, and sequences each refuses.

#include "platform/text/LegacyText.hpp"

#include <gtest/gtest.h>

namespace zentrova::platform::text {
namespace {

// Refusals include 0xD800, a high surrogate without its partner, a single byte where UTF-16 needs
// two, 0x110000, one past the last code point, and lead bytes without a trail byte. Accepted pairs
// combine: 0xD83D 0xDE00 is U+1F600.
TEST(LegacyTextTest, RealBytesDecodeAndUndefinedSequencesFail) {
    using namespace std::string_view_literals;
    using E = LegacyEncoding;
    // The bytes are views made with the sv suffix, which keeps their length; a plain C string
    // would end at the first NUL byte, which UTF-16 and UTF-32 text is full of. Empty input
    // decodes to empty text, not to nullopt.
    struct Case {
        E encoding;
        std::string_view bytes;
        std::optional<std::string> text;
    } cases[] = {
        {E::utf16LittleEndian, "h\0\xE9\0"sv, "h\xC3\xA9"},
        {E::utf16BigEndian, "\x4E\x2D\xD8\x3D\xDE\x00"sv, "\xE4\xB8\xAD\xF0\x9F\x98\x80"},
        {E::utf16LittleEndian, "\x00\xD8"sv, std::nullopt},
        {E::utf16LittleEndian, "h"sv, std::nullopt},
        {E::utf32LittleEndian, "\x00\xF6\x01\x00"sv, "\xF0\x9F\x98\x80"},
        {E::utf32BigEndian, "\x00\x11\x00\x00"sv, std::nullopt},
        {E::gb18030, "\xD6\xD0\xCE\xC4"sv, "\xE4\xB8\xAD\xE6\x96\x87"},
        {E::gb18030, "\xD6"sv, std::nullopt},
        {E::big5, "\xA4\xA4\xA4\xE5"sv, "\xE4\xB8\xAD\xE6\x96\x87"},
        {E::shiftJIS, "\x93\xFA\x96\x7B"sv, "\xE6\x97\xA5\xE6\x9C\xAC"},
        {E::windows1252, "caf\xE9 \x80"sv, "caf\xC3\xA9 \xE2\x82\xAC"},
        {E::shiftJIS, "\x81"sv, std::nullopt},
        {E::iso8859_1, "\x81\xFF"sv, "\xC2\x81\xC3\xBF"},
        {E::iso8859_1, ""sv, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(decodeLegacy(c.bytes, c.encoding), c.text) << static_cast<int>(c.encoding);
}

} // namespace
} // namespace zentrova::platform::text
