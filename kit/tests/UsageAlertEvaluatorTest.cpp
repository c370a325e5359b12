/*
 * Checks how a usage snapshot turns into quota and daily cost alerts. An evaluator holds settings
 * and a calendar, while the caller owns the UsageAlertState that evaluate reads and updates; an
 * alert already recorded there is not repeated, so the order of calls on one state matters. Quota
 * entries live until their window resets and cost keys until the local day ends. The last tests
 * cover that pruning and the JSON form of the state.
 */
#include "kit/Usage/UsageAlertEvaluator.hpp"

#include "kit/tests/UsagePanelFixtures.hpp"

#include <gtest/gtest.h>

#include <cmath>

using namespace zentrova::kit;
using namespace zentrova::kit::testsupport;
using namespace std::chrono_literals;
namespace json = zentrova::platform::json;

namespace {

// Noon of 7 March 2026 in Shanghai.
const auto now = utc(2026, 3, 7, 4);

// The reset falls 150 minutes after noon, at 14:30 local time. Calls that keep the default id and
// this reset describe one and the same window instance, whatever the used share, which the tests
// on repeated alerts rely on.
UsageQuotaWindow alertWindow(std::optional<double> used, std::string id = "codex.primary") {
    UsageQuotaWindow w;
    w.id = std::move(id);
    w.usedPercent = used;
    w.observedAt = now - 1min;
    w.resetsAt = now + 150min;
    return w;
}

UsageSnapshotV2 alertSnapshotOf(std::vector<UsageAgentSection> sections) {
    UsageSnapshotV2 s;
    s.machineId = "m";
    s.collectedAt = now;
    s.agents = std::move(sections);
    return s;
}

UsageSnapshotV2 quotaSnapshot(std::vector<UsageQuotaWindow> windows, std::string agent = "codex",
                              UsageAgentStatus status = UsageAgentStatus::ok) {
    auto s = section(std::move(agent), status);
    s.windows = std::move(windows);
    return alertSnapshotOf({s});
}

UsageAgentSection costSection(std::string agent, double cost, bool partial = false,
                              std::optional<std::string> prices = std::nullopt) {
    auto s = section(std::move(agent));
    UsageTotalsV2 today;
    today.costUSD = cost;
    today.costPartial = partial;
    s.today = today;
    s.pricesAsOf = std::move(prices);
    return s;
}

UsageAlertEvaluator evaluator(UsageAlertSettings settings = {}) {
    return UsageAlertEvaluator{std::move(settings), shanghai()};
}

// The values go in by position: quota alerts off, cost alerts on, then the total limit and the
// limits per agent. Without a total limit no total alert is raised.
UsageAlertSettings costSettings(std::optional<double> total, std::map<std::string, double> agents = {}) {
    return UsageAlertSettings{false, true, total, std::move(agents)};
}

} // namespace

TEST(UsageAlertEvaluatorTest, QuotaLevelsFromTheUnroundedShare) {
    InChinese chinese;
    struct Case {
        std::optional<double> used;
        std::optional<UsageAlert::Kind> kind;
        const char* title;
    };
    // The level comes from the raw share and the title from the rounded one: 79.99 stays silent
    // though it would round to 80, and 89.6 is still a warning though its title says 90%. Shares
    // below 0, above 100, NaN and absent ones raise nothing.
    for (const auto& c :
         {Case{79.99, std::nullopt, ""}, Case{80, UsageAlert::Kind::quotaWarning, "Codex 额度已用 80%"},
          Case{89.6, UsageAlert::Kind::quotaWarning, "Codex 额度已用 90%"},
          Case{93, UsageAlert::Kind::quotaCritical, "Codex 额度快用完了（已用 93%）"},
          Case{100, UsageAlert::Kind::quotaCritical, "Codex 额度快用完了（已用 100%）"},
          Case{100.5, std::nullopt, ""}, Case{-1, std::nullopt, ""}, Case{std::nullopt, std::nullopt, ""},
          Case{NAN, std::nullopt, ""}}) {
        // A new state per case is needed because the cases describe the same window instance; with
        // a shared one the warning at 80 would silence the one at 89.6.
        UsageAlertState state;
        auto alerts = evaluator().evaluate(quotaSnapshot({alertWindow(c.used)}), now, state);
        if (!c.kind) {
            EXPECT_TRUE(alerts.empty()) << c.used.value_or(-99);
            continue;
        }
        ASSERT_EQ(alerts.size(), 1u) << *c.used;
        EXPECT_EQ(alerts[0].kind, *c.kind);
        EXPECT_EQ(alerts[0].title, c.title);
        EXPECT_EQ(alerts[0].body, "将于 今天 14:30 重置");
        EXPECT_EQ(alerts[0].usedPercent, c.used);
        EXPECT_EQ(alerts[0].agent, "codex");
        EXPECT_EQ(alerts[0].createdAt, now);
        EXPECT_EQ(alerts[0].resetAt, now + 150min);
    }
    InEnglish english;
    UsageAlertState state;
    auto alerts = evaluator().evaluate(quotaSnapshot({alertWindow(93)}), now, state);
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].title, "Codex quota almost used up (93% used)");
    EXPECT_EQ(alerts[0].body, "Resets today at 14:30");
}

