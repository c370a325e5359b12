/*
 * Checks how facts about computers, agents, usage and modules are combined with show and hide
 * overrides into one snapshot, and what that snapshot answers. The decisions build on each other:
 * visible computers decide where an agent counts as installed, and a usage row needs both a
 * visible computer and a visible agent. The tests fill an input, derive once and then query the
 * result, including its order. The last test covers the fixed module catalog and the agent order
 * that supply such facts.
 */
#include "store/Visibility/VisibilityDerivation.hpp"

#include "store/Visibility/VisibilityAgentCatalogSeed.hpp"
#include "store/Visibility/VisibilityModuleCatalog.hpp"

#include <gtest/gtest.h>

using namespace zentrova::store;
using zentrova::db::ModuleDefKind;
using zentrova::db::VisibilityOverrideMode;

namespace {

// A last-seen time is enough to make a computer visible, so the default of 1 gives a visible one.
// Tests pass nullopt to take that reason away and examine another.
VisibilityMachineFact machine(const std::string& id, std::optional<std::int64_t> lastSeen = 1,
                              std::optional<std::string> name = std::nullopt) {
    VisibilityMachineFact m;
    m.machineID = id;
    m.lastSeenMs = lastSeen;
    m.displayName = std::move(name);
    return m;
}

// Agents get the same sort order unless a test says otherwise, so their ids decide the sequence.
// Without an install set, an agent needs an override to become visible.
VisibilityAgentFact agent(const std::string& id, std::set<std::string> installedOn = {},
                          std::int64_t order = 1000) {
    VisibilityAgentFact a;
    a.agentID = id;
    a.inCatalog = true;
    a.defEnabled = true;
    a.sortOrder = order;
    a.installedMachineIDs = std::move(installedOn);
    return a;
}

// Keeps the order of the list, so comparing the result checks sorting as well as membership. It
// accepts any list whose items have an id() method.
std::vector<std::string> ids(const auto& list) {
    std::vector<std::string> out;
    for (const auto& item : list)
        out.push_back(item.id());
    return out;
}

} // namespace

TEST(VisibilityDerivationTest, ComputersPassOnFactsAndOverrides) {
    VisibilityInput input;
    // With no last-seen time, being online is this computer's sole fact, and that is not enough to
    // list it.
    auto onlineOnly = machine("online", std::nullopt);
    onlineOnly.isOnline = true;
    auto retiredShown = machine("retired", std::nullopt);
    retiredShown.isRetired = true;
    auto shown = machine("shown", std::nullopt);
    auto confirmed = machine("confirmed", std::nullopt);
    confirmed.confirmedByServer = true;
    auto used = machine("used", std::nullopt);
    used.usedBefore = true;
    // The computers are added out of order, so the sorted result below can't come from the input
    // order.
    input.machines = {onlineOnly, retiredShown, shown, confirmed, used, machine("seen"), machine("hidden")};
    input.overrides.machines = {{"retired", VisibilityOverrideMode::show},
                                {"shown", VisibilityOverrideMode::show},
                                {"hidden", VisibilityOverrideMode::hide}};
    const auto s = VisibilityDerivation::derive(input);
    // Three of the seven drop out: "online" has no lasting fact, "retired" stays out despite its
    // show override, and "hidden" was seen but is overridden. "shown" has nothing but its override
    // and still passes.
    EXPECT_EQ(ids(s.machines), (std::vector<std::string>{"confirmed", "seen", "shown", "used"}));
    EXPECT_EQ(s.machines[2].overrideMode, VisibilityOverrideMode::show);

    EXPECT_EQ(VisibilityDerivation::derive({}), VisibilitySnapshot{});
    // Equal names without case sort by id; the name is the display name, else the id.
    input = {};
    input.machines = {machine("m2", 1, "alpha"), machine("m1", 1, "Alpha"), machine("a", 1, "beta")};
    // "Alpha" and "alpha" count as equal, so the ids put m1 before m2. The computer with id "a"
    // comes last because its name, "beta", is what is sorted.
    EXPECT_EQ(ids(VisibilityDerivation::derive(input).machines), (std::vector<std::string>{"m1", "m2", "a"}));
}

