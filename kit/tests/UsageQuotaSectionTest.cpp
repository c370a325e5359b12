/*
 * Checks how agent sections become quota cards and a summary with the tightest window, a level and
 * a line for the case without windows. Small helpers build fresh windows and sections, which go
 * through UsageQuotaSection::make for the whole list or through card for a single agent. Sections
 * are compared at one fixed moment, since age decides whether a window still counts. Texts follow
 * the language pin that is alive, so the tests pin one before comparing.
 */
#include "kit/Usage/UsageQuotaSection.hpp"

#include "kit/tests/UsagePanelFixtures.hpp"

#include <gtest/gtest.h>

using namespace zentrova::kit;
using namespace zentrova::kit::testsupport;
using namespace std::chrono_literals;

namespace {

const auto sectionNow = utc(2026, 3, 7, 12);

// Observed two minutes ago, so the window is fresh unless a test moves the time back.
UsageQuotaWindow sectionWindow(std::string id, std::optional<double> used,
                               std::optional<std::int64_t> minutes = 300) {
    UsageQuotaWindow w;
    w.id = std::move(id);
    w.usedPercent = used;
    w.windowMinutes = minutes;
    w.observedAt = sectionNow - 2min;
    return w;
}

UsageAgentSection withWindows(std::string agent, std::vector<UsageQuotaWindow> windows) {
    auto s = section(std::move(agent));
    s.windows = std::move(windows);
    return s;
}

std::vector<std::string> order(const UsageQuotaSection& q) {
    std::vector<std::string> out;
    for (const auto& c : q.cards)
        out.push_back(c.agent);
    return out;
}

} // namespace

TEST(UsageQuotaSectionTest, WhichAgentsGetCards) {
    InChinese chinese;
    // Cards cover the union of three inputs: "a" and "d" have sections, "b" is in the list and "c"
    // appears just in the set. With no windows to rank them, they come out by name.
    auto q = UsageQuotaSection::make({section("a"), section("d")}, {"a", "b"},
                                     std::set<std::string>{"b", "c"}, sectionNow);
    EXPECT_EQ(order(q), (std::vector<std::string>{"a", "b", "c", "d"}));
    for (const auto& card : q.cards) {
        // An agent without a section awaits its first report; one that has a section but no
        // windows is said to have no official quota.
        const bool missing = card.agent == "b" || card.agent == "c";
        EXPECT_EQ(card.awaitsFirstReport, missing) << card.agent;
        if (missing) {
            EXPECT_EQ(card.reason, "等待首次上报");
            EXPECT_EQ(card.sectionStatus, UsageAgentStatus::noSource);
        } else {
            EXPECT_EQ(card.reason, "暂无官方额度");
        }
    }
    // Repeated names in the list are not merged: "x" given twice yields two cards.
    EXPECT_EQ(order(UsageQuotaSection::make({}, {"x", "y", "x"}, std::nullopt, sectionNow)),
              (std::vector<std::string>{"x", "x", "y"}));
}