TEST(UsageAlertEvaluatorTest, OneInstanceAlertsOnlyUpwards) {
    UsageAlertState state;
    const auto e = evaluator();
    // The shares 85, 87, 92 and 85 give a warning, nothing, a critical alert and nothing: a level
    // must lie above the highest recorded one to be reported.
    EXPECT_EQ(e.evaluate(quotaSnapshot({alertWindow(85)}), now, state).size(), 1u);
    EXPECT_EQ(e.evaluate(quotaSnapshot({alertWindow(87)}), now, state).size(), 0u);
    auto critical = e.evaluate(quotaSnapshot({alertWindow(92)}), now, state);
    ASSERT_EQ(critical.size(), 1u);
    EXPECT_EQ(critical[0].kind, UsageAlert::Kind::quotaCritical);
    EXPECT_EQ(e.evaluate(quotaSnapshot({alertWindow(85)}), now, state).size(), 0u);

    UsageAlertState fresh;
    EXPECT_EQ(e.evaluate(quotaSnapshot({alertWindow(95)}), now, fresh).size(), 1u);
    EXPECT_EQ(e.evaluate(quotaSnapshot({alertWindow(85)}), now, fresh).size(), 0u);

    // A moved reset time is a new instance.
    auto moved = alertWindow(85);
    moved.resetsAt = now + 300min;
    EXPECT_EQ(e.evaluate(quotaSnapshot({moved}), now, fresh).size(), 1u);
    // After the reset the entries are pruned and the next instance alerts again.
    auto next = alertWindow(85);
    next.resetsAt = now + 10h;
    next.observedAt = now + 6h;
    // The two earlier instances reset 2.5 and 5 hours after noon, so at six hours both are gone
    // and just the one ending at ten hours remains.
    EXPECT_EQ(e.evaluate(quotaSnapshot({next}), now + 6h, fresh).size(), 1u);
    EXPECT_EQ(fresh.quotaHighest.size(), 1u);
}

TEST(UsageAlertEvaluatorTest, WindowsAndSectionsThatNeverAlert) {
    UsageAlertState state;
    const auto e = evaluator();
    auto reset = alertWindow(95);
    reset.resetsAt = now;
    auto unseen = alertWindow(95);
    unseen.observedAt.reset();
    auto api = alertWindow(95);
    api.source = UsageSource{UsageSourceKind::officialAPI};
    auto estimated = alertWindow(95);
    estimated.source = UsageSource{UsageSourceKind::estimated};
    // A reset time equal to the clock already counts as past. The other three lack an observation
    // time or come from a source that does not count.
    EXPECT_TRUE(e.evaluate(quotaSnapshot({reset, unseen, api, estimated}), now, state).empty());
    EXPECT_TRUE(
        e.evaluate(quotaSnapshot({alertWindow(95)}, "codex", UsageAgentStatus::error), now, state).empty());
    auto client = alertWindow(95);
    client.source = UsageSource{UsageSourceKind::officialClient};
    // This window has the same identity as rejected ones above, so the alert also shows that they
    // left no level in the state. A partial section still counts, unlike one with an error.
    EXPECT_EQ(e.evaluate(quotaSnapshot({client}, "codex", UsageAgentStatus::partial), now, state).size(), 1u);
    UsageAlertSettings off;
    off.quotaEnabled = false;
    // With the state used above, the recorded level would silence this window and the check would
    // pass even with quota alerts on.
    UsageAlertState other;
    EXPECT_TRUE(evaluator(off).evaluate(quotaSnapshot({alertWindow(95)}), now, other).empty());
}

