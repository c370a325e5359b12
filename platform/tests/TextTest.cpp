#include "platform/text/Text.hpp"

#include <gtest/gtest.h>
#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/utext.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

namespace text = zentrova::platform::text;

namespace {

using Strings = std::vector<std::string>;

TEST(TextTest, WhiteSpaceAndLineBreaksAreOneSetAndSpacesExcludeLineBreaks) {
    // The trimming of names and ids relies on these two classes being the same set.
    for (char32_t c = 0; c <= 0x10FFFF; ++c)
        ASSERT_EQ(text::isSpaceOrNewline(c), text::isWhiteSpace(c)) << std::hex << static_cast<unsigned>(c);

    struct Case {
        char32_t c;
        bool spaceOrTab, labelSpace, lineBreak;
    };
    const Case cases[] = {
        {U' ', true, true, false},    {U'\t', true, true, false},  {0x00A0, true, true, false},
        {0x3000, true, true, false},  {0x202F, true, true, false}, {U'\n', false, true, true},
        {U'\r', false, true, true},   {0x0085, false, true, true}, {0x2028, false, true, true},
        {0x200B, false, true, false}, {U'a', false, false, false}, {0xFFFD, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<unsigned>(c.c));
        EXPECT_EQ(text::isSpaceOrTab(c.c), c.spaceOrTab);
        EXPECT_EQ(text::isLabelSpace(c.c), c.labelSpace);
        EXPECT_EQ(text::isLineBreak(c.c), c.lineBreak);
    }
    EXPECT_FALSE(text::isWhiteSpace(0x200B));
    EXPECT_TRUE(text::isAlphabetic(U'\u00E9'));
    EXPECT_TRUE(text::isNumeric(U'\u4E09')); // 三
    EXPECT_FALSE(text::isNumeric(U'x'));
    EXPECT_TRUE(text::isEmojiPresentation(0x1F600));
    EXPECT_FALSE(text::isEmojiPresentation(U'#'));
}

TEST(TextTest, StrictUTF8RefusesEveryMalformedForm) {
    const std::pair<std::string, bool> cases[] = {
        {"", true},
        {"plain", true},
        {std::string("nul\0inside", 10), true},
        {"\u00E9\u20AC\U0001F600", true},
        {"\xF4\x8F\xBF\xBF", true},  // U+10FFFF, the last code point
        {"\xC0\xAF", false},         // overlong "/"
        {"\xE0\x80\xAF", false},     // overlong in three bytes
        {"\xED\xA0\x80", false},     // a surrogate
        {"\xF4\x90\x80\x80", false}, // past U+10FFFF
        {"\xE2\x82", false},         // cut at the end
        {"\xE2\x82x", false},        // cut in the middle
        {"\x80", false},             // a lone continuation byte
        {"\xFF", false},
        {"\xF8\x88\x80\x80\x80", false}, // five-byte form
    };
    for (const auto& [bytes, valid] : cases)
        EXPECT_EQ(text::isValidUTF8(bytes), valid) << ::testing::PrintToString(bytes);
}

TEST(TextTest, LossyUTF8ReplacesEachMaximalInvalidPartOnce) {
    const std::pair<std::string, std::string> cases[] = {
        {"valid \u00E9", "valid \u00E9"},
        {"a\xFF"
         "b",
         "a\uFFFDb"},
        {"\xE2\x82", "\uFFFD"},                       // a cut sequence is one replacement
        {"\xE2\x82x", "\uFFFDx"},                     // and the byte after it survives
        {"\xED\xA0\x80", "\uFFFD\uFFFD\uFFFD"},       // a surrogate is no prefix of anything valid
        {"\xC0\xAF", "\uFFFD\uFFFD"},                 // nor is an overlong lead
        {"\xE0\x80x", "\uFFFD\uFFFDx"},               // E0 takes no second byte below A0, even when cut short
        {"\xF0\x9F\x98", "\uFFFD"},                   // an emoji cut short
        {"\xF0\x9F\x98\x80\x80", "\U0001F600\uFFFD"}, // one continuation byte too many
    };
    for (const auto& [bytes, repaired] : cases) {
        EXPECT_EQ(text::lossyUTF8(bytes), repaired) << ::testing::PrintToString(bytes);
        EXPECT_TRUE(text::isValidUTF8(text::lossyUTF8(bytes)));
    }
}

TEST(TextTest, CodePointsDecodeInvalidBytesAsReplacementAndEncodeOnlyScalars) {
    EXPECT_EQ(text::codePoints("a\u00E9\xFF\U0001F600"), (std::u32string{U'a', 0xE9, 0xFFFD, 0x1F600}));
    EXPECT_EQ(text::firstCodePoint(""), char32_t{0xFFFF});
    EXPECT_EQ(text::firstCodePoint("\xFFx"), char32_t{0xFFFD});
    EXPECT_EQ(text::firstCodePoint("\u4E2Dx"), char32_t{0x4E2D});
    EXPECT_EQ(text::utf8(U'\u00E9'), "\u00E9");
    EXPECT_EQ(text::utf8(char32_t{0xD800}), "\uFFFD");
    EXPECT_EQ(text::utf8(char32_t{0x110000}), "\uFFFD");
    EXPECT_EQ(text::utf8(std::u32string_view(U"x\U0001F600")), "x\U0001F600");
}

TEST(TextTest, TrimmingAndSplittingKeepTheCallersBytes) {
    EXPECT_EQ(text::trim(" \t\u3000name\u00A0 ", text::isSpaceOrTab), "name");
    EXPECT_EQ(text::trim("\n line \n", text::isSpaceOrTab), "\n line \n");
    EXPECT_EQ(text::trim("\n\u2028 line \r\n", text::isWhiteSpace), "line");
    EXPECT_EQ(text::trimStart("  a  ", text::isSpaceOrTab), "a  ");
    EXPECT_EQ(text::trimEnd("  a  ", text::isSpaceOrTab), "  a");
    EXPECT_EQ(text::trim("   ", text::isSpaceOrTab), "");
    // An invalid byte is no space and is returned as it came.
    EXPECT_EQ(text::trim(" \xFF ", text::isSpaceOrTab), "\xFF");
    // Garbage that a careless decoder reads as U+3000 is not trimmed.
    EXPECT_EQ(text::trim(std::string("\xE3\x00\x00", 3), text::isWhiteSpace), std::string("\xE3\x00\x00", 3));
    // The end is judged as a walk from the start reads it, wherever the walk stops early.
    for (const auto& [input, trimmedText] : std::vector<std::pair<std::string, std::string>>{
             {"a\u3000 \t", "a"},
             {"\u00E9 x \u00E9 \u3000", "\u00E9 x \u00E9"},
             {"a\xE3\x80 \n", "a\xE3\x80"},
             {" \xF0\x9F\x98 ", "\xF0\x9F\x98"},
             {"\u3000\u3000", ""},
             {std::string(" a\0b ", 5), std::string("a\0b", 3)},
         })
        EXPECT_EQ(text::trim(input, text::isWhiteSpace), trimmedText) << input;

    EXPECT_EQ(text::split("  one\u3000two\n\nthree ", text::isWhiteSpace), (Strings{"one", "two", "three"}));
    EXPECT_EQ(text::split("a\xFF b", text::isWhiteSpace), (Strings{"a\xFF", "b"}));
    EXPECT_EQ(text::split("", text::isWhiteSpace), Strings{});
    EXPECT_EQ(text::split("a/b//c", [](char32_t c) { return c == U'/'; }), (Strings{"a", "b", "c"}));
    EXPECT_EQ(text::collapse("  a \u3000\n b  ", text::isWhiteSpace), "a b");
    EXPECT_EQ(text::collapse("a\u200Bb", text::isLabelSpace), "a b");

    EXPECT_TRUE(text::containsAny("ab\u2028", text::isLineBreak));
    EXPECT_FALSE(text::containsAny("ab ", text::isLineBreak));
    EXPECT_TRUE(text::isBlank(""));
    EXPECT_TRUE(text::isBlank(" \t\u2028\u3000\r\n"));
    EXPECT_FALSE(text::isBlank("\u200B"));
    EXPECT_FALSE(text::isBlank(" \xFF "));
}

TEST(TextTest, CharactersAreExtendedGraphemeClusters) {
    const std::pair<std::string, std::size_t> counts[] = {
        {"", 0},
        {"ab", 2},
        {"e\u0301", 1},                                    // a letter and its combining mark
        {"\U0001F1EB\U0001F1EE", 1},                       // a flag of two regional indicators
        {"\U0001F468\u200D\U0001F469\u200D\U0001F467", 1}, // a family joined by ZWJ
        {"\U0001F44D\U0001F3FD", 1},                       // an emoji with a skin tone
        {"\r\n", 1},
        {"\u4E2D\u6587", 2},
        {"a\xFF"
         "b",
         3},
    };
    for (const auto& [s, count] : counts)
        EXPECT_EQ(text::characterCount(s), count) << ::testing::PrintToString(s);

    EXPECT_EQ(text::characters("xe\u0301\U0001F1EB\U0001F1EE"),
              (Strings{"x", "e\u0301", "\U0001F1EB\U0001F1EE"}));
    // An invalid sequence is a character of its own and comes back as U+FFFD.
    EXPECT_EQ(text::characters("\xFF"
                               "a\xE2\x82"),
              (Strings{"\uFFFD", "a", "\uFFFD"}));
}

/// The break rules of the library run over the whole text at once, as the reference.
std::vector<std::string> ruleCharacters(const std::string& text) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> it(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    UText* utext = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
    it->setText(utext, status);
    std::vector<std::string> out;
    std::int32_t start = it->first();
    for (std::int32_t end = it->next(); end != icu::BreakIterator::DONE; start = end, end = it->next())
        out.push_back(text::lossyUTF8(
            text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start))));
    it.reset();
    utext_close(utext);
    return out;
}

