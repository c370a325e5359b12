// The dashboard's value: rows by installation and visibility, today's usage and its bars, agent states
// at their time limits, the compact token text and the agent named by a process tree.

#include "app/Dashboard/MenuBarDashboardBuilder.hpp"
#include "app/Localization/AppResources.hpp"
#include "kit/Usage/UsageAgentID.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

namespace dashboard_data_test {

using namespace zentrova;
using namespace zentrova::app;
using namespace std::chrono_literals;
using kit::UsageAgentSection;
using kit::UsageAgentStatus;

// Sets the day boundary at midnight UTC, whatever the machine's zone. Counted from noon, one hour
// back is the same day and thirty hours back is 06:00 on the day before.
const domain::AppCalendar dashboardUTC{"gregorian", "UTC"};
// 2026-12-27 12:00:00 UTC.
const kit::UsageDate dashboardNow = kit::UsageDate{} + std::chrono::seconds(1798372800);

// Without a fresh count the section has no today totals at all. With one above zero it also gets 7
// cache-read tokens, so a sum taken from totalTokens would come out 7 too high for each such
// section and fail the comparison.
UsageAgentSection dashboardSection(std::string agent, std::optional<std::int64_t> fresh,
                                   UsageAgentStatus status = UsageAgentStatus::ok) {
    UsageAgentSection section;
    section.agent = std::move(agent);
    section.status = status;
    if (fresh) {
        kit::UsageTotalsV2 today;
        // Has to be the date of dashboardNow, or the totals are not taken as today's.
        today.start = "2026-12-27";
        today.inputTokens = *fresh;
        today.outputTokens = 0;
        today.cacheWriteTokens = 0;
        today.cacheReadTokens = *fresh > 0 ? 7 : 0;
        today.totalTokens = *fresh + *today.cacheReadTokens; // cache reads are left out of the fresh count
        section.today = today;
    }
    return section;
}

kit::UsageSessionV2 dashboardSession(kit::UsageDate last) {
    kit::UsageSessionV2 session;
    session.ref = "s";
    session.lastActivityAt = last;
    return session;
}

// Owns everything the inputs point to. build() sets the pointers anew each time, so a test can
// change the fields between two builds; it also overwrites usageReportingEnabled with its
// argument.
struct DashboardInputsFixture {
    std::vector<UsageAgentSection> sections;
    store::VisibilitySnapshot visibility;
    DependencySnapshot dependencies;
    std::set<std::string> live;
    PermissionSnapshot permissions;
    MenuBarDashboardInputs inputs;