TEST(UsageQuotaSectionTest, CardOrderTightestAndLevel) {
    InChinese chinese;
    // Rejected at just 5 percent, to show that the status outranks any percentage.
    auto rejected = sectionWindow("r.five", 5);
    rejected.status = UsageWindowStatus::rejected;
    auto q = UsageQuotaSection::make(
        {withWindows("high", {sectionWindow("h", 95)}), withWindows("low", {sectionWindow("l", 40)}),
         section("none"), withWindows("rej", {rejected}), withWindows("top", {sectionWindow("t", 99)})},
        {}, std::nullopt, sectionNow);
    // The rejected card leads, then use falls from 99 to 95 to 40, and the card without windows
    // comes last.
    EXPECT_EQ(order(q), (std::vector<std::string>{"rej", "top", "high", "low", "none"}));
    EXPECT_EQ(q.tightest->id, "r.five");
    EXPECT_EQ(q.level, UsageMenuBarLevel::critical);
    EXPECT_EQ(q.emptyLine, std::nullopt);
    EXPECT_TRUE(q.hasWindows());
    EXPECT_EQ(q.windows().size(), 4u);

    // The same rule holds inside one card: the rejected window at 30 percent is tighter than the
    // one at 92.
    auto rejectedLow = sectionWindow("c.rej", 30);
    rejectedLow.status = UsageWindowStatus::rejected;
    auto mixed = UsageQuotaSection::make(
        {withWindows("c", {sectionWindow("c.a", 80), sectionWindow("c.b", 92), rejectedLow})}, {},
        std::nullopt, sectionNow);
    EXPECT_EQ(mixed.tightest->id, "c.rej");
    EXPECT_EQ(mixed.level, UsageMenuBarLevel::critical);

    auto warning =
        UsageQuotaSection::make({withWindows("c", {sectionWindow("c.a", 70), sectionWindow("c.b", 70)})}, {},
                                std::nullopt, sectionNow);
    EXPECT_EQ(warning.tightest->id, "c.a"); // the earliest among equals
    EXPECT_EQ(warning.level, UsageMenuBarLevel::warning);

    // At seven hours old the window is stale, so its 95 percent sets neither the tightest window
    // nor the level. The empty line stays absent because a window does exist.
    auto old = sectionWindow("c.a", 95);
    old.observedAt = sectionNow - 7h;
    auto staleOnly = UsageQuotaSection::make({withWindows("c", {old})}, {}, std::nullopt, sectionNow);
    EXPECT_EQ(staleOnly.tightest, std::nullopt);
    EXPECT_EQ(staleOnly.level, UsageMenuBarLevel::unavailable);
    EXPECT_EQ(staleOnly.emptyLine, std::nullopt);

    // Inside a card the shorter window comes first (300 before 10080 minutes), and one without a
    // length goes last.
    auto windows = UsageQuotaSection::make(
        {withWindows("c", {sectionWindow("c.week", 1, 10080), sectionWindow("c.none", 1, std::nullopt),
                           sectionWindow("c.five", 1, 300)})},
        {}, std::nullopt, sectionNow);
    std::vector<std::string> ids;
    for (const auto& w : windows.cards[0].windows)
        ids.push_back(w.id);
    EXPECT_EQ(ids, (std::vector<std::string>{"c.five", "c.week", "c.none"}));
}

