// This computer's visibility facts as the panel derives them: the machine key, the agents' three
// passes and their order, which modules have data, the usage facts, the reporting switch and given
// overrides.

#include "app/System/ComputerVisibility.hpp"

#include "kit/Agents/AgentCatalog.hpp"
#include "store/Conversation/KXStoreProvider.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace mac_visibility_test {

using namespace zentrova;
using namespace zentrova::app;
using kit::UsageAgentStatus;
using Tier = store::VisibilityUsageRow::Tier;

// Checks the facts that ComputerVisibility::snapshot derives from a machine id, a display name,
// the installed agent ids, a usage report, a reporting flag and optional overrides. The small
// builders nest quota windows in sections and sections in a report; the tests hand that report to
// the snapshot call and then look agents and modules up by id in the result. The first test covers
// agent order and numbering, the second what gives a module data, and the third how the flag and
// the overrides change an otherwise equal snapshot.
kit::UsageQuotaWindow visibilityWindow(std::optional<bool> placeholder, std::optional<bool> known) {
    kit::UsageQuotaWindow window;
    window.id = "five-hour";
    window.isPlaceholder = placeholder;
    window.usageKnown = known;
    return window;
}

// Leaving the windows out gives a section with nothing but an agent and a status, which lets a
// test separate what a status proves from what a window proves.
kit::UsageAgentSection visibilitySection(const std::string& agent, UsageAgentStatus status,
                                         std::vector<kit::UsageQuotaWindow> windows = {}) {
    kit::UsageAgentSection section;
    section.agent = agent;
    section.status = status;
    section.windows = std::move(windows);
    return section;
}

kit::UsageSnapshotV2 visibilityUsage(std::vector<kit::UsageAgentSection> sections) {
    kit::UsageSnapshotV2 usage;
    usage.agents = std::move(sections);
    return usage;
}

// The result points into the snapshot's own list, so the snapshot must outlive it. Null means that
// no agent has this id.
const store::VisibilityAgent* visibilityAgent(const store::VisibilitySnapshot& snapshot,
                                              const std::string& id) {
    const auto found = std::find_if(snapshot.allAgents.begin(), snapshot.allAgents.end(),
                                    [&](const store::VisibilityAgent& a) { return a.agentID == id; });
    return found == snapshot.allAgents.end() ? nullptr : &*found;
}

// An unknown module id records a failure before returning false; otherwise a mistyped id would
// satisfy an expectation of no data.
bool visibilityHasData(const store::VisibilitySnapshot& snapshot, const std::string& module) {
    for (const auto& m : snapshot.allModules)
        if (m.moduleID == module)
            return m.hasData;
    ADD_FAILURE() << "no module " << module;
    return false;
}

