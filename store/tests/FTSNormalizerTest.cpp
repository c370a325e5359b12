/*
 * Checks how FTSNormalizer turns raw text into lowercase tokens separated by single spaces, and
 * how matchExpression wraps the words of a query in quotes and joins them with AND. The tests call
 * static methods and share no state.
 */
#include "store/Search/FTSNormalizer.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace zentrova::store {
namespace {

TEST(FTSNormalizerTest, FoldsTextIntoTokens) {
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {"", ""},
        {"  \t ", ""},
        {"ＡＢＣ  Café", "abc cafe"},
        {"one\ttwo\nthree\rfour", "one two three four"},
        {"中文字", "中 文 字"},
        {"中a", "中 a"},
        {"ひらがなカタ", "ひ ら か な カ タ"}, // the voicing mark is a diacritic too
        {"한국어", "한 국 어"},
        {"𠀀x", "𠀀 x"},
        {"a\u00a0b", "a\u00a0b"},
        {"\u00a0x\u00a0", "x"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FTSNormalizer::normalize(c.in), c.out) << c.in;
    EXPECT_TRUE(FTSNormalizer::isCJK(U'中'));
    // This value does not fit in 16 bits, so the check has to work on whole code points.
    EXPECT_TRUE(FTSNormalizer::isCJK(0x323AF));
    EXPECT_FALSE(FTSNormalizer::isCJK(U'a'));
}

TEST(FTSNormalizerTest, BuildsMatchExpressions) {
    EXPECT_FALSE(FTSNormalizer::matchExpression("   "));
    EXPECT_FALSE(FTSNormalizer::matchExpression("--- !!"));
    EXPECT_EQ(FTSNormalizer::matchExpression("Café -- 中文"), "\"cafe\" AND \"中 文\"");
    // With no whitespace the input is one word. Each quote inside it is doubled so that it cannot
    // end the phrase early.
    EXPECT_EQ(FTSNormalizer::matchExpression("say\"hi\""), "\"say\"\"hi\"\"\"");
    EXPECT_EQ(FTSNormalizer::matchExpression("东京\u3000大学"), "\"东 京\" AND \"大 学\"");

    std::string twenty;
    for (int i = 0; i < 20; ++i)
        twenty += "w" + std::to_string(i) + " ";
    auto expression = *FTSNormalizer::matchExpression(twenty);
    // Two quotes per phrase: 32 means that 16 of the 20 words were kept, w0 to w15.
    EXPECT_EQ(std::count(expression.begin(), expression.end(), '"'), 32);
    EXPECT_NE(expression.find("\"w15\""), std::string::npos);
    EXPECT_EQ(expression.find("w16"), std::string::npos);

    // The cut happens before splitting: the word crossing character 200 keeps only its first part.
    const std::string query = std::string(195, 'a') + " bcdefgh";
    // The 195 letters and the space take 196 characters, which leaves room for four more: bcde.
    EXPECT_EQ(FTSNormalizer::matchExpression(query), "\"" + std::string(195, 'a') + "\" AND \"bcde\"");
}

} // namespace
} // namespace zentrova::store
