/*
 * Checks how agent usage reports become quota windows and how those windows are folded into
 * per-machine usage snapshots. Reports built by small helpers go through windows() alone, which
 * fixes the conversion rules, and then through merging(), which takes observations tagged with a
 * machine id and the snapshots already held for each machine. The merging tests cover a machine
 * without a snapshot, one without a claude section, one whose claude windows are stale and one
 * with a live window. The tests share no state, so their order does not matter.
 */
#include "kit/Usage/ClaudeUsageQuota.hpp"

#include "kit/tests/UsagePanelFixtures.hpp"

#include <gtest/gtest.h>

#include <cmath>

using namespace zentrova::kit;
using namespace zentrova::kit::testsupport;

namespace {

AgentUsageLimitWindow limit(std::optional<std::string> id, std::optional<double> utilization,
                            std::optional<std::int64_t> resetsAt = std::nullopt) {
    return AgentUsageLimitWindow{std::move(id), std::string("label"), std::string("allowed"), utilization,
                                 resetsAt};
}

AgentUsageLimits report(std::optional<std::int64_t> capturedAt, std::vector<AgentUsageLimitWindow> windows) {
    return AgentUsageLimits{capturedAt, std::move(windows)};
}

// The stale flag is what matters here: it lets a report replace this window in a merge.
UsageQuotaWindow staleWindow(std::string id) {
    UsageQuotaWindow w;
    w.id = std::move(id);
    w.usedPercent = 10;
    w.stale = true;
    return w;
}

} // namespace

TEST(ClaudeUsageQuotaTest, WindowsOfAReport) {
    // Without a usable capture time, absent or 0, the whole report yields nothing, even though its
    // one limit is well formed.
    for (auto captured : {std::optional<std::int64_t>{}, std::optional<std::int64_t>{0}})
        EXPECT_TRUE(ClaudeUsageQuota::windows(report(captured, {limit("five_hour", 10)})).empty());
    EXPECT_TRUE(ClaudeUsageQuota::windows(AgentUsageLimits{1000, std::nullopt}).empty());

    // Six limits go in and four come out. The empty and the missing id are dropped, while opus and
    // sonnet stay although their utilization is unusable. The survivors keep their input order,
    // which the indexes below rely on.
    auto windows = ClaudeUsageQuota::windows(report(
        1767225600000, {limit("five_hour", 42.5, 1767243600000), limit("seven_day", 100.5, 0), limit("", 10),
                        limit(std::nullopt, 10), limit("opus", -1), limit("sonnet", NAN)}));
    ASSERT_EQ(windows.size(), 4u);
    UsageQuotaWindow first;
    first.id = "claude.five_hour";
    first.usedPercent = 42.5;
    // The length follows from the id: 5 hours x 60 = 300 minutes here, and 7 x 24 x 60 = 10080 for
    // seven_day.
    first.windowMinutes = 300;
    first.resetsAt = UsageDate(std::chrono::milliseconds(1767243600000));
    first.observedAt = UsageDate(std::chrono::milliseconds(1767225600000));
    first.source =
        UsageSource{UsageSourceKind::officialClient, std::nullopt, std::nullopt, "claude-sdk", std::nullopt};
    EXPECT_EQ(windows[0], first);
    EXPECT_EQ(windows[1].id, "claude.seven_day");
    EXPECT_EQ(windows[1].windowMinutes, 10080);
    // A utilization outside 0 to 100 loses only its number, not its window: 100.5, -1 and NAN all
    // end as nullopt. A reset time of 0 likewise counts as absent.
    EXPECT_EQ(windows[1].usedPercent, std::nullopt);
    EXPECT_EQ(windows[1].resetsAt, std::nullopt);
    EXPECT_EQ(windows[2].id, "claude.opus");
    EXPECT_EQ(windows[2].windowMinutes, std::nullopt);
    EXPECT_EQ(windows[2].usedPercent, std::nullopt);
    EXPECT_EQ(windows[3].usedPercent, std::nullopt);
}

