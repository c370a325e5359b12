#include "app/Screen/TerminalNotices.hpp"

#include <gtest/gtest.h>

namespace zentrova::app {
namespace {

using DetectedKind = TerminalNotices::Detected::Kind;
using Detected = TerminalNotices::Detected;

const std::string usage = "You\u2019ve used 90% of your weekly limit \u00B7 resets Mon 9am\n"
                          "Upgrade to keep working\n"
                          "\n";

TEST(TerminalNoticesTest, DetectsEachNoticeInPriorityOrder) {
    struct Case {
        const char* name;
        std::string agent;
        std::string screen;
        std::optional<Detected> expected;
    };
    const Case cases[] = {
        {"empty", "claude", "", std::nullopt},
        {"blank", "claude", "\n   \n\t\n", std::nullopt},
        {"trust before update", "claude", "Update available!\nDo you TRUST the files in this folder?\n",
         Detected{DetectedKind::trustFolder, false}},
        {"update before usage", "claude", usage + "New version 2.1 available\n",
         Detected{DetectedKind::updateAvailable, false}},
        {"dismissable usage limit", "claude", usage + "  Press ENTER to continue.  \n",
         Detected{DetectedKind::usageLimit, true}},
        {"ascii apostrophe", "claude", "You've used 100% of your session limit\npress enter to continue\n",
         Detected{DetectedKind::usageLimit, true}},
        {"other agent", "codex", usage + "press enter to continue\n",
         Detected{DetectedKind::usageLimit, false}},
        {"numbered option", "claude", usage + "\u203A 1. Wait\npress enter to continue\n",
         Detected{DetectedKind::usageLimit, false}},
        {"question mark", "claude", usage + "Switch plans?\npress enter to continue\n",
         Detected{DetectedKind::usageLimit, false}},
        {"esc to", "claude", usage + "ESC to go back\npress enter to continue\n",
         Detected{DetectedKind::usageLimit, false}},
        {"box rule", "claude",
         usage + "\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500"
                 "\u2500\u2500\u2500\u2500\u2500\u2500\npress enter to continue\n",
         Detected{DetectedKind::usageLimit, false}},
        {"more than 8 lines", "claude", usage + "a\nb\nc\nd\ne\nf\ng\npress enter to continue\n",
         Detected{DetectedKind::usageLimit, false}},
        {"no usage pause", "claude", usage, Detected{DetectedKind::usageLimit, false}},
        {"text before You", "claude", "Note: You\u2019ve used 90% of your weekly limit\n", std::nullopt},
        {"press any key", "codex", "Done.\nPress any key, then wait",
         Detected{DetectedKind::continuePrompt, false}},
        {"continue with other ending", "claude", "Done.\npress enter to continue!", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TerminalNotices::detect(c.agent, c.screen), c.expected) << c.name;
}

TEST(TerminalNoticesTest, OnlyTheLastTwelveLinesCount) {
    std::string screen = "Do you trust this folder?\n";
    for (int i = 0; i < 12; ++i)
        screen += "line " + std::to_string(i) + "\n\n";
    EXPECT_FALSE(TerminalNotices::detect("claude", screen));
    EXPECT_EQ(TerminalNotices::tail(screen).size(), 12u);
    EXPECT_EQ(TerminalNotices::tail(" a \r\n\n b").size(), 2u);
}

} // namespace
} // namespace zentrova::app
