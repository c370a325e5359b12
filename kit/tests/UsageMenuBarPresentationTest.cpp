/*
 * Checks what UsageMenuBarPresentation::make derives from a quota section, an optional cost, a
 * connected flag and a time: text, tooltip, level, alert dot and bar. One nearly exhausted window
 * feeds the connected and disconnected cases; empty, awaiting and hand-filled sections cover the
 * lack of quota data. Expected strings are localized, so a language object is constructed before
 * the calls whose texts are compared.
 */
#include "kit/Usage/UsageMenuBarPresentation.hpp"

#include "kit/tests/UsagePanelFixtures.hpp"

#include <gtest/gtest.h>

using namespace zentrova::kit;
using namespace zentrova::kit::testsupport;
using namespace std::chrono_literals;

namespace {

// Observation and reset times are offsets from this fixed moment, so relative texts do not depend
// on when the tests run.
const auto menuBarNow = utc(2026, 3, 7, 12);

// The tooltips below round its 91.6 percent to 92% and read the 90 minutes to the reset as 1 h 30
// min.
UsageQuotaSection criticalSection() {
    UsageQuotaWindow w;
    w.id = "claude.five_hour";
    w.usedPercent = 91.6;
    w.windowMinutes = 300;
    w.observedAt = menuBarNow - 1min;
    w.resetsAt = menuBarNow + 90min;
    auto s = section("claude");
    s.windows = {w};
    return UsageQuotaSection::make({s}, {}, std::nullopt, menuBarNow);
}

} // namespace

TEST(UsageMenuBarPresentationTest, DisconnectedShowsNothingButKeepsTheWindow) {
    InChinese chinese;
    const auto quota = criticalSection();
    auto p = UsageMenuBarPresentation::make(quota, 12.0, false, menuBarNow);
    EXPECT_EQ(p.text, "");
    EXPECT_EQ(p.tooltip, "Zentrova · 已断开");
    EXPECT_EQ(p.level, UsageMenuBarLevel::unavailable);
    EXPECT_FALSE(p.showsAlertDot);
    EXPECT_EQ(p.bar, std::nullopt);
    EXPECT_EQ(p.tightest, quota.tightest);
    InEnglish english;
    EXPECT_EQ(UsageMenuBarPresentation::make(quota, 12.0, false, menuBarNow).tooltip,
              "Zentrova · disconnected");
}

TEST(UsageMenuBarPresentationTest, ConnectedWithTheTightestWindow) {
    InChinese chinese;
    const auto quota = criticalSection();
    auto p = UsageMenuBarPresentation::make(quota, std::nullopt, true, menuBarNow);
    EXPECT_EQ(p.text, "");
    EXPECT_EQ(p.tooltip, "Zentrova · Claude Code 5 小时 92% · 1 小时 30 分后");
    EXPECT_EQ(p.level, UsageMenuBarLevel::critical);
    EXPECT_TRUE(p.showsAlertDot);
    EXPECT_EQ(p.bar, (UsageMenuBarBar{91.6, UsageQuotaTone::critical}));
    // Five hours on is past the reset, yet the text stays the same: it was fixed when the section
    // was made.
    EXPECT_EQ(UsageMenuBarPresentation::make(quota, std::nullopt, true, menuBarNow + 5h),
              p); // now plays no part

    auto costed = UsageMenuBarPresentation::make(quota, 1234.5, true, menuBarNow);
    EXPECT_EQ(costed.text, "$1,234.50");
    EXPECT_EQ(costed.tooltip, "Zentrova · 今天 $1,234.50 · Claude Code 5 小时 92% · 1 小时 30 分后");
    InEnglish english;
    // A cost of 0.0 is a known cost and is shown, whereas nullopt leaves the cost out. The section
    // is built again so that its window texts are in English too.
    EXPECT_EQ(UsageMenuBarPresentation::make(criticalSection(), 0.0, true, menuBarNow).tooltip,
              "Zentrova · Today $0.00 · Claude Code 5 hours 92% · in 1 h 30 min");
}

TEST(UsageMenuBarPresentationTest, WithoutQuotaData) {
    InChinese chinese;
    auto empty = UsageMenuBarPresentation::make(UsageQuotaSection::empty(), std::nullopt, true, menuBarNow);
    EXPECT_EQ(empty.tooltip, "Zentrova · 暂无官方额度");
    EXPECT_EQ(empty.level, UsageMenuBarLevel::unavailable);
    EXPECT_FALSE(empty.showsAlertDot);
    auto zero = UsageMenuBarPresentation::make(UsageQuotaSection::empty(), 0.0, true, menuBarNow);
    EXPECT_EQ(zero.text, "$0.00");
    EXPECT_EQ(zero.tooltip, "Zentrova · 今天 $0.00 · 暂无官方额度");

    auto awaiting = UsageQuotaSection::make({}, {"claude"}, std::nullopt, menuBarNow);
    EXPECT_EQ(UsageMenuBarPresentation::make(awaiting, std::nullopt, true, menuBarNow).tooltip,
              "Zentrova · 暂无官方额度 · 等待首次上报");

    // With a level but no windows, the dot follows the level while the bar, which needs a window,
    // stays absent.
    UsageQuotaSection handMade;
    handMade.level = UsageMenuBarLevel::warning;
    auto p = UsageMenuBarPresentation::make(handMade, std::nullopt, true, menuBarNow);
    EXPECT_TRUE(p.showsAlertDot);
    EXPECT_EQ(p.bar, std::nullopt);
    EXPECT_EQ(p.tooltip, "Zentrova · 暂无官方额度");
}
