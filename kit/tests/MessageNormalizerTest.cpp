/*
 * Runs stripControlCharacters over a table of inputs and checks that control characters and
 * terminal escape sequences go while tabs, newlines and non-ASCII bytes stay.
 */
#include "kit/Messages/MessageNormalizer.hpp"

#include <gtest/gtest.h>

#include <string>

using zentrova::kit::MessageNormalizer;

TEST(MessageNormalizerTest, StripControlCharacters) {
    using namespace std::string_literals;
    // A sequence cut off by the end of the input is dropped up to that end. The s suffix keeps the
    // leading zero byte, at which a plain literal would stop, and "after" is a separate literal
    // because its "af" would otherwise be read as part of the \x07 escape.
    const struct {
        std::string input;
        std::string expected;
    } cases[] = {
        {"plain text, 中文 ✓", "plain text, 中文 ✓"},
        {"tab\tand\nline", "tab\tand\nline"},
        {"crlf\r\nnext\x7F\x01\x1F", "crlf\nnext"},
        {"\x00nul"s, "nul"},
        {"\x1B[1;31mred\x1B[0m plain", "red plain"},
        {"cut \x1B[1;3", "cut "},
        {"title \x1B]0;window\x07"
         "after",
         "title after"},
        // An OSC ended by the string terminator ESC "\" (links, titles) keeps what follows it.
        {"\x1B]8;;https://x.example/\x1B\\link\x1B]8;;\x1B\\ rest", "link rest"},
        {"osc \x1B]2;never ended", "osc "},
        {"\x1B(Bcharset", "Bcharset"},
        {"esc \x1B\xC3\xA9 wide", "esc  wide"},
        {"last \x1B", "last "},
        {"c1 \xC2\x9B kept", "c1 \xC2\x9B kept"},
        {"bad \xFF\x1B[m utf8", "bad \xFF utf8"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MessageNormalizer::stripControlCharacters(c.input), c.expected) << c.input;
}
