#include "platform/text/Utf16Cut.hpp"

#include "platform/text/SearchFolding.hpp"

#include <gtest/gtest.h>

#include <string>

namespace text = zentrova::platform::text;

TEST(Utf16CutTest, CutsAtUnitsAndNeverSplitsASurrogatePair) {
    // "a😀b": 'a' is unit 0, the emoji units 1 and 2, 'b' unit 3.
    const std::string emoji = "a\U0001F600b";
    ASSERT_EQ(text::utf16Length(emoji), 4u);
    struct Case {
        std::size_t start, end;
        std::string text;
        std::size_t coveredStart, coveredEnd;
    };
    const Case cases[] = {
        {0, 4, emoji, 0, 4},
        {0, 1, "a", 0, 1},
        // An end between the two halves takes the whole pair.
        {0, 2, "a\U0001F600", 0, 3},
        // A start between the two halves moves back to the pair's first unit.
        {2, 4, "\U0001F600b", 1, 4},
        {2, 3, "\U0001F600", 1, 3},
        {3, 4, "b", 3, 4},
        // Past the end, reversed and empty ranges.
        {1, 99, "\U0001F600b", 1, 4},
        {9, 12, "", 4, 4},
        {3, 1, "", 3, 3},
    };
    for (const auto& c : cases) {
        const auto cut = text::cutUtf16(emoji, c.start, c.end);
        EXPECT_EQ(cut.text, c.text) << c.start << ".." << c.end;
        EXPECT_EQ(cut.start, c.coveredStart) << c.start << ".." << c.end;
        EXPECT_EQ(cut.end, c.coveredEnd) << c.start << ".." << c.end;
    }
    // A CJK extension B character is one scalar of two units as well; BMP Chinese is one unit each.
    EXPECT_EQ(text::cutUtf16("\u4E2D\U00020000\u6587", 0, 2).text, "\u4E2D\U00020000");
    EXPECT_EQ(text::utf16Length("\u4E2D\u6587"), 2u);
    // Invalid UTF-8 counts as one unit and is written as U+FFFD.
    EXPECT_EQ(text::utf16Length("a\xFF"), 2u);
    EXPECT_EQ(text::cutUtf16("a\xFF", 1, 2).text, "\uFFFD");
}

TEST(Utf16CutTest, FindsFoldedTermsInUnitsOfTheText) {
    struct Case {
        const char* text;
        const char* term;
        std::optional<text::Utf16Range> range;
    };
    const Case cases[] = {
        {"Hello World", "world", text::Utf16Range{6, 5}},
        {"Hello World", "WORLD", text::Utf16Range{6, 5}},
        {"Hello World", "planet", std::nullopt},
        {"Hello", "", std::nullopt},
        // Accents, width and case are ignored; positions count the text's own units.
        {"Un Caf\u00E9 noir", "cafe", text::Utf16Range{3, 4}},
        {"Un Cafe\u0301 noir", "caf\u00E9", text::Utf16Range{3, 5}},
        {"\uFF21\uFF22\uFF23 def", "abc", text::Utf16Range{0, 3}},
        // After an emoji the units run two ahead of the scalars.
        {"\U0001F600\U0001F600 deploy", "DEPLOY", text::Utf16Range{5, 6}},
        // A character that folds to two letters is covered whole.
        {"Stra\u00DFe", "strasse", text::Utf16Range{0, 6}},
        {"Stra\u00DFe", "s", text::Utf16Range{0, 1}},
        {"gro\u00DF", "s", text::Utf16Range{3, 1}},
        {"\u4F1A\u8BDD\u641C\u7D22", "\u641C\u7D22", text::Utf16Range{2, 2}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(text::findFolded(c.text, c.term), c.range) << c.text << " / " << c.term;
}

TEST(Utf16CutTest, MatchingFoldKeepsBlanksAndCJKRuns) {
    EXPECT_EQ(text::foldForMatching("  Caf\u00E9  \uFF21\uFF22\uFF23 "), "  cafe  abc ");
    EXPECT_EQ(text::foldForMatching("\u62A5\u544AAbc"), "\u62A5\u544Aabc");
    EXPECT_EQ(text::foldForMatching("Cafe\u0301"), text::foldForMatching("Caf\u00E9"));
    EXPECT_TRUE(text::isLetterOrNumber(U'a'));
    EXPECT_TRUE(text::isLetterOrNumber(U'7'));
    EXPECT_TRUE(text::isLetterOrNumber(U'\u4E2D'));
    EXPECT_FALSE(text::isLetterOrNumber(U'\u0301'));
    EXPECT_FALSE(text::isLetterOrNumber(U'-'));
    EXPECT_FALSE(text::isLetterOrNumber(U' '));
}