TEST(ComputerVisibilityTest, AgentsComeFromTheCatalogThenUsageThenInstalledIdsOnceEach) {
    // Size and first entry are read from the catalog at run time, so the expectations hold as
    // entries come and go, as long as there is at least one.
    const auto& catalog = kit::AgentCatalog::entries();
    const auto n = static_cast<std::int64_t>(catalog.size());
    // "yy-usage" has two sections and is also among the installed ids below, so it must be merged
    // both within the usage pass and across passes. The catalog agent's section has no source and
    // no windows, which must count neither as use nor as an installation.
    const auto usage = visibilityUsage({visibilitySection("yy-usage", UsageAgentStatus::error),
                                        visibilitySection("yy-usage", UsageAgentStatus::ok),
                                        visibilitySection(catalog.front().id, UsageAgentStatus::noSource)});
    // The installed ids are written with "zz-b" first, so the ascending order expected below
    // cannot come from the order of writing.
    const auto snapshot =
        ComputerVisibility::snapshot("", "Desk", {"zz-b", "zz-a", "yy-usage"}, usage, true,
                                     store::VisibilityOverrides{}, store::KXStoreProvider::shared());

    // An empty machine id is "mac" everywhere.
    ASSERT_EQ(snapshot.machines.size(), 1u);
    EXPECT_EQ(snapshot.machines[0].machineID, "mac");
    EXPECT_EQ(snapshot.machines[0].displayName, "Desk");
    EXPECT_TRUE(snapshot.machines[0].isOnline);

    // Every catalog agent once, then the usage-only agent, then the installed ids in ascending order,
    // each numbered after all facts built so far.
    ASSERT_EQ(snapshot.allAgents.size(), catalog.size() + 3);
    const auto* usageOnly = visibilityAgent(snapshot, "yy-usage");
    const auto* a = visibilityAgent(snapshot, "zz-a");
    const auto* b = visibilityAgent(snapshot, "zz-b");
    ASSERT_TRUE(usageOnly && a && b);
    // The number starts at 1000 and each catalog entry accounts for two positions, each later
    // agent for one. With 10 catalog entries the three agents get 1020, 1021 and 1022.
    EXPECT_EQ(usageOnly->sortOrder, 1000 + 2 * n);
    EXPECT_EQ(a->sortOrder, 1000 + 2 * n + 1);
    EXPECT_EQ(b->sortOrder, 1000 + 2 * n + 2);
    EXPECT_FALSE(a->inCatalog);
    EXPECT_TRUE(a->installedAny);
    // This agent counts as installed because its id is in the installed set too, although the
    // usage pass had already added it.
    EXPECT_TRUE(usageOnly->installedAny);
    EXPECT_TRUE(usageOnly->usedBefore); // one of its sections is healthy
    EXPECT_TRUE(visibilityAgent(snapshot, catalog.front().id)->inCatalog);
    EXPECT_FALSE(visibilityAgent(snapshot, catalog.front().id)->usedBefore);
    EXPECT_FALSE(visibilityAgent(snapshot, catalog.front().id)->installedAny);

    // A second section of one agent adds a usage fact, not an agent fact.
    const std::vector<store::VisibilityUsageRow> rows{
        {"mac", "yy-usage", "error", Tier::statusOnly, false},
        {"mac", "yy-usage", "ok", Tier::data, false},
    };
    // Both sections keep their own row, in report order. Neither has a window, so the status
    // decides the tier: "error" gives statusOnly and "ok" gives data, and the last field stays
    // false for both.
    EXPECT_EQ(snapshot.usage, rows) << "the catalog agent is not visible, so its row is left out";
}

TEST(ComputerVisibilityTest, ModulesWithData) {
    // The four flags are the expected answers for terminal_mirror, agents, usage and quota, in
    // that order. Cases with a section leave the installed set empty, so the section alone has to
    // give the agents module its data.
    const struct {
        const char* what;
        std::set<std::string> installed;
        std::vector<kit::UsageAgentSection> sections;
        bool mirror, agents, usage, quota;
    } cases[] = {
        {"nothing", {}, {}, false, false, false, false},
        {"claude installed", {"claude"}, {}, true, true, false, false},
        {"dsh installed", {"dsh"}, {}, true, true, false, false},
        {"another agent installed", {"gemini"}, {}, false, true, false, false},
        {"an error whose only window is a placeholder",
         {},
         {visibilitySection("codex", UsageAgentStatus::error, {visibilityWindow(true, true)})},
         false,
         true,
         false,
         false},
        {"ok without windows",
         {},
         {visibilitySection("codex", UsageAgentStatus::ok)},
         false,
         true,
         true,
         false},
        {"an error with a real window of unknown usage",
         {},
         {visibilitySection("codex", UsageAgentStatus::error, {visibilityWindow(false, false)})},
         false,
         true,
         true,
         false},
        {"a window with usage known by default",
         {},
         {visibilitySection("codex", UsageAgentStatus::disabled,
                            {visibilityWindow(std::nullopt, std::nullopt)})},
         false,
         true,
         true,
         true},
    };
    // Reporting stays on and the overrides stay empty, so a difference between cases comes from
    // the installed ids or the sections.
    for (const auto& c : cases) {
        const auto snapshot =
            ComputerVisibility::snapshot("m1", "Desk", c.installed, visibilityUsage(c.sections), true,
                                         store::VisibilityOverrides{}, store::KXStoreProvider::shared());
        // The machines module has data even in the case with no agent installed and no usage.
        EXPECT_TRUE(visibilityHasData(snapshot, "machines")) << c.what;
        // Installing "claude" or "dsh" gives the mirror data; "gemini" does not, and neither does
        // a usage section for "codex".
        EXPECT_EQ(visibilityHasData(snapshot, "terminal_mirror"), c.mirror) << c.what;
        EXPECT_EQ(visibilityHasData(snapshot, "agents"), c.agents) << c.what;
        // An "ok" status is enough without windows, and a window that is not a placeholder is
        // enough even under "error" or "disabled". An error whose window is a placeholder gives
        // nothing, even with its usage marked known.
        EXPECT_EQ(visibilityHasData(snapshot, "usage"), c.usage) << c.what;
        // Quota asks for more than usage: a real window whose usage is not marked unknown. Unset
        // optionals count as a real window with known usage, so the last case passes while the
        // (false, false) window does not.
        EXPECT_EQ(visibilityHasData(snapshot, "quota"), c.quota) << c.what;
    }
}