TEST(VisibilityDerivationTest, AgentsAreInstalledOnlyOnVisibleComputers) {
    VisibilityInput input;
    // "ghost" was never seen and has no override, so it isn't visible, and an install on it must
    // not count. "nowhere" isn't in the input at all and is treated the same way.
    input.machines = {machine("m"), machine("ghost", std::nullopt)};
    auto notInstalledReadiness = agent("blocked", {"m"});
    notInstalledReadiness.readiness = VisibilityReadiness::notInstalled;
    auto login = agent("login", {"m"});
    login.readiness = VisibilityReadiness::needsLogin;
    auto unsupported = agent("unsupported", {"m"});
    unsupported.readiness = VisibilityReadiness::unsupported;
    input.agents = {agent("ghosted", {"ghost", "nowhere"}),
                    agent("pinned"),
                    notInstalledReadiness,
                    login,
                    unsupported,
                    agent("hidden", {"m"})};
    input.overrides.agents = {{"pinned", VisibilityOverrideMode::show},
                              {"hidden", VisibilityOverrideMode::hide}};
    const auto s = VisibilityDerivation::derive(input);

    // The full list keeps agents that are not visible, so hidden ones can still be found.
    EXPECT_EQ(ids(s.allAgents),
              (std::vector<std::string>{"blocked", "ghosted", "hidden", "login", "pinned", "unsupported"}));
    EXPECT_FALSE(s.isVisibleAgent("ghosted"));
    // Only the agent with a hide override is reported as hidden. "ghosted" is not visible either,
    // but merely because it is not installed on a visible computer.
    EXPECT_EQ(ids(s.hiddenAgents()), std::vector<std::string>{"hidden"});
    // A show override makes an agent visible without an install, but it can't make it startable.
    EXPECT_TRUE(s.isVisibleAgent("pinned"));
    EXPECT_FALSE(s.isStartable("pinned"));
    EXPECT_TRUE(s.isVisibleAgent("blocked"));
    EXPECT_FALSE(s.isStartable("blocked"));
    // Of the readiness values tried here, only notInstalled prevents starting. An agent that is
    // unsupported or needs a login stays startable.
    EXPECT_TRUE(s.isStartable("unsupported"));
    EXPECT_TRUE(s.isStartable("login"));
    // Index 3 is "login" in the sorted list checked above.
    EXPECT_TRUE(s.allAgents[3].needsAction());
    EXPECT_FALSE(s.isVisibleAgent("absent"));
    EXPECT_EQ(s.visibleAgentIDs(), (std::vector<std::string>{"blocked", "login", "pinned", "unsupported"}));
    EXPECT_EQ(ids(s.startableAgents()), (std::vector<std::string>{"login", "unsupported"}));

    // The flag tells whether the requested agent was used. "unsupported" is startable and is kept
    // with true, while the hidden agent below is replaced by the first startable one, "login",
    // with false.
    EXPECT_EQ(s.defaultAgent(std::string("unsupported")), (VisibilityDefaultAgent{"unsupported", true}));
    EXPECT_EQ(s.defaultAgent(std::string("")), (VisibilityDefaultAgent{"login", false}));
    EXPECT_EQ(s.defaultAgent(std::string("hidden")), (VisibilityDefaultAgent{"login", false}));
    // With nothing startable there is no replacement, so the result is the empty default.
    EXPECT_EQ(VisibilitySnapshot{}.defaultAgent(std::nullopt), VisibilityDefaultAgent{});
    // Visible agents come first in their own order, then the remaining ids sorted and without
    // repeats: "login" is already present, and the two "zeta" become one.
    EXPECT_EQ(s.agentFilterIDs({"zeta", "login", "alpha", "zeta"}),
              (std::vector<std::string>{"blocked", "login", "pinned", "unsupported", "alpha", "zeta"}));
}

TEST(VisibilityDerivationTest, UsageFollowsVisibleComputersAndAgents) {
    VisibilityInput input;
    input.machines = {machine("m")};
    input.agents = {agent("a", {"m"}), agent("hidden", {"m"}), agent("quiet", {"m"}), agent("b", {"m"})};
    input.overrides.agents = {{"hidden", VisibilityOverrideMode::hide}};
    // A usage override affects usage rows alone. Showing "gone" can't create a row, because no
    // such agent is in the input.
    input.overrides.usageAgents = {{"quiet", VisibilityOverrideMode::hide},
                                   {"gone", VisibilityOverrideMode::show}};
    // Six facts lead to two rows. The others fall away because the agent is hidden, its usage is
    // hidden, the computer is not in the input or the agent is unknown.
    input.usage = {{"m", "b", "OK", false, false},     {"m", "a", std::nullopt, true, true},
                   {"m", "hidden", "ok", true, true},  {"m", "quiet", "ok", false, true},
                   {"other", "a", "ok", false, false}, {"m", "gone", "ok", false, false}};
    const auto s = VisibilityDerivation::derive(input);
    // This must be an ASSERT, since the lines below index into the list and would read past its
    // end if it were shorter.
    ASSERT_EQ(s.usage.size(), 2u);
    EXPECT_EQ(s.usage[0].agentID, "a");
    EXPECT_EQ(s.usage[0].tier, VisibilityUsageRow::Tier::data);
    EXPECT_TRUE(s.usage[0].hasQuota);
    // "b" has a status but no data, so it still gets a row, at the lower tier.
    EXPECT_EQ(s.usageTier("m", "b"), VisibilityUsageRow::Tier::statusOnly);
    EXPECT_FALSE(s.usageTier("m", "quiet"));
    // Hiding an agent's usage leaves the agent itself visible.
    EXPECT_TRUE(s.isVisibleAgent("quiet"));
    EXPECT_EQ(s.usageAgentIDs(), (std::set<std::string>{"a", "b"}));
}