TEST(UsageAlertEvaluatorTest, WindowIdentitiesAndResetTexts) {
    InChinese chinese;
    const auto calendar = shanghai();
    UsageQuotaWindow w;
    w.id = "claude.five_hour";
    // The identity holds whole seconds, so the half second is dropped from it, while the expiry
    // keeps the exact time.
    w.resetsAt = UsageDate(std::chrono::seconds(1767225600)) + 500ms;
    auto [id, expiry] = UsageAlertEvaluator::windowIdentity("claude", w, now, calendar);
    EXPECT_EQ(id, "claude|claude.five_hour|r1767225600");
    EXPECT_EQ(expiry, *w.resetsAt);
    w.id = "claude.seven_day";
    w.resetsAt.reset();
    auto late = utc(2026, 3, 7, 15, 30); // 23:30 on 7 March in Shanghai
    // Without a reset time the local day stands in for it, and the entry expires at the next local
    // midnight: 23:30 on the 7th gives d2026-03-07 and an expiry of 16:00 UTC.
    auto [dayID, dayExpiry] = UsageAlertEvaluator::windowIdentity("claude", w, late, calendar);
    EXPECT_EQ(dayID, "claude|claude.seven_day|d2026-03-07");
    EXPECT_EQ(dayExpiry, utc(2026, 3, 7, 16));

    EXPECT_EQ(UsageAlertEvaluator::resetText(now + 2h, now, calendar), "今天 14:00");
    EXPECT_EQ(UsageAlertEvaluator::resetText(now + 20h, now, calendar), "明天 08:00");
    EXPECT_EQ(UsageAlertEvaluator::resetText(utc(2026, 3, 9, 1), now, calendar), "3月9日 09:00");
    InEnglish english;
    EXPECT_EQ(UsageAlertEvaluator::resetText(utc(2026, 3, 9, 1), now, calendar), "Mar 9 at 09:00");
    EXPECT_EQ(UsageAlertEvaluator::resetText(now + 20h, now, calendar), "tomorrow at 08:00");
}

TEST(UsageAlertEvaluatorTest, DisplayNamesAndCostKeys) {
    InChinese chinese;
    struct Case {
        const char* id;
        const char* name;
    };
    // Alerts use shorter names than UsageAgentDisplay for some agents, such as DeepSeek for dsh.
    // An unknown id is trimmed and capitalised, and a blank one gets a general word.
    for (const auto& c :
         {Case{"claude", "Claude Code"}, Case{"hermes", "Hermes"}, Case{"dsh", "DeepSeek"},
          Case{"kimi", "Kimi"}, Case{"gemini", "Gemini"}, Case{" \tzed ", "Zed"}, Case{" ", "智能体"}})
        EXPECT_EQ(UsageAlertEvaluator::displayName(c.id), c.name) << c.id;
    EXPECT_EQ(UsageAlertEvaluator::costKey("total", "2026-03-07", 5), "cost|total|2026-03-07|500");
    EXPECT_EQ(UsageAlertEvaluator::costKey("agent-claude", "2026-03-07", 12.5),
              "cost|agent-claude|2026-03-07|1250");
    // The limit enters the key in whole cents, so 12.5 gives 1250, and 0.005 is half a cent that
    // rounds up to 1.
    EXPECT_EQ(UsageAlertEvaluator::costKey("total", "2026-03-07", 0.005), "cost|total|2026-03-07|1");
    for (double bad : {0.0, -1.0, static_cast<double>(NAN), static_cast<double>(INFINITY), 1e300})
        EXPECT_EQ(UsageAlertEvaluator::costKey("total", "2026-03-07", bad), std::nullopt) << bad;
    EXPECT_EQ(UsageAlertEvaluator::localDay(utc(2026, 3, 6, 16), shanghai()), "2026-03-07");
}

