#include "platform/text/SearchFolding.hpp"

#include <gtest/gtest.h>

#include <string>

namespace text = zentrova::platform::text;

TEST(SearchFoldingTest, FoldsCaseWidthDiacriticsAndBlanks) {
    struct Case {
        const char* input;
        const char* folded;
    };
    const Case cases[] = {
        {"", ""},
        {" \t\r\n ", ""},
        {"Hello  World", "hello world"},
        // Full-width capitals and digits become ASCII, accents go, two blanks become one.
        {"\uFF28\uFF25\uFF2C\uFF2C\uFF2F  Caf\u00E9 \u00C5ngstr\u00F6m \uFF11\uFF12",
         "hello cafe angstrom 12"},
        // A decomposed accent folds like a composed one.
        {"Cafe\u0301", "cafe"},
        {"one\ttwo\nthree\rfour", "one two three four"},
        {"Stra\u00DFe \u0130stanbul", "strasse istanbul"},
        // Every CJK scalar stands between spaces, also next to Latin letters.
        {"\u5B63\u5EA6\u62A5\u544A", "\u5B63 \u5EA6 \u62A5 \u544A"},
        {"\u62A5\u544Aabc\u603B", "\u62A5 \u544A abc \u603B"},
        {"v2\u7248\u672C", "v2 \u7248 \u672C"},
        // Half-width katakana take their usual width; Hangul syllables stay whole.
        {"\uFF76\uFF80\uFF76\uFF85", "\u30AB \u30BF \u30AB \u30CA"},
        {"\uD55C\uAD6D\uC5B4", "\uD55C \uAD6D \uC5B4"},
        // A no-break space is kept inside and trimmed at the ends.
        {"\u00A0a\u00A0b\u00A0", "a\u00A0b"},
        // Other compatibility forms are not width forms.
        {"\uFB01", "fi"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(text::foldForSearch(c.input), c.folded) << c.input;
}

TEST(SearchFoldingTest, CJKRangesAndTermScalars) {
    for (char32_t c : {U'\u1100', U'\u3041', U'\u30FF', U'\u4E00', U'\u9FFF', U'\uAC00', U'\uF900',
                       char32_t{0x20000}, char32_t{0x323AF}})
        EXPECT_TRUE(text::isCJKScalar(c)) << static_cast<unsigned>(c);
    for (char32_t c : {U'a', U'\u3000', U'\u3002', U'\uFF21', char32_t{0x2FA20}})
        EXPECT_FALSE(text::isCJKScalar(c)) << static_cast<unsigned>(c);

    for (char32_t c : {U'a', U'\u00E9', U'\u0301', U'7', U'\u4E00', U'\u0663'})
        EXPECT_TRUE(text::isLetterMarkOrNumber(c)) << static_cast<unsigned>(c);
    for (char32_t c : {U' ', U'-', U'"', U'\'', U'\u3002', U'*'})
        EXPECT_FALSE(text::isLetterMarkOrNumber(c)) << static_cast<unsigned>(c);
}