TEST(ClaudeUsageQuotaTest, LatestReportPerMachine) {
    // The newest capture time wins for m1, and of the two reports at 2000 the earlier one in the
    // list is kept, hence 20 and not 30. The report with an empty machine id and the one captured
    // at 0 create no snapshot.
    std::vector<ClaudeUsageQuota::Observation> observations = {{"m1", report(1000, {limit("five_hour", 10)})},
                                                               {"m1", report(2000, {limit("five_hour", 20)})},
                                                               {"m1", report(2000, {limit("five_hour", 30)})},
                                                               {"", report(3000, {limit("five_hour", 99)})},
                                                               {"m2", report(0, {limit("five_hour", 99)})}};
    auto merged = ClaudeUsageQuota::merging(observations, {});
    ASSERT_EQ(merged.size(), 1u);
    const auto& created = merged.at("m1");
    EXPECT_EQ(created.schemaVersion, 2);
    EXPECT_EQ(created.machineId, "m1");
    EXPECT_EQ(created.collectedAt, UsageDate(std::chrono::milliseconds(2000)));
    ASSERT_EQ(created.agents.size(), 1u);
    EXPECT_EQ(created.agents[0].agent, "claude");
    EXPECT_EQ(created.agents[0].status, UsageAgentStatus::noSource);
    ASSERT_EQ(created.agents[0].windows.size(), 1u);
    EXPECT_EQ(created.agents[0].windows[0].usedPercent, 20);
}

TEST(ClaudeUsageQuotaTest, CollectorWindowsWinOverReports) {
    const std::vector<ClaudeUsageQuota::Observation> observations = {
        {"m", report(5000, {limit("five_hour", 60)})}};
    // This snapshot has only a codex section, so the merge has to append the claude section behind
    // it.
    UsageSnapshotV2 base;
    base.machineId = "m";
    base.agents = {section("codex")};

    auto added = ClaudeUsageQuota::merging(observations, {{"m", base}}).at("m");
    ASSERT_EQ(added.agents.size(), 2u);
    EXPECT_EQ(added.agents[1].agent, "claude");
    EXPECT_EQ(added.agents[1].windows.size(), 1u);

    auto withStale = base;
    withStale.agents.push_back(section("claude"));
    withStale.agents[1].windows = {staleWindow("claude.old")};
    // The replacement swaps the windows but keeps this section time; it does not take over the
    // report's 5000 ms.
    withStale.agents[1].observedAt = UsageDate(std::chrono::seconds(1));
    auto replaced = ClaudeUsageQuota::merging(observations, {{"m", withStale}}).at("m");
    ASSERT_EQ(replaced.agents[1].windows.size(), 1u);
    EXPECT_EQ(replaced.agents[1].windows[0].id, "claude.five_hour");
    EXPECT_EQ(replaced.agents[1].observedAt, UsageDate(std::chrono::seconds(1)));

    // The only limit has an empty id, so the report gives no windows and must not wipe out the
    // stale one.
    const std::vector<ClaudeUsageQuota::Observation> empty = {{"m", report(5000, {limit("", 60)})}};
    EXPECT_EQ(ClaudeUsageQuota::merging(empty, {{"m", withStale}}).at("m"), withStale);

    // One window that is not marked stale is enough to keep the section whole, including the stale
    // window beside it.
    auto fresh = withStale;
    fresh.agents[1].windows.push_back(UsageQuotaWindow{"claude.live"});
    EXPECT_EQ(ClaudeUsageQuota::merging(observations, {{"m", fresh}}).at("m"), fresh);

    // The map key and the machineId inside disagree, so the snapshot passes through unchanged and
    // gains no claude section.
    auto misfiled = base;
    misfiled.machineId = "other";
    EXPECT_EQ(ClaudeUsageQuota::merging(observations, {{"m", misfiled}}).at("m"), misfiled);
}