TEST(ComputerVisibilityTest, UsageFactsTheReportingSwitchAndGivenOverrides) {
    const auto usage = visibilityUsage(
        {visibilitySection("claude", UsageAgentStatus::ok, {visibilityWindow(std::nullopt, std::nullopt)}),
         visibilitySection("codex", UsageAgentStatus::error, {visibilityWindow(false, false)}),
         visibilitySection("gemini", UsageAgentStatus::unsupported)});
    const std::set<std::string> installed{"claude", "codex", "gemini"};
    const auto on = ComputerVisibility::snapshot(
        "m1", "Desk", installed, usage, true, store::VisibilityOverrides{}, store::KXStoreProvider::shared());
    // The codex row reaches the data tier despite its error because it has a real window, but its
    // last field is false because that window's usage is unknown. Gemini has neither a healthy
    // status nor a window and stays at statusOnly.
    const std::vector<store::VisibilityUsageRow> rows{
        {"m1", "claude", "ok", Tier::data, true},
        {"m1", "codex", "error", Tier::data, false},
        {"m1", "gemini", "unsupported", Tier::statusOnly, false},
    };
    EXPECT_EQ(on.usage, rows);

    // Reporting off: no usage rows, no usage or quota data; the agents and their history stay.
    const auto off =
        ComputerVisibility::snapshot("m1", "Desk", installed, usage, false, store::VisibilityOverrides{},
                                     store::KXStoreProvider::shared());
    EXPECT_TRUE(off.usage.empty());
    EXPECT_FALSE(visibilityHasData(off, "usage"));
    EXPECT_FALSE(visibilityHasData(off, "quota"));
    EXPECT_TRUE(visibilityHasData(off, "agents"));
    EXPECT_TRUE(visibilityAgent(off, "claude")->usedBefore);
    // Comparing the whole lists also covers the order numbers, so switching reporting off must not
    // renumber the agents.
    EXPECT_EQ(off.allAgents, on.allAgents);

    // Given overrides are used as they are.
    store::VisibilityOverrides overrides;
    // The two maps hide at different levels: codex is hidden as an agent, claude just in the usage
    // list. Both lose their usage row, which leaves gemini's, rows[2].
    overrides.agents["codex"] = db::VisibilityOverrideMode::hide;
    overrides.usageAgents["claude"] = db::VisibilityOverrideMode::hide;
    const auto hidden = ComputerVisibility::snapshot("m1", "Desk", installed, usage, true, overrides,
                                                     store::KXStoreProvider::shared());
    EXPECT_EQ(hidden.overrides, overrides);
    // A hidden agent stays in allAgents and is marked there, so the lookup still finds it.
    EXPECT_TRUE(visibilityAgent(hidden, "codex")->isHidden());
    EXPECT_EQ(hidden.usage, std::vector<store::VisibilityUsageRow>{rows[2]});
    // Without a database open, the stored overrides are none.
    EXPECT_TRUE(ComputerVisibility::snapshot("m1", "Desk", installed, usage, true, std::nullopt,
                                             store::KXStoreProvider::shared())
                    .overrides.isEmpty());
}

} // namespace mac_visibility_test