TEST(VisibilityDerivationTest, ModulesSettingsAndHomeComputers) {
    VisibilityInput input;
    // The callback answers whether a module has data, and here it says so for "trash" alone.
    // "usage" is therefore visible through its override.
    input.modules = VisibilityModuleCatalog::facts([](const std::string& id) { return id == "trash"; });
    input.overrides.modules = {{"home", VisibilityOverrideMode::hide},
                               {"usage", VisibilityOverrideMode::show}};
    auto busy = machine("busy");
    busy.hasRunningSession = true;
    input.machines = {machine("idle"), busy};
    const auto s = VisibilityDerivation::derive(input);
    EXPECT_EQ(s.allModules.size(), 28u);
    EXPECT_EQ(ids(s.modules()),
              (std::vector<std::string>{"sessions", "new_task", "settings", "account", "trash", "usage"}));
    // Visible and hidden modules together make up the catalog: 6 + 22 = 28.
    EXPECT_EQ(s.hiddenModules().size(), 22u);
    // No module "x" exists, yet it counts as visible when the second argument names the same id.
    // showsSetting treats "quota" the same way below.
    EXPECT_TRUE(s.isVisibleModule("x", std::string("x")));
    EXPECT_FALSE(s.isVisibleModule("x"));
    EXPECT_TRUE(s.showsSetting(std::nullopt));
    EXPECT_TRUE(s.showsSetting(std::string("usage_reporting.enabled")));
    EXPECT_FALSE(s.showsSetting(std::string("quota")));
    EXPECT_TRUE(s.showsSetting(std::string("quota"), std::string("quota")));
    // Both computers are visible. The running session decides which one is shown on the home
    // screen and which is collapsed.
    EXPECT_EQ(ids(s.homeMachines().shown), std::vector<std::string>{"busy"});
    EXPECT_EQ(ids(s.homeMachines().collapsed), std::vector<std::string>{"idle"});
}

TEST(VisibilityModuleCatalogTest, SurfacesFactsAndAgentOrder) {
    EXPECT_EQ(VisibilityModuleCatalog::all().size(), 28u);
    const auto phone = VisibilityModuleCatalog::entries("P");
    EXPECT_EQ(phone.size(), 27u);
    EXPECT_TRUE(
        std::none_of(phone.begin(), phone.end(), [](const auto& e) { return e.id == "terminal_mirror"; }));
    EXPECT_EQ(VisibilityModuleCatalog::entries("M").size(), 25u);
    // The surface code is matched exactly, so neither lower case nor a combined code selects
    // entries.
    for (const char* none : {"p", "", "P+M"})
        EXPECT_TRUE(VisibilityModuleCatalog::entries(none).empty()) << none;
    EXPECT_FALSE(VisibilityModuleCatalog::entry("studio"));
    EXPECT_EQ(VisibilityModuleCatalog::entry("watch")->label, "Apple Watch");
    EXPECT_EQ(VisibilityModuleCatalog::entry("received_files")->labelKey, "module.received_files");
    EXPECT_EQ(VisibilityModuleCatalog::entry("search")->kind, ModuleDefKind::entry);

    int calls = 0;
    // The callback returns true on each call, so it reports data everywhere while counting how
    // often it is asked.
    const auto facts = VisibilityModuleCatalog::facts([&](const std::string&) { return ++calls > 0; });
    // 23 of the 28 modules are asked. The other five are always visible, need no data to be shown
    // and keep hasData false.
    EXPECT_EQ(calls, 23);
    for (const auto& f : facts)
        EXPECT_EQ(f.hasData, !f.alwaysVisible) << f.moduleID;

    EXPECT_EQ(VisibilityAgentCatalogSeed::order("codex"), 10);
    EXPECT_EQ(VisibilityAgentCatalogSeed::order("qwen"), 115);
    // The lookup is exact: another case or a "custom:" prefix makes the id unknown, and unknown
    // ids get 1000, which sorts them after "codex" and "qwen".
    EXPECT_EQ(VisibilityAgentCatalogSeed::order("Codex"), 1000);
    EXPECT_EQ(VisibilityAgentCatalogSeed::order("custom:codex"), 1000);
    EXPECT_EQ(VisibilityAgentCatalogSeed::sortOrder().size(), 21u);
}