TEST(TextTest, CharactersSplitAsciiAloneAndTheRestByTheRulesAsTheWholeTextWould) {
    // Pieces around the seams between ASCII and the rest: marks and joiners after ASCII, CR LF beside
    // marks, prepended marks before ASCII, flags, pictographs after a joiner, Hangul, invalid bytes.
    const std::vector<std::string> pieces = {
        "a",          "Z",          "7",      " ",        "#",      "\r",         "\n",
        "\r\n",       "\t",         "\x7F",   "\u0301",   "\u200D", "\uFE0F",     "\u20E3",
        "\u0600",     "\u0903",     "\u093F", "\u094D",   "\u0915", "\U0001F1EB", "\U0001F1EE",
        "\U0001F468", "\U0001F3FD", "\u2764", "\u00A9",   "\u1100", "\u1161",     "\u11A8",
        "\uAC00",     "\u4E2D",     "\xFF",   "\xE2\x82", "\x80",
    };
    std::mt19937 random(20261229);
    for (int round = 0; round < 4000; ++round) {
        std::string s;
        for (int i = 0, n = 1 + static_cast<int>(random() % 12); i < n; ++i)
            s += pieces[random() % pieces.size()];
        ASSERT_EQ(text::characters(s), ruleCharacters(s)) << ::testing::PrintToString(s);
        ASSERT_EQ(text::characterCount(s), ruleCharacters(s).size()) << ::testing::PrintToString(s);
    }
    for (const std::string s : {"abc\r\n", "a\u0301b", "#\uFE0F\u20E3x", "x\u0600a", "\r\n\u0301",
                                "ok \U0001F468\u200D\U0001F469 ok"})
        EXPECT_EQ(text::characters(s), ruleCharacters(s)) << ::testing::PrintToString(s);
}

