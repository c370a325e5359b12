/*
 * Checks a printf-like formatter that works on typed arguments, so a mismatch between format and
 * arguments gives readable text. It also checks signatures, which let two format strings, such as
 * a text and its translation, be compared by the arguments they take.
 */
#include "domain/Localization/ZVFormat.hpp"

#include <gtest/gtest.h>

using namespace zentrova::domain;
using Args = std::vector<ZVFormatArg>;
using K = ZVFormat::ArgumentKind;

TEST(ZVFormatTest, FormatsConversions) {
    struct Case {
        const char* format;
        Args args;
        const char* expected;
    };
    // Precision and width count characters, not bytes: "%.2@" keeps two Chinese characters of
    // three. "%c" takes a code point, so 0x4F60 gives one character, and "%f" accepts the integer
    // 2.
    const std::vector<Case> cases{
        {"已连接 %lld 台设备", {3}, "已连接 3 台设备"},
        {"%@ 与 %@", {"甲", "乙"}, "甲 与 乙"},
        {"%2$@ then %1$@", {"one", "two"}, "two then one"},
        {"%.1f%%", {12.345}, "12.3%"},
        {"%5d|%-5d|%05d", {42, 42, 42}, "   42|42   |00042"},
        {"%x %X %o %u", {255, 255, 8, 7}, "ff FF 10 7"},
        {"%'d / %'.2f", {1234567, 9876543.21}, "1,234,567 / 9,876,543.21"},
        {"%c%c", {0x4F60, 65}, "你A"},
        {"%.2@|%-4s|", {"智能体", "ab"}, "智能|ab  |"},
        {"%e", {1500.0}, "1.500000e+03"},
        {"%f", {2}, "2.000000"},
        {"100%", {1}, "100%"},
        {"50%% off %d", {3}, "50% off 3"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ZVFormat::format(c.format, c.args, "en_US"), c.expected) << c.format;
}

TEST(ZVFormatTest, MismatchedArgumentsNeverMisbehave) {
    // Missing arguments leave their conversion as written; a wrong kind is written plainly.
    EXPECT_EQ(ZVFormat::format("%@ and %@", {"a"}, "zh_CN"), "a and %@");
    EXPECT_EQ(ZVFormat::format("%d items", {"many"}, "zh_CN"), "many items");
    EXPECT_EQ(ZVFormat::format("%s", {7}, "zh_CN"), "7");
    EXPECT_EQ(ZVFormat::format("%d", {2.5}, "zh_CN"), "2.5");
    // Argument 5 does not exist in a list of one, so the conversion stays as written.
    EXPECT_EQ(ZVFormat::format("%5$@", {"a"}, "zh_CN"), "%5$@");
    // No conversion that reads memory: "%n" and "%p" are plain text.
    EXPECT_EQ(ZVFormat::format("%n%p%", {1}, "zh_CN"), "%n%p%");
    // A field too wide to be meant is text, not an allocation.
    EXPECT_EQ(ZVFormat::format("%999999999d", {1}, "zh_CN"), "%999999999d");
}

TEST(ZVFormatTest, SignaturesCompareArgumentsByNumberAndKind) {
    // The "%%" takes no argument, so the numbering ends at 3.
    EXPECT_EQ(ZVFormat::signature("%lld of %@ at %.1f%%"),
              (ZVFormat::Signature{{1, K::integer}, {2, K::text}, {3, K::floating}}));
    // Argument 1 cannot be both text and integer, so there is no signature at all.
    EXPECT_EQ(ZVFormat::signature("%1$@ %1$d"), std::nullopt);
    // The order in the text may differ, because explicit numbers tie each conversion to its
    // argument: 1 is text and 2 an integer in both.
    EXPECT_TRUE(ZVFormat::sameArguments("%@ 有 %lld 条", "%2$lld items in %1$@"));
    // Length modifiers do not change the kind.
    EXPECT_TRUE(ZVFormat::sameArguments("%d", "%ld"));
    EXPECT_FALSE(ZVFormat::sameArguments("%@ 有 %lld 条", "%@ has %@"));
    EXPECT_FALSE(ZVFormat::sameArguments("%@", "%@ %@"));
    EXPECT_FALSE(ZVFormat::sameArguments("%d", "no number"));
}