TEST(UsageAlertEvaluatorTest, DailyCostAlerts) {
    InChinese chinese;
    UsageAlertState state;
    auto e = evaluator(costSettings(3.0, {{"claude", 2.0}, {"codex", 5.0}}));
    auto snapshot = alertSnapshotOf({costSection("claude", 2.0, false, "2026-03-01"),
                                     costSection("codex", 1.5, true, "2026-02-15"), costSection("dsh", 0.0)});
    // Claude meets its limit of 2.0 exactly, which is enough, while codex with 1.5 stays below
    // 5.0. The total of 2.0 + 1.5 + 0.0 passes 3.0.
    auto alerts = e.evaluate(snapshot, now, state);
    ASSERT_EQ(alerts.size(), 2u);
    EXPECT_EQ(alerts[0].kind, UsageAlert::Kind::dailyCostAgent);
    EXPECT_EQ(alerts[0].agent, "claude");
    EXPECT_EQ(alerts[0].dedupeKey, "cost|agent-claude|2026-03-07|200");
    EXPECT_EQ(alerts[0].title, "Claude Code 今日金额已到 $2.00");
    EXPECT_EQ(alerts[0].body, "约 $2.00 · 按 2026-03-01 官方价格折算");
    EXPECT_EQ(alerts[0].thresholdUSD, 2.0);
    EXPECT_EQ(alerts[1].kind, UsageAlert::Kind::dailyCostTotal);
    EXPECT_EQ(alerts[1].agent, std::nullopt);
    EXPECT_EQ(alerts[1].costUSD, 3.5);
    EXPECT_EQ(alerts[1].title, "今日用量金额已到 $3.00");
    // The total takes the older of the two price days, and the partial codex cost makes it a lower
    // bound.
    EXPECT_EQ(alerts[1].pricesAsOf, "2026-02-15");
    EXPECT_TRUE(alerts[1].isLowerBound);
    EXPECT_EQ(alerts[1].body, "至少 $3.50 · 按 2026-02-15 官方价格折算");
    EXPECT_EQ(state.costKeys,
              (std::vector<std::string>{"cost|agent-claude|2026-03-07|200", "cost|total|2026-03-07|300"}));
    EXPECT_TRUE(e.evaluate(snapshot, now, state).empty());

    // A raised limit that is still reached is a new key.
    auto raised = evaluator(costSettings(std::nullopt, {{"claude", 1.5}}));
    // The limit of 1.5 makes a key ending in 150, while the stored ones end in 200 and 300, so the
    // same $2.00 alerts again.
    EXPECT_EQ(raised.evaluate(snapshot, now, state).size(), 1u);
    // The next local day forgets today's keys.
    auto tomorrow = now + 24h;
    // The day comes from the clock passed in, not from the snapshot, whose collection time is
    // still the 7th.
    EXPECT_EQ(e.evaluate(snapshot, tomorrow, state).size(), 2u);
    EXPECT_EQ(state.costKeys.size(), 2u);
    EXPECT_EQ(state.costKeys[0], "cost|agent-claude|2026-03-08|200");

    InEnglish english;
    UsageAlertState other;
    auto englishAlerts = e.evaluate(snapshot, now, other);
    EXPECT_EQ(englishAlerts[0].title, "Claude Code reached $2.00 today");
    EXPECT_EQ(englishAlerts[1].body, "at least $3.50 · at official prices of 2026-02-15");
}

TEST(UsageAlertEvaluatorTest, CostLimitsThatAreNotPositiveAmountsAreIgnored) {
    UsageAlertState state;
    // If a limit of 0 were accepted, a cost of 0 would reach it on a day with no spending.
    EXPECT_TRUE(evaluator(costSettings(0.0))
                    .evaluate(alertSnapshotOf({costSection("claude", 0.0)}), now, state)
                    .empty());
    for (double limit : {0.0, -1.0, static_cast<double>(NAN), static_cast<double>(INFINITY)}) {
        auto alerts = evaluator(costSettings(limit, {{"claude", limit}}))
                          .evaluate(alertSnapshotOf({costSection("claude", 3.0)}), now, state);
        EXPECT_TRUE(alerts.empty()) << limit;
    }
    EXPECT_TRUE(state.costKeys.empty());
}

TEST(UsageAlertEvaluatorTest, AlertOrderAcrossKinds) {
    UsageAlertState state;
    auto codex = costSection("codex", 9.0);
    codex.windows = {alertWindow(85, "codex.a"), alertWindow(95, "codex.b")};
    auto claude = costSection("claude", 9.0);
    claude.windows = {alertWindow(81, "claude.five_hour")};
    UsageAlertSettings settings{true, true, 1.0, {{"codex", 1.0}, {"claude", 1.0}}};
    // Quota alerts come first in section and window order, then the agent costs, then the total.
    // The agent costs follow the sections as well: the sorted settings map would put claude before
    // codex.
    auto alerts = evaluator(settings).evaluate(alertSnapshotOf({codex, claude}), now, state);
    std::vector<std::string> keys;
    for (const auto& a : alerts)
        keys.push_back(std::string(rawValue(a.kind)) + ":" + a.agent.value_or("-"));
    EXPECT_EQ(keys, (std::vector<std::string>{"quotaWarning:codex", "quotaCritical:codex",
                                              "quotaWarning:claude", "dailyCostAgent:codex",
                                              "dailyCostAgent:claude", "dailyCostTotal:-"}));
}

