/*
 * Runs the budget service for machine m1 against a test database, at a fixed noon on 2025-03-10
 * UTC. Settings are saved as budget rows, snapshots are evaluated against those rows, and an alert
 * that fires leaves an event row that later evaluations consult. The tests store settings or
 * defaults first, because evaluating, loading state and importing older state work from stored
 * budgets. Some rows are read or changed directly in the database to show what the service's
 * return values would not.
 */
#include "store/Usage/UsageBudgetService.hpp"

#include "store/Usage/UsageBudgetID.hpp"
#include "store/tests/UsageTestSupport.hpp"

#include <gtest/gtest.h>

namespace zentrova::store {
namespace {

using namespace testing;

class UsageBudgetServiceTest : public ::testing::Test {
protected:
    UsageDatabase data;
    UsageBudgetService service{data.db, "m1", utcCalendar()};
    kit::UsageDate now = utc(2025, 3, 10, 12);

    std::optional<db::UsageBudget> budget(std::string_view id) {
        return data.us().usageBudgets().get(std::string(id));
    }
    std::int64_t events() { return data.count("SELECT COUNT(*) FROM usage_alert_event"); }

    // Holds one ok claude section with one window that resets three hours after now. Without a
    // cost, today's total carries no amount, so the snapshot can raise quota alerts but no cost
    // alert.
    kit::UsageSnapshotV2 snapshot(double used, std::optional<double> cost = std::nullopt) {
        kit::UsageSnapshotV2 s;
        s.machineId = "m1";
        s.collectedAt = now;
        s.timeZone = "UTC";
        kit::UsageAgentSection section;
        section.agent = "claude";
        section.status = kit::UsageAgentStatus::ok;
        section.observedAt = now;
        kit::UsageTotalsV2 today;
        today.start = "2025-03-10";
        today.costUSD = cost;
        section.today = today;
        kit::UsageQuotaWindow window;
        window.id = "claude.five_hour";
        window.usedPercent = used;
        window.observedAt = now;
        window.resetsAt = utc(2025, 3, 10, 15);
        section.windows = {window};
        s.agents = {section};
        return s;
    }
};

TEST_F(UsageBudgetServiceTest, DefaultsAreWrittenOnce) {
    EXPECT_FALSE(service.settings());
    auto settings = service.settingsOrDefaults(now);
    EXPECT_EQ(settings, kit::UsageAlertSettings{});
    EXPECT_EQ(data.count("SELECT COUNT(*) FROM usage_budget"), 2);
    EXPECT_EQ(budget(UsageBudgetID::quota80)->thresholdPercent, 80);
    EXPECT_EQ(budget(UsageBudgetID::quota90)->rev, 1);
    // A second call finds the rows and must not write them again; a rewrite would show as a rev
    // above 1.
    service.settingsOrDefaults(now);
    EXPECT_EQ(budget(UsageBudgetID::quota90)->rev, 1);
}

TEST_F(UsageBudgetServiceTest, SavingReplacesTheBudgets) {
    kit::UsageAlertSettings s;
    s.dailyCostEnabled = true;
    s.dailyCostTotalUSD = 0;
    // A total of 0 with no earlier row creates none, and an invalid agent name is skipped while
    // its neighbours are stored. Dollars become micros: 2 for codex is 2,000,000.
    s.dailyCostAgentUSD = {{"claude", 5}, {"codex", 2}, {"Not Valid", 3}};
    service.save(s, now);
    EXPECT_FALSE(budget(UsageBudgetID::costTotal));
    EXPECT_FALSE(budget("usage-budget.cost.agent.Not Valid"));
    EXPECT_EQ(budget(UsageBudgetID::costAgent("codex"))->thresholdMicros, 2'000'000);

    s.dailyCostTotalUSD = 12.5;
    service.save(s, now);
    auto total = budget(UsageBudgetID::costTotal);
    EXPECT_EQ(total->thresholdMicros, 12'500'000);
    EXPECT_EQ(total->rev, 1);
    const auto later = now + std::chrono::hours(1);
    s.dailyCostAgentUSD = {{"claude", 0}};
    service.save(s, later);
    auto again = budget(UsageBudgetID::costTotal);
    // The total is still 12.5, yet saving it again raises rev from 1 to 2 and moves updatedMs by
    // the hour, while createdMs keeps its first value.
    EXPECT_EQ(again->rev, 2);
    EXPECT_EQ(again->createdMs, total->createdMs);
    EXPECT_EQ(again->updatedMs, total->updatedMs + 3'600'000);
    EXPECT_FALSE(budget(UsageBudgetID::costAgent("codex"))) << "an agent left out loses its budget";
    EXPECT_EQ(budget(UsageBudgetID::costAgent("claude"))->thresholdMicros, 5'000'000)
        << "an amount of 0 keeps the old budget";

    auto read = service.settings();
    EXPECT_TRUE(read->quotaEnabled);
    EXPECT_TRUE(read->dailyCostEnabled);
    EXPECT_EQ(read->dailyCostTotalUSD, 12.5);
    EXPECT_EQ(read->dailyCostAgentUSD, (std::map<std::string, double>{{"claude", 5}}));

    // A machine-scoped total for this machine wins; another machine's is ignored.
    auto budgets = data.us().usageBudgets();
    budgets.upsert({"other-machine", db::UsageBudgetKind::dailyCost, db::UsageBudgetScope::machine, "m9",
                    1'000'000, std::nullopt, true, 1, 1, 1, 1, std::nullopt, std::nullopt});
    EXPECT_EQ(service.settings()->dailyCostTotalUSD, 12.5);
    budgets.upsert({"this-machine", db::UsageBudgetKind::dailyCost, db::UsageBudgetScope::machine, "m1",
                    7'000'000, std::nullopt, true, 1, 1, 1, 1, std::nullopt, std::nullopt});
    EXPECT_EQ(service.settings()->dailyCostTotalUSD, 7);
}

TEST_F(UsageBudgetServiceTest, EachAlertFiresOncePerPeriodAndDisabledBudgetsAreSilent) {
    kit::UsageAlertSettings s;
    s.dailyCostEnabled = true;
    s.dailyCostTotalUSD = 1;
    service.save(s, now);
    // 85 passes the 80 threshold but not 90, and a cost of 2 passes the limit of 1, which gives
    // one quota and one cost alert.
    auto alerts = service.evaluate(snapshot(85, 2.0), now);
    ASSERT_EQ(alerts.size(), 2u);
    EXPECT_EQ(alerts[0].budgetID, UsageBudgetID::quota80);
    EXPECT_EQ(alerts[0].level, 80);
    EXPECT_NE(alerts[0].periodKey.find("|r"), std::string::npos);
    EXPECT_EQ(alerts[1].budgetID, UsageBudgetID::costTotal);
    EXPECT_EQ(alerts[1].level, 100);
    EXPECT_TRUE(service.evaluate(snapshot(85, 2.0), now + std::chrono::minutes(5)).empty());
    // 95 reaches the 90 threshold, which has not fired in this period; the 80 and cost alerts
    // already have, so they stay quiet.
    auto critical = service.evaluate(snapshot(95, 2.0), now + std::chrono::minutes(6));
    ASSERT_EQ(critical.size(), 1u);
    EXPECT_EQ(critical[0].level, 90);
    EXPECT_TRUE(service.acknowledge(critical[0].budgetID, critical[0].periodKey, 90, now));
    EXPECT_FALSE(service.acknowledge("nothing", "k", 90, now));

    // The 80-percent budget switched off on its own: quota alerts stay on, but its warning is dropped.
    data.db.execute("DELETE FROM usage_alert_event");
    data.db.execute("UPDATE usage_budget SET enabled = 0 WHERE budget_id = 'usage-budget.quota.80'");
    EXPECT_TRUE(service.settings()->quotaEnabled);
    // Clearing the events lets the period fire afresh. At 85 the one threshold reached belongs to
    // the disabled budget, so nothing is returned or recorded.
    EXPECT_TRUE(service.evaluate(snapshot(85), now).empty());
    EXPECT_EQ(events(), 0);
    EXPECT_EQ(service.evaluate(snapshot(95), now).size(), 1u);
}

TEST_F(UsageBudgetServiceTest, LoadedStateExpiresByResetTimeOrLocalMidnight) {
    service.settingsOrDefaults(now);
    auto active = service.activeBudgets();
    auto us = data.us();
    const std::int64_t fired = 1741608000000; // 2025-03-10 12:00 UTC
    us.recordAlertIfNew(std::string(UsageBudgetID::quota80), "claude|w|r1741619000", 80, fired);
    us.recordAlertIfNew(std::string(UsageBudgetID::quota90), "claude|w|r1741619000", 90, fired);
    us.recordAlertIfNew(std::string(UsageBudgetID::quota80), "claude|w|d2025-03-10", 80, fired);
    auto state = service.loadState(active);
    // Two events share this key, at 80 and 90, and the higher level is kept. The number after r is
    // the reset in epoch seconds, so the key expires at 1741619000 * 1000 milliseconds; a key with
    // d and a day expires at the following midnight.
    EXPECT_EQ(state.quotaHighest.at("claude|w|r1741619000"), 90);
    EXPECT_EQ(state.quotaExpiry.at("claude|w|r1741619000"), atMs(1741619000000));
    EXPECT_EQ(state.quotaExpiry.at("claude|w|d2025-03-10"), utc(2025, 3, 11));
    EXPECT_TRUE(state.costKeys.empty());
}

TEST_F(UsageBudgetServiceTest, ImportsTheLegacyState) {
    kit::UsageAlertSettings s;
    s.dailyCostTotalUSD = 3;
    s.dailyCostAgentUSD = {{"codex", 1}};
    service.save(s, now);
    kit::UsageAlertState legacy;
    legacy.quotaHighest = {{"a|w|r1", 85}, {"b|w|r2", 90}, {"c|w|r3", 90}};
    legacy.quotaExpiry = {{"c|w|r3", now - std::chrono::seconds(1)}};
    // Two of the five keys count: the others lack the last part, start with another word, or name
    // an agent without a budget.
    legacy.costKeys = {"cost|total|2025-03-10|300", "cost|agent-codex|2025-03-10|100",
                       "cost|total|2025-03-10", "price|total|2025-03-10|300",
                       "cost|agent-kimi|2025-03-10|100"};
    // Level 85 yields one event (80), level 90 yields two (80 and 90), the entry that expired a
    // second ago yields none, and the two cost keys bring the sum to 1 + 2 + 0 + 2 = 5.
    EXPECT_EQ(service.importLegacyState(legacy, now), 5);
    EXPECT_EQ(data.count("SELECT COUNT(*) FROM usage_alert_event WHERE period_key = 'a|w|r1'"), 1);
    EXPECT_EQ(data.count("SELECT COUNT(*) FROM usage_alert_event WHERE period_key = 'b|w|r2'"), 2);
    EXPECT_EQ(data.count("SELECT COUNT(*) FROM usage_alert_event WHERE period_key = 'c|w|r3'"), 0);
    // The events are already there, so a repeated import adds nothing.
    EXPECT_EQ(service.importLegacyState(legacy, now), 0);
}

} // namespace
} // namespace zentrova::store
