// Previewed files' bytes to text: byte-order marks, the not-text tests on the head, UTF-8 also when
// cut in a character, and real bytes of the legacy encodings.

#include "kit/LocalPreview/PreviewTextDecoder.hpp"

#include <gtest/gtest.h>

namespace zentrova::kit {
namespace {

using Decoded = PreviewTextDecoder::Decoded;

std::optional<Decoded> decodeText(std::string_view bytes) {
    return PreviewTextDecoder::decode(
        platform::ByteView(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

TEST(PreviewTextDecoderTest, MarksUTF8AndLegacyBytesDecode) {
    using namespace std::string_view_literals;
    struct Case {
        const char* what;
        std::string_view bytes;
        std::optional<Decoded> expected;
    } cases[] = {
        {"empty", ""sv, Decoded{"", true}},
        {"UTF-8 mark", "\xEF\xBB\xBFh\xC3\xA9llo"sv, Decoded{"h\xC3\xA9llo", true}},
        {"UTF-8 mark, bad rest", "\xEF\xBB\xBF\xFF"sv, std::nullopt},
        {"UTF-16 LE mark", "\xFF\xFEh\x00\xE9\x00"sv, Decoded{"h\xC3\xA9", false}},
        {"UTF-16 BE mark", "\xFE\xFF\x00h\x4E\x2D"sv, Decoded{"h\xE4\xB8\xAD", false}},
        {"UTF-32 LE mark, not UTF-16", "\xFF\xFE\x00\x00h\x00\x00\x00"sv, Decoded{"h", false}},
        {"UTF-32 BE mark", "\x00\x00\xFE\xFF\x00\x01\xF6\x00"sv, Decoded{"\xF0\x9F\x98\x80", false}},
        {"UTF-16 cut in a unit", "\xFF\xFEh"sv, std::nullopt},
        {"plain UTF-8", "caf\xC3\xA9\n"sv, Decoded{"caf\xC3\xA9\n", true}},
        {"UTF-8 full of controls", "\x01\x02\x03\x04"sv, Decoded{"\x01\x02\x03\x04", true}},
        {"zero byte", "ab\0cd"sv, std::nullopt},
        {"cut last character", "ab\xE4\xB8"sv, Decoded{"ab", true}},
        {"Windows-1252 at the end is cut off", "caf\xE9"sv, Decoded{"caf", true}},
        {"GB 18030", "\xD6\xD0\xCE\xC4\xA3\xAC\xC4\xE3\xBA\xC3"sv,
         Decoded{"\xE4\xB8\xAD\xE6\x96\x87\xEF\xBC\x8C\xE4\xBD\xA0\xE5\xA5\xBD", false}},
        {"single-byte text no multi-byte encoding takes", "\x81\x81\x81\x8D\x8F\xFF"sv,
         Decoded{"\xC2\x81\xC2\x81\xC2\x81\xC2\x8D\xC2\x8F\xC3\xBF", false}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(decodeText(c.bytes), c.expected) << c.what;
    // "cafés!!" in Windows-1252: no shortened form is UTF-8, so a legacy decoder reads it. GB 18030 is
    // tried first and takes 0xE9 0x73 as one character, so the text is not "cafés!!"; what matters is
    // that it is text and not UTF-8.
    auto legacy = decodeText("caf\xE9s!!");
    ASSERT_TRUE(legacy);
    EXPECT_FALSE(legacy->isUTF8);
    // Shift JIS bytes are text too (GB 18030, first in the order, may already accept them).
    auto shiftJIS = decodeText("\x82\xA0\x82\xA2");
    ASSERT_TRUE(shiftJIS);
    EXPECT_FALSE(shiftJIS->isUTF8);
}

TEST(PreviewTextDecoderTest, TheNotTextTestsLookAtTheHeadOnly) {
    // 100 bytes that are not UTF-8 (a lone 0xFF in the middle) with two or three control bytes.
    auto withControls = [](int controls) {
        std::string bytes(100, 'a');
        bytes[50] = '\xFF';
        for (int i = 0; i < controls; ++i)
            bytes[i] = '\x01';
        return bytes;
    };
    EXPECT_TRUE(decodeText(withControls(2)));
    EXPECT_FALSE(decodeText(withControls(3)));
    // Tabs, line ends and escape do not count.
    auto allowed = withControls(0);
    for (int i = 0; i < 20; ++i)
        allowed[i] = "\t\n\v\f\r\x1B"[i % 6];
    EXPECT_TRUE(decodeText(allowed));

    std::string lateZero(PreviewTextDecoder::headBytes, 'a');
    lateZero += std::string("\0b", 2);
    // Past the head the zero is not seen by the not-text test; the data is still valid UTF-8.
    auto late = decodeText(lateZero);
    ASSERT_TRUE(late);
    EXPECT_TRUE(late->isUTF8);
    std::string earlyZero = lateZero;
    earlyZero[PreviewTextDecoder::headBytes - 1] = '\0';
    EXPECT_FALSE(decodeText(earlyZero));
}

} // namespace
} // namespace zentrova::kit
