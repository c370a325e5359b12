// Language-aware, case-insensitive ordering of names.

#include "platform/text/Collator.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using zentrova::platform::text::Collator;

TEST(CollatorTest, IgnoresCaseButNotLettersOrAccents) {
    // The unknown locale name has to give the same answers as the real ones.
    for (const char* locale : {"en_US", "zh_CN", "not-a-locale"}) {
        SCOPED_TRACE(locale);
        Collator collator(locale);
        EXPECT_EQ(collator.compare("Review", "review"), 0);
        // Plain byte order would say the opposite, since 'E' (0x45) comes before 'd' (0x64).
        EXPECT_LT(collator.compare("deploy", "Effort"), 0);
        EXPECT_GT(collator.compare("status", "Resume"), 0);
        EXPECT_NE(collator.compare("resume", "r\u00e9sum\u00e9"), 0);
    }
    // Full strength makes case count, so the pair that was equal above now differs.
    Collator full("en_US", Collator::Strength::full);
    EXPECT_NE(full.compare("Review", "review"), 0);
}

TEST(CollatorTest, SortsNamesAsAReaderExpects) {
    std::vector<std::string> names = {"mcp", "Compact", "agents", "Deploy", "clear", "10x", "2fa"};
    Collator collator("en_US");
    std::sort(names.begin(), names.end(), [&](const auto& a, const auto& b) { return collator.less(a, b); });
    // Bytewise, "Compact" and "Deploy" would precede "agents". Digits are compared as characters,
    // not as numbers, so "10x" precedes "2fa".
    EXPECT_EQ(names, (std::vector<std::string>{"10x", "2fa", "agents", "clear", "Compact", "Deploy", "mcp"}));
}