TEST(UsageAlertEvaluatorTest, PruningKeepsOnlyLiveEntries) {
    UsageAlertState state;
    state.quotaHighest = {{"live", 80}, {"expired", 90}, {"orphan", 80}};
    state.quotaExpiry = {{"live", now + 1h}, {"expired", now}, {"lonely", now + 1h}};
    state.costKeys = {"cost|total|2026-03-06|500", "cost|total|2026-03-07|500"};
    UsageAlertSettings off{false, false};
    // Pruning runs although both kinds of alert are off and the snapshot is empty. A quota entry
    // stays only if both maps hold it and its expiry lies after the clock; one equal to the clock
    // is dropped. Cost keys stay only for the current local day.
    EXPECT_TRUE(evaluator(off).evaluate(alertSnapshotOf({}), now, state).empty());
    EXPECT_EQ(state.quotaHighest, (std::map<std::string, std::int64_t>{{"live", 80}}));
    EXPECT_EQ(state.quotaExpiry, (std::map<std::string, UsageDate>{{"live", now + 1h}}));
    EXPECT_EQ(state.costKeys, (std::vector<std::string>{"cost|total|2026-03-07|500"}));
}

TEST(UsageAlertEvaluatorTest, StateJSONDatesSince2001) {
    UsageAlertState state;
    state.quotaHighest = {{"claude|claude.five_hour|r1767225600", 90}};
    state.quotaExpiry = {
        {"claude|claude.five_hour|r1767225600", UsageDate(std::chrono::seconds(1767225600))}};
    state.costKeys = {"cost|total|2026-03-07|500"};
    const auto encoded = state.encode();
    // Dates are written as seconds since 1 January 2001 UTC: 1767225600 - 978307200 = 788918400.
    // Reading adds the offset back, so 1.5 becomes 978307201500 milliseconds.
    EXPECT_EQ(
        json::writeCompact(encoded),
        R"({"costKeys":["cost|total|2026-03-07|500"],"quotaExpiry":{"claude|claude.five_hour|r1767225600":788918400.0},"quotaHighest":{"claude|claude.five_hour|r1767225600":90}})");
    EXPECT_EQ(UsageAlertState::decode(encoded), state);
    EXPECT_EQ(UsageAlertState::decode(
                  json::parse(R"({"quotaHighest":{"a":80.0},"quotaExpiry":{"a":1.5},"costKeys":[]})"))
                  .quotaExpiry.at("a"),
              UsageDate(std::chrono::milliseconds(978307201500)));
    // The three members are required even when empty. Levels must be whole, so 80.0 passes above
    // while 80.5 does not, and a date of 1e300 is refused because it is far outside what a time
    // value can hold.
    for (const char* bad :
         {R"({"quotaExpiry":{},"costKeys":[]})", R"({"quotaHighest":{},"costKeys":[]})",
          R"({"quotaHighest":{},"quotaExpiry":{}})", R"({"quotaHighest":[],"quotaExpiry":{},"costKeys":[]})",
          R"({"quotaHighest":{"a":"80"},"quotaExpiry":{},"costKeys":[]})",
          R"({"quotaHighest":{"a":80.5},"quotaExpiry":{},"costKeys":[]})",
          R"({"quotaHighest":{},"quotaExpiry":{"a":"x"},"costKeys":[]})",
          R"({"quotaHighest":{},"quotaExpiry":{"a":1e300},"costKeys":[]})",
          R"({"quotaHighest":{},"quotaExpiry":{},"costKeys":[1]})", "[]"})
        EXPECT_THROW(UsageAlertState::decode(json::parse(bad)), zentrova::platform::JsonError) << bad;
    EXPECT_EQ(usageAlertKindFromRawValue("dailyCostTotal"), UsageAlert::Kind::dailyCostTotal);
    EXPECT_EQ(usageAlertKindFromRawValue("quota"), std::nullopt);
}
