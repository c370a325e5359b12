/*
 * Checks the panel's value types on their own, without a builder or a snapshot: parsing of raw
 * values, display texts, the spend order, bar lengths and breakdown rows. Values are mostly
 * written as aggregates, so the order of their fields matters to the tests. Texts follow the
 * language in force when a method is called, which is why some tests switch language midway and
 * ask again.
 */
#include "kit/Usage/UsagePanelData.hpp"

#include "kit/Usage/UsageMenuBarTextMode.hpp"
#include "kit/tests/UsagePanelFixtures.hpp"

#include <gtest/gtest.h>

#include <algorithm>

using namespace zentrova::kit;
using namespace zentrova::kit::testsupport;

TEST(UsagePanelDataTest, RangesPeriodsAndKindsByRawValue) {
    EXPECT_EQ(usageRangeFromRawValue("seven"), UsageRange::seven);
    EXPECT_EQ(usageRangeFromRawValue("fourteen"), UsageRange::fourteen);
    // Matching is exact: another case, a number, an empty string or a trailing space gives
    // nullopt, not a default.
    for (const char* bad : {"Seven", "7", "", "fourteen "})
        EXPECT_EQ(usageRangeFromRawValue(bad), std::nullopt) << bad;
    EXPECT_EQ(days(UsageRange::seven), 7);
    EXPECT_EQ(days(UsageRange::fourteen), 14);
    EXPECT_EQ(usageSpendPeriodFromRawValue("month"), UsageSpendPeriod::month);
    EXPECT_EQ(usageAgentRowStatusFromRawValue("noSource"), UsageAgentRowStatus::noSource);
    EXPECT_EQ(usageAgentRowStatusFromRawValue("nosource"), std::nullopt);
    EXPECT_EQ(usageEmptyStateKindFromRawValue("allDisabled"), UsageEmptyState::Kind::allDisabled);
    EXPECT_EQ(usageEmptyStateKindFromRawValue("other"), std::nullopt);
    // The raw value is not always the enumerator's name: perAgent is stored as "per-agent" and
    // iconOnly as "icon". Stored settings depend on these strings.
    EXPECT_EQ(usageMenuBarTextModeFromRawValue("per-agent"), UsageMenuBarTextMode::perAgent);
    EXPECT_EQ(usageMenuBarTextModeFromRawValue("perAgent"), std::nullopt);
    EXPECT_EQ(rawValue(UsageMenuBarTextMode::iconOnly), "icon");
    {
        InChinese chinese;
        EXPECT_EQ(title(UsageRange::fourteen), "14 天");
        EXPECT_EQ(title(UsageSpendPeriod::week), "近 7 天");
        EXPECT_EQ(title(UsageMenuBarTextMode::tightest), "图标 + 最紧%");
        EXPECT_EQ(UsageEmptyState::noReports(),
                  (UsageEmptyState{UsageEmptyState::Kind::noReports, "等待首次上报",
                                   "保持 Mac 运行，几分钟后出现", "立即刷新"}));
        EXPECT_EQ(UsageEmptyState::noSource().action, std::nullopt);
        EXPECT_EQ(UsageEmptyState::allDisabled().action, "去设置");
    }
    InEnglish english;
    EXPECT_EQ(title(UsageRange::seven), "7 days");
    EXPECT_EQ(title(UsageMenuBarTextMode::perAgent), "Icon + % per agent");
    EXPECT_EQ(UsageEmptyState::allDisabled().title, "Usage statistics are off");
}

TEST(UsagePanelDataTest, NumberTextsAndMarks) {
    InChinese chinese;
    // A missing cost has its own words. A partial cost is marked as a minimum, and a complete one
    // as approximate.
    EXPECT_EQ(UsagePeriodSummary{}.costText(), "暂无官方价格");
    EXPECT_EQ((UsagePeriodSummary{std::nullopt, 2.0, true}.costText()), "≥$2.00");
    EXPECT_EQ((UsagePeriodSummary{std::nullopt, 2.0, false}.costText()), "约 $2.00");
    EXPECT_EQ(UsagePeriodSummary{}.tokensText(), "—");
    EXPECT_EQ((UsagePeriodSummary{UsageNumberSum{1500, true}}.tokensText()), "≥1.50K");
    // Request counts are printed as plain digits, without the K that shortens token counts and
    // without grouping: 12345 stays "12345".
    EXPECT_EQ((UsagePeriodSummary{std::nullopt, std::nullopt, false, std::nullopt, -3, 12}.requestText()),
              "-3");
    EXPECT_EQ((UsagePeriodSummary{std::nullopt, std::nullopt, false, std::nullopt, 12345, 12}.requestText()),
              "12345");
    EXPECT_EQ(UsagePeriodSummary{}.sessionText(), "—");

    // The bar is a lower bound, but its text leaves the mark out; the model row below does show
    // it.
    UsageDayBar bar{"2026-03-07", "03-07", 1500, true};
    EXPECT_EQ(bar.text(), "1.50K");
    EXPECT_EQ(UsageDayBar{}.text(), "—");
    UsageModelRow model{"m1", "codex", "Codex", 2000, 0.5, true};
    EXPECT_EQ(model.tokensText(), "≥2.00K");
    EXPECT_EQ(model.costText(), "$0.50");
    // The agent is part of the id, so one model used by two agents gives two distinct ids.
    EXPECT_EQ(model.id(), "codex/m1");
    EXPECT_EQ((UsageSessionRow{"abc", "codex"}.id()), "codex/abc");
    EXPECT_EQ(UsageProjectRow{"p"}.tokensText(), "—");

    UsageAgentUsageRow row;
    row.todayCost = 1.5;
    row.todayCostPartial = true;
    EXPECT_EQ(row.todayCostText(), "≥$1.50");
    EXPECT_EQ(row.todayTokensText(), "—");
    InEnglish english;
    EXPECT_EQ((UsagePeriodSummary{std::nullopt, 2.0, false}.costText()), "about $2.00");
}