    // Gives five agents a different installation state each. Available, login missing and upgrade
    // required lead to a row; missing and checking do not, which is why codex and opencode have
    // none in the tests below.
    DashboardInputsFixture() {
        dependencies.claude = InstallationState::available("1");
        dependencies.codex = InstallationState::missing();
        dependencies.dsh = InstallationState::loginMissing();
        dependencies.opencode = InstallationState::checking();
        dependencies.others[AgentCLI::kimi] = InstallationState::upgradeRequired("0.1");
    }
    MenuBarDashboardData build(bool reporting = true) {
        inputs.sections = &sections;
        inputs.visibility = &visibility;
        inputs.dependencies = &dependencies;
        inputs.liveAgentIDs = &live;
        inputs.permissions = &permissions;
        inputs.usageReportingEnabled = reporting;
        return MenuBarDashboardBuilder::build(inputs, dashboardNow, dashboardUTC);
    }
};

// Keeps the order of the rows, since the tests compare that too.
std::vector<std::string> dashboardRowIDs(const MenuBarDashboardData& data) {
    std::vector<std::string> ids;
    for (const auto& row : data.agents)
        ids.push_back(row.id);
    return ids;
}

TEST(MenuBarDashboardDataTest, RowsFollowInstallationThenOkSectionsOfUnknownAgents) {
    DashboardInputsFixture f;
    // Section order does not move the installed agents: claude comes last here and first in the
    // rows. The unknown agents follow in section order, and "other" is dropped because its status
    // is partial.
    f.sections = {dashboardSection("codex", 500), dashboardSection("my-agent", 40),
                  dashboardSection("other", 9, UsageAgentStatus::partial), dashboardSection("", 3),
                  dashboardSection("claude", 1200)};
    const auto data = f.build();
    // codex is not installed: no row and not in today's usage, but the quota still sees its section.
    EXPECT_EQ(dashboardRowIDs(data), (std::vector<std::string>{"claude", "dsh", "kimi", "my-agent", ""}));
    EXPECT_EQ(data.agents[0].todayTokens, 1200);
    // dsh has a row but no section, which gives no number instead of zero.
    EXPECT_EQ(data.agents[1].todayTokens, std::nullopt);
    EXPECT_EQ(data.agents[3].name, "my-agent");
    // An empty agent id still gets a row, under a localized name.
    EXPECT_EQ(data.agents[4].name, AppResources::tr("自定义"));
    ASSERT_TRUE(data.usage);
    // The sum is 1243: codex with 500 and "other" with 9 are not in it, nor are the 7 cache reads
    // of each section.
    EXPECT_EQ(data.usage->totalTokens, 1200 + 40 + 3);
    ASSERT_TRUE(data.quota);
    bool quotaHasCodex = false;
    for (const auto& card : data.quota->cards)
        quotaHasCodex |= card.agent == "codex";
    EXPECT_TRUE(quotaHasCodex);
    EXPECT_EQ(data.productName, "Zentrova");
}

TEST(MenuBarDashboardDataTest, ReportingOffAndNoSnapshotYet) {
    DashboardInputsFixture f;
    f.sections = {dashboardSection("claude", 1200)};
    // Turning reporting off removes the usage and quota parts, but the rows keep their token
    // counts.
    auto off = f.build(false);
    EXPECT_FALSE(off.usageReportingOn);
    EXPECT_FALSE(off.usage);
    EXPECT_FALSE(off.quota);
    ASSERT_FALSE(off.agents.empty());
    EXPECT_EQ(off.agents[0].todayTokens, 1200);

    // Null means that no snapshot has arrived yet. The builder is called directly because build()
    // would put the pointer back; the remaining pointers are still those set by build(false).
    f.inputs.sections = nullptr;
    f.inputs.usageReportingEnabled = true;
    f.inputs.dependencies = &f.dependencies;
    const auto none = MenuBarDashboardBuilder::build(f.inputs, dashboardNow, dashboardUTC);
    EXPECT_TRUE(none.usageReportingOn);
    EXPECT_FALSE(none.usage);
    ASSERT_TRUE(none.quota);
    // Equal to a quota made from no sections and the full set of connectable agents, so this part
    // is present even before the first snapshot.
    EXPECT_EQ(*none.quota,
              kit::UsageQuotaSection::make(
                  {}, {kit::UsageAgentID::connectable.begin(), kit::UsageAgentID::connectable.end()},
                  std::nullopt, dashboardNow));
}

TEST(MenuBarDashboardDataTest, VisibilityFiltersRowsAndAllowedUsage) {
    DashboardInputsFixture f;
    f.sections = {dashboardSection("claude", 100), dashboardSection("dsh", 20),
                  dashboardSection("my-agent", 3)};
    store::VisibilityAgent claude;
    claude.agentID = "claude";
    claude.installedAny = true;
    store::VisibilityAgent dsh;
    dsh.agentID = "dsh";
    dsh.installedAny = true;
    store::VisibilityAgent hidden;
    hidden.agentID = "my-agent";
    // Once allAgents has entries it acts as a filter: my-agent was not marked as installed and
    // kimi is not in it, so both lose their rows. While it is empty, as in the tests above, no row
    // is filtered out.
    f.visibility.allAgents = {claude, dsh, hidden};
    EXPECT_EQ(dashboardRowIDs(f.build()), (std::vector<std::string>{"claude", "dsh"}));
    // 100 + 20: the 3 tokens of my-agent are left out together with its row.
    EXPECT_EQ(f.build().usage->totalTokens, 120);

    store::VisibilityUsageRow usage;
    usage.agentID = "dsh";
    // A usage list narrows the totals further: with only dsh in it, claude's 100 tokens drop out.
    f.visibility.usage = {usage};
    EXPECT_EQ(f.build().usage->totalTokens, 20);
}

TEST(MenuBarDashboardDataTest, PermissionsConnectionMirrorAndAccount) {
    DashboardInputsFixture f;
    // A permission this desktop does not need has no chip, granted or not.
    using Chips = std::vector<std::pair<MenuBarPermissionKind, bool>>;
    constexpr auto access = MenuBarPermissionKind::accessibility;
    constexpr auto disk = MenuBarPermissionKind::diskAccess;
    // Only granted gives a true chip; denied, optional and unknown give a false one. A missing
    // accessibility item is treated as not granted, not as not needed. Accessibility comes before
    // disk access when both have a chip.
    struct Case {
        std::optional<PermissionState> accessibility; // none: no such item
        PermissionState fullDisk;
        Chips chips;
    } cases[] = {
        {PermissionState::notNeeded, PermissionState::notNeeded, {}},
        {PermissionState::notNeeded, PermissionState::denied, {{disk, false}}},
        {PermissionState::granted, PermissionState::notNeeded, {{access, true}}},
        {PermissionState::optional, PermissionState::granted, {{access, false}, {disk, true}}},
        {std::nullopt, PermissionState::unknown, {{access, false}, {disk, false}}},
    };
    for (const auto& c : cases) {
        // One fixture serves all the cases, so the item of the case before has to go; the last
        // case relies on having none.
        f.permissions.items.clear();
        if (c.accessibility) {
            PermissionItem accessibility;
            accessibility.id = "accessibility";
            accessibility.state = *c.accessibility;
            f.permissions.items = {accessibility};
        }
        // The disk state is handed over in the inputs, while accessibility is looked up among the
        // permission items.
        f.inputs.fullDiskAccess = c.fullDisk;
        Chips chips;
        for (const auto& row : f.build().permissions)
            chips.emplace_back(row.kind, row.granted);
        // An absent accessibility item is printed as unknown.
        EXPECT_EQ(chips, c.chips) << static_cast<int>(c.accessibility.value_or(PermissionState::unknown))
                                  << "/" << static_cast<int>(c.fullDisk);
    }

    f.inputs.accountEmailMasked = "a***@b.c";
    // The masked address is set but withheld, because credentialsExist has not been set yet.
    auto data = f.build();
    EXPECT_FALSE(data.accountEmailMasked);
    EXPECT_FALSE(data.terminalNotifyOff);
    f.inputs.credentialsExist = true;
    // The notice needs the first flag true and the second false. With no pair, as above, or with
    // the first flag false, as below, it does not appear.
    f.inputs.terminalMirror = std::pair{true, false};
    data = f.build();
    EXPECT_EQ(data.accountEmailMasked, "a***@b.c");
    EXPECT_TRUE(data.terminalNotifyOff);
    f.inputs.terminalMirror = std::pair{false, false};
    EXPECT_FALSE(f.build().terminalNotifyOff);

    // A daemon in the disconnected state is shown as connecting, like one that is starting or
    // restarting. The disconnected display is kept for failed, stopped and stopping.
    const std::pair<DaemonState, MenuBarConnection> connections[] = {
        {DaemonState::running(4), MenuBarConnection::connected},
        {DaemonState::external(4), MenuBarConnection::connected},
        {DaemonState::restarting(1), MenuBarConnection::connecting},
        {DaemonState::starting(), MenuBarConnection::connecting},
        {DaemonState::disconnected(), MenuBarConnection::connecting},
        {DaemonState::failed("x"), MenuBarConnection::disconnected},
        {DaemonState::stopped(), MenuBarConnection::disconnected},
        {DaemonState::stopping(), MenuBarConnection::disconnected},
    };
    for (const auto& [state, expected] : connections)
        EXPECT_EQ(MenuBarDashboardBuilder::connection(state), expected);
    // The whole raw value has to match; the beginning of one gives nothing.
    EXPECT_EQ(MenuBarPermissionKinds::fromRawValue("diskAccess"), MenuBarPermissionKind::diskAccess);
    EXPECT_FALSE(MenuBarPermissionKinds::fromRawValue("disk"));
}

TEST(MenuBarDashboardDataTest, AgentStatesAtTheirTimeLimits) {
    auto withActivity = [](kit::UsageDate last) {
        auto section = dashboardSection("claude", 1);
        section.sessions = {dashboardSession(last)};
        return section;
    };
    // Both limits include their own value: a live agent counts as possibly stuck from 30 minutes
    // (1,800,000 ms) without activity, and one that is not live stays done up to 900 s. A live
    // agent with no known activity is running, and activity dated in the future is treated as
    // recent.
    const struct {
        const char* what;
        std::optional<std::chrono::milliseconds> ago;
        bool live;
        MenuBarAgentState state;
    } cases[] = {
        {"live, 1,799,999 ms", 1'799'999ms, true, MenuBarAgentState::running},
        {"live, 1,800,000 ms", 1'800'000ms, true, MenuBarAgentState::possiblyStuck},
        {"live, no activity", std::nullopt, true, MenuBarAgentState::running},
        {"not live, 900 s", 900s, false, MenuBarAgentState::done},
        {"not live, 901 s", 901s, false, MenuBarAgentState::idle},
        {"not live, in the future", -60s, false, MenuBarAgentState::done},
    };
    for (const auto& c : cases) {
        // Without ago the section has totals but no session, so there is no activity date to
        // measure from.
        const auto section = c.ago ? withActivity(dashboardNow - *c.ago) : dashboardSection("claude", 1);
        EXPECT_EQ(MenuBarAggregator::agentState(&section, c.live, dashboardNow), c.state) << c.what;
    }
    // A null section is accepted and, for an agent that is not live, means idle.
    EXPECT_EQ(MenuBarAggregator::agentState(nullptr, false, dashboardNow), MenuBarAgentState::idle);
    // The activity block counts as activity too, and the latest date decides.
    auto block = withActivity(dashboardNow - 2h);
    block.activity = kit::UsageActivityV2{};
    // The session, two hours old, would give idle by itself; ten minutes is within the 900 s limit
    // and gives done.
    block.activity->lastActivityAt = dashboardNow - 10min;
    EXPECT_EQ(MenuBarAggregator::agentState(&block, false, dashboardNow), MenuBarAgentState::done);

    MenuBarDashboardData data;
    // Only running is counted; possiblyStuck and waiting are not, which leaves 2 of the 4 rows.
    for (auto state : {MenuBarAgentState::running, MenuBarAgentState::possiblyStuck,
                       MenuBarAgentState::waiting, MenuBarAgentState::running})
        data.agents.push_back({"a", "a", state, std::nullopt});
    EXPECT_EQ(data.runningCount(), 2);
}

TEST(MenuBarDashboardDataTest, TokenTexts) {
    // The unit is chosen from the raw count before rounding, so 999999 stays in K and rounds to
    // 1000.0K instead of moving to M. Counts below 10000, zero and negative ones included, are
    // printed whole. K has one decimal, M and B have two.
    const std::pair<std::int64_t, const char*> cases[] = {
        {9999, "9999"}, {10000, "10.0K"}, {999999, "1000.0K"}, {1000000, "1.00M"}, {1500000000, "1.50B"},
        {-5, "-5"},     {0, "0"},
    };
    for (const auto& [count, text] : cases)
        EXPECT_EQ(MenuBarFormat::tokens(count), text) << count;
    // Two decimals for an amount below ten dollars, one when it reaches ten.
    EXPECT_EQ(MenuBarFormat::dollars(9.994), "$9.99");
    EXPECT_EQ(MenuBarFormat::dollars(10), "$10.0");
}

TEST(MenuBarDashboardDataTest, CostsPartialCostsAndPriceDates) {
    auto priced = [](std::string agent, std::int64_t tokens, std::optional<double> cost, const char* asOf,
                     bool partial = false) {
        auto section = dashboardSection(std::move(agent), tokens);
        // today may be dereferenced because a token count is passed on every call, and even a
        // count of zero creates the totals.
        section.today->costUSD = cost;
        if (partial)
            section.today->costPartial = true;
        if (asOf)
            section.pricesAsOf = asOf;
        return section;
    };
    // b used tokens but has no cost, so the sum of 1.25 covers a alone and is marked as partial.
    auto both =
        MenuBarAggregator::usage({priced("a", 10, 1.25, "2026-12-01"), priced("b", 5, std::nullopt, nullptr)},
                                 dashboardNow, dashboardUTC);
    EXPECT_EQ(both->costUSD, 1.25);
    EXPECT_TRUE(both->costIsPartial);
    // When no section has a cost there is no sum that could be partial. The flag appears only if a
    // section itself reports a partial cost, as in the next call.
    auto onlyB =
        MenuBarAggregator::usage({priced("b", 5, std::nullopt, nullptr)}, dashboardNow, dashboardUTC);
    EXPECT_FALSE(onlyB->costUSD);
    EXPECT_FALSE(onlyB->costIsPartial);
    auto onlyBPartial =
        MenuBarAggregator::usage({priced("b", 5, std::nullopt, nullptr, true)}, dashboardNow, dashboardUTC);
    EXPECT_TRUE(onlyBPartial->costIsPartial);
    // A zero-token pair's cost is left out of the sum, but its price date counts.
    auto zero = MenuBarAggregator::usage(
        {priced("a", 10, 2.0, "2026-12-09"), priced("z", 0, 5.0, "2026-11-30")}, dashboardNow, dashboardUTC);
    EXPECT_EQ(zero->costUSD, 2.0);
    EXPECT_FALSE(zero->costIsPartial);
    // The older of the two dates is reported, even though it belongs to the section with no
    // tokens.
    EXPECT_EQ(zero->priceAsOf, "2026-11-30");
}

TEST(MenuBarDashboardDataTest, TrendBarsAndSessionCount) {
    // Day d of December gets each * d tokens, and today's totals are 1200. The points end well
    // before 27 December: usage() takes them by position and treats the last one as the bar for
    // today.
    auto series = [](int days, std::int64_t each) {
        auto section = dashboardSection("a", 1200);
        for (int d = 1; d <= days; ++d) {
            kit::UsageSeriesPoint point;
            point.start = "2026-12-" + std::string(d < 10 ? "0" : "") + std::to_string(d);
            point.freshTokens = each * d;
            section.series.push_back(point);
        }
        return section;
    };
    using Bars = std::vector<std::optional<std::int64_t>>;
    auto fifteen = MenuBarAggregator::usage({series(15, 1000)}, dashboardNow, dashboardUTC)->bars;
    ASSERT_EQ(fifteen.size(), 12u);
    // Of 15 points the newest 12 are kept, so the first bar is day 4 with 4 * 1000.
    EXPECT_EQ(fifteen.front(), 4000);
    // Today's 1200 is less than the last point and does not lower it.
    EXPECT_EQ(fifteen.back(), 15000);
    auto five = MenuBarAggregator::usage({series(5, 100)}, dashboardNow, dashboardUTC)->bars;
    // Missing days are filled in on the left: 7 empty bars, then 5 points. The last point is 500
    // and is raised to today's 1200.
    EXPECT_EQ(five, (Bars{std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                          std::nullopt, 100, 200, 300, 400, 1200}));
    auto raised = series(1, 800);
    EXPECT_EQ(MenuBarAggregator::usage({raised}, dashboardNow, dashboardUTC)->bars.back(), 1200);
    // With no series the last bar is made from today's totals alone, and the other 11 stay empty.
    auto alone = MenuBarAggregator::usage({dashboardSection("a", 300)}, dashboardNow, dashboardUTC)->bars;
    EXPECT_EQ(alone.back(), 300);
    EXPECT_EQ(std::count(alone.begin(), alone.end(), std::nullopt), 11);
    // A section without totals still gives a usage value with 12 empty bars, whereas an empty list
    // of sections gives none.
    auto empty = MenuBarAggregator::usage({dashboardSection("a", std::nullopt)}, dashboardNow, dashboardUTC);
    EXPECT_EQ(empty->bars, Bars(12, std::nullopt));
    EXPECT_FALSE(MenuBarAggregator::usage(std::vector<kit::UsageAgentSection>{}, dashboardNow, dashboardUTC));

    // A session of a section whose today totals are of another day still counts when it was active today.
    auto stale = dashboardSection("a", 10);
    stale.today->start = "2026-12-20";
    stale.sessions = {dashboardSession(dashboardNow - 1h), dashboardSession(dashboardNow - 30h)};
    const auto counted = MenuBarAggregator::usage({stale}, dashboardNow, dashboardUTC);
    // Sessions are dated by their own activity: the one at 11:00 today counts, the one at 06:00
    // yesterday does not. The 10 tokens belong to 20 December and stay out of today's total and
    // bars.
    EXPECT_EQ(counted->sessionCount, 1);
    EXPECT_EQ(counted->totalTokens, 0);
    EXPECT_EQ(counted->bars, Bars(12, std::nullopt));
}

TEST(MenuBarDashboardDataTest, AgentIDFromCommandLines) {
    // Each line is split at spaces, and the last path component of its first three words is
    // compared as a whole with the known ids. In the first case node is no agent, but the second
    // word ends in opencode. In the env case claude is the fourth word and is not looked at. A tab
    // remains part of its word, so that word matches nothing.
    const struct {
        const char* what;
        std::vector<std::string> lines;
        std::optional<std::string> id;
    } cases[] = {
        {"the third line names it",
         {"bash", "-zsh", "/usr/bin/node /opt/lib/opencode/bin/opencode run"},
         "opencode"},
        {"nothing", {}, std::nullopt},
        {"the earlier line wins", {"codex --full-auto", "claude"}, "codex"},
        {"a fourth word", {"env A=1 B=2 claude"}, std::nullopt},
        {"a prefix only", {"claude-code --help"}, std::nullopt},
        {"a trailing slash", {"/opt/bin/dsh/ x"}, "dsh"},
        {"runs of spaces", {"node    /x/hermes"}, "hermes"},
        {"a tab is no separator", {"claude\t-p"}, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MenuBarAggregator::agentID(c.lines), c.id) << c.what;
}

} // namespace dashboard_data_test