TEST(TextTest, PrefixesAndCutsNeverSplitACharacter) {
    const std::string family = "\U0001F468\u200D\U0001F469\u200D\U0001F467";
    EXPECT_EQ(text::prefixCharacters("e\u0301x", 1), "e\u0301");
    EXPECT_EQ(text::prefixCharacters(family + "x", 1), family);
    EXPECT_EQ(text::prefixCharacters("abc", 0), "");
    EXPECT_EQ(text::prefixCharacters("abc", 3), "abc");
    EXPECT_EQ(text::prefixCharacters("e\u0301", 1), "e\u0301");
    EXPECT_EQ(text::prefixCharacters("\xFF\xFE"
                                     "x",
                                     2),
              "\xFF\xFE");

    EXPECT_EQ(text::cutWithEllipsis("abcdef", 4), "abc\u2026");
    EXPECT_EQ(text::cutWithEllipsis("abcd", 4), "abcd");
    EXPECT_EQ(text::cutWithEllipsis(family + family + family, 2), family + "\u2026");
    EXPECT_EQ(text::cutWithEllipsis("ab", 1), "\u2026");
    EXPECT_EQ(text::cutWithEllipsis("ab", 0), "\u2026");
    EXPECT_EQ(text::cutWithEllipsis("", 0), "");
    EXPECT_EQ(text::cutWithEllipsis("\xFF", 1), "\xFF");
    EXPECT_EQ(text::cutWithEllipsis("\xFF"
                                    "bc",
                                    2),
              "\uFFFD\u2026");
}

TEST(TextTest, CaseMappingIsFullAndIgnoresTheLocale) {
    const std::pair<std::string, std::string> lower[] = {
        {"CLAUDE", "claude"},
        {"\u00C9CLAIR", "\u00E9clair"},
        {"\u0130", "i\u0307"},            // dotted capital I keeps its dot outside Turkish
        {"\u039F\u03A3", "\u03BF\u03C2"}, // a final sigma
        {"\u1E9E", "\u00DF"},             // capital sharp s
        {"A\xFF", "a\uFFFD"},             // invalid bytes come back replaced
        {"\u4E2D\u6587", "\u4E2D\u6587"},
    };
    for (const auto& [in, out] : lower)
        EXPECT_EQ(text::lowercased(in), out) << in;
    EXPECT_EQ(text::uppercased("stra\u00DFe"), "STRASSE");
    EXPECT_EQ(text::uppercased("i"), "I");
}

TEST(TextTest, NFCComposesAndLeavesComposedTextAlone) {
    EXPECT_EQ(text::nfc("e\u0301"), "\u00E9");
    EXPECT_EQ(text::nfc("\u00E9"), "\u00E9");
    EXPECT_EQ(text::nfc("\u1100\u1161"), "\uAC00"); // Hangul jamo
    EXPECT_EQ(text::nfc("ascii only"), "ascii only");
    EXPECT_EQ(text::nfc("\u212B"), "\u00C5"); // the angstrom sign is a singleton
}

} // namespace