TEST(UsagePanelDataTest, AgentRowsHaveDataOnlyWhenReporting) {
    // Data needs both a reporting status and a totals object. The object may be empty, as here:
    // its presence is what counts, not its numbers.
    for (auto status :
         {UsageAgentRowStatus::ok, UsageAgentRowStatus::partial, UsageAgentRowStatus::noSource,
          UsageAgentRowStatus::disabled, UsageAgentRowStatus::unsupported, UsageAgentRowStatus::error}) {
        UsageAgentUsageRow row;
        row.status = status;
        row.today = UsageTotalsV2{};
        const bool reporting = status == UsageAgentRowStatus::ok || status == UsageAgentRowStatus::partial;
        EXPECT_EQ(row.hasData(), reporting) << rawValue(status);
        row.today.reset();
        EXPECT_FALSE(row.hasData());
    }
}

TEST(UsagePanelDataTest, SpendValuesOrderAndBars) {
    InChinese chinese;
    // A cost of 0.0 gives way to the tokens, and the sixth value marks those as a lower bound. A
    // real cost wins over the tokens.
    EXPECT_EQ((UsageSpendAgentRow{"a", "A", 0.0, false, 1200, true}.valueText()), "≥1.20K");
    EXPECT_EQ((UsageSpendAgentRow{"a", "A", 0.0, false, 1200}.valueText()), "1.20K");
    EXPECT_EQ((UsageSpendAgentRow{"a", "A", 0.0}.valueText()), "—");
    EXPECT_EQ((UsageSpendAgentRow{"a", "A", 3.0, true, 10}.valueText()), "≥$3.00");

    // Higher cost comes first, then more tokens, then the name: a and b tie on 1.0 and 20, d has
    // the same cost but no tokens. Rows without a cost follow, with e's 500 tokens ahead of f.
    std::vector<UsageSpendAgentRow> rows = {
        {"e", "E", std::nullopt, false, 500}, {"d", "D", 1.0}, {"c", "C", 3.0}, {"b", "B", 1.0, false, 20},
        {"a", "A", 1.0, false, 20},           {"f", "F"}};
    std::sort(rows.begin(), rows.end(), UsageSpendAgentRow::spendOrder);
    std::vector<std::string> order;
    for (const auto& r : rows)
        order.push_back(r.agent);
    EXPECT_EQ(order, (std::vector<std::string>{"c", "a", "b", "d", "e", "f"}));
    // std::sort needs a strict order, so a row must not come before itself.
    EXPECT_FALSE(UsageSpendAgentRow::spendOrder(rows[0], rows[0]));

    // A cost of 4.0 against a maximum of 2.0 would be 2, so the fraction is capped at 1.
    UsageSpendAgentRow big{"a", "A", 4.0};
    EXPECT_EQ(big.barFraction(2.0, 100.0), 1.0);
    // Without a real cost the tokens are measured against the token maximum instead: 50 of 100 is
    // 0.5.
    EXPECT_EQ((UsageSpendAgentRow{"a", "A", 0.0, false, 50}.barFraction(2.0, 100.0)), 0.5);
    EXPECT_EQ((UsageSpendAgentRow{"a", "A"}.barFraction(2.0, 100.0)), std::nullopt);
    EXPECT_EQ(big.barFraction(std::nullopt, std::nullopt), std::nullopt);

    UsagePanelData data;
    data.spend = {
        {"a", "A", 2.0, false, 100000}, {"b", "B", 0.0, false, 300}, {"c", "C", std::nullopt, false, 200}};
    EXPECT_EQ(data.spendCostMax(), 2.0);
    EXPECT_EQ(data.spendTokenMax(), 300.0); // the 100000 tokens of a row with a cost do not count
    // A cost of 0.0 is no maximum, so both maxima are absent and barFraction has no zero to divide
    // by.
    data.spend = {{"b", "B", 0.0}};
    EXPECT_EQ(data.spendCostMax(), std::nullopt);
    EXPECT_EQ(data.spendTokenMax(), std::nullopt);
}

TEST(UsagePanelDataTest, BreakdownRows) {
    InChinese chinese;
    // The first six numbers become rows, in order. The last two, 100 and 7, get none, and a
    // missing value keeps its row with an absent number.
    UsageTokenBreakdown b{"codex", "Codex", 1, 2, 3, 4, std::nullopt, 6, 100, 7};
    auto rows = b.rows();
    ASSERT_EQ(rows.size(), 6u);
    EXPECT_EQ(rows[0], (std::pair<std::string, std::optional<std::int64_t>>{"输入", 1}));
    EXPECT_EQ(rows[4], (std::pair<std::string, std::optional<std::int64_t>>{"推理", std::nullopt}));
    EXPECT_EQ(rows[5], (std::pair<std::string, std::optional<std::int64_t>>{"请求", 6}));
    InEnglish english;
    EXPECT_EQ(b.rows()[2].first, "Cache read");
}