TEST(UsageQuotaSectionTest, ReasonsAndEmptyLine) {
    InChinese chinese;
    auto disabled = section("dsh", UsageAgentStatus::disabled);
    EXPECT_EQ(UsageQuotaSection::card("dsh", &disabled, sectionNow).reason, "已关闭上报");
    // A recognised reason code takes precedence over the text for the section's status; the
    // unknown code further down falls back to that text.
    disabled.quotaReason = "not-offered";
    auto offered = UsageQuotaSection::card("dsh", &disabled, sectionNow);
    EXPECT_EQ(offered.reason, "DeepSeek Harness 不提供官方额度窗口（仅本地 token）");
    EXPECT_EQ(offered.reasonCode, "not-offered");
    disabled.quotaReason = "made-up";
    EXPECT_EQ(UsageQuotaSection::card("dsh", &disabled, sectionNow).reason, "已关闭上报");

    // The failing agent supplies the empty line although the card of "a", still awaiting its
    // report, comes first.
    auto failing = section("b", UsageAgentStatus::error);
    auto q = UsageQuotaSection::make({failing}, {"a"}, std::nullopt, sectionNow);
    EXPECT_EQ(order(q), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(q.emptyLine, "暂无官方额度 · 暂时无法读取");
    EXPECT_EQ(q.level, UsageMenuBarLevel::unavailable);
    EXPECT_EQ(UsageQuotaSection::make({}, {"a"}, std::nullopt, sectionNow).emptyLine,
              "暂无官方额度 · 等待首次上报");
    // With no agents there is no card to take a reason from, so a general hint is used; empty()
    // below goes without a hint.
    EXPECT_EQ(UsageQuotaSection::make({}, {}, std::nullopt, sectionNow).emptyLine,
              "暂无官方额度 · 使用后自动出现");
    EXPECT_EQ(UsageQuotaSection::empty().emptyLine, "暂无官方额度");
    EXPECT_EQ(UsageQuotaSection::empty().level, UsageMenuBarLevel::unavailable);
    InEnglish english;
    EXPECT_EQ(UsageQuotaSection::make({}, {"a"}, std::nullopt, sectionNow).emptyLine,
              "No official quota · Waiting for the first report");
    EXPECT_EQ(UsageQuotaSection::empty().emptyLine, "No official quota");
}

TEST(UsageQuotaSectionTest, CardDetails) {
    InChinese chinese;
    auto s = section("codex");
    // This older window has no plan and no source, so the card has to find both in the second one.
    // The card's time is the later of the two, 5 minutes ago and not 30.
    auto first = sectionWindow("codex.a", 10);
    first.observedAt = sectionNow - 30min;
    auto second = sectionWindow("codex.b", 20);
    second.planType = "pro";
    second.observedAt = sectionNow - 5min;
    second.source =
        UsageSource{UsageSourceKind::officialClient, "codex-cli", std::nullopt, std::nullopt, std::nullopt};
    s.windows = {first, second};
    // The section's own source gives way while a window names one.
    s.source = UsageSource{UsageSourceKind::localLog, std::nullopt, std::nullopt, std::nullopt, std::nullopt};
    auto card = UsageQuotaSection::card("codex", &s, sectionNow);
    EXPECT_EQ(card.planType, "pro");
    EXPECT_EQ(card.sourceText, "codex-cli");
    EXPECT_EQ(card.observedAt, sectionNow - 5min);
    EXPECT_EQ(card.observedText, "5 分钟前");
    EXPECT_EQ(card.reason, std::nullopt);
    EXPECT_EQ(card.maxUsedPercent(), 20);
    EXPECT_TRUE(card.hasOfficialWindows());

    // Without windows the card falls back to the section's own source and observation time, and
    // there is no highest percentage.
    s.windows.clear();
    s.observedAt = sectionNow - 2h;
    auto bare = UsageQuotaSection::card("codex", &s, sectionNow);
    EXPECT_EQ(bare.sourceText, "本机日志");
    EXPECT_EQ(bare.observedText, "2 小时前");
    EXPECT_EQ(bare.maxUsedPercent(), std::nullopt);
}

TEST(UsageQuotaSectionTest, CreditsAndExtraUsageLines) {
    InChinese chinese;
    EXPECT_EQ(UsageQuotaSection::creditsLine(std::nullopt), std::nullopt);
    // Unlimited credits win over the balance of 12.5, which is not shown.
    EXPECT_EQ(UsageQuotaSection::creditsLine(UsageCredits{true, true, 12.5}), "额度不限");
    // A currency other than the dollar is written after the amount, with at least one decimal, so
    // 3.0 stays "3.0 EUR". A missing currency counts as dollars, with the sign in front, two
    // decimals and grouped thousands.
    EXPECT_EQ(UsageQuotaSection::creditsLine(UsageCredits{std::nullopt, std::nullopt, 12.5, "EUR"}),
              "余额 12.5 EUR");
    EXPECT_EQ(UsageQuotaSection::creditsLine(UsageCredits{std::nullopt, std::nullopt, 3.0, "EUR"}),
              "余额 3.0 EUR");
    EXPECT_EQ(UsageQuotaSection::creditsLine(UsageCredits{std::nullopt, std::nullopt, 3.0}), "余额 $3.00");
    EXPECT_EQ(UsageQuotaSection::creditsLine(UsageCredits{std::nullopt, std::nullopt, 1234.5, "USD"}),
              "余额 $1,234.50");
    // With no balance, the first flag alone decides: true gives a general text, false gives no
    // line.
    EXPECT_EQ(UsageQuotaSection::creditsLine(UsageCredits{true}), "有可用额度");
    EXPECT_EQ(UsageQuotaSection::creditsLine(UsageCredits{false}), std::nullopt);

    EXPECT_EQ(UsageQuotaSection::extraUsageLine(std::nullopt), std::nullopt);
    EXPECT_EQ(UsageQuotaSection::extraUsageLine(UsageExtraUsage{}), std::nullopt);
    // The limit and the used amount can each stand alone; when both are there they are joined as
    // used / limit. The "month" given below does not appear in the line.
    EXPECT_EQ(UsageQuotaSection::extraUsageLine(UsageExtraUsage{std::nullopt, 50.0}), "额外用量上限 $50.00");
    EXPECT_EQ(UsageQuotaSection::extraUsageLine(UsageExtraUsage{7.25}), "额外用量 $7.25");
    EXPECT_EQ(UsageQuotaSection::extraUsageLine(UsageExtraUsage{7.25, 50.0, "month"}),
              "额外用量 $7.25 / $50.00");
    InEnglish english;
    EXPECT_EQ(UsageQuotaSection::extraUsageLine(UsageExtraUsage{7.25, 50.0}), "Extra usage $7.25 / $50.00");
}
