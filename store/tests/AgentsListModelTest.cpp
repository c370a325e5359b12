/*
 * Checks how the states of one agent on several computers merge into one row state, and how the
 * list model sorts a snapshot's agents into the user's own and those offered for adding. Snapshots
 * are built by hand and computer facts come from small lambdas, so no database is involved.
 */
#include "store/Visibility/AgentsListModel.hpp"

#include "kit/Agents/AgentCatalog.hpp"
#include "store/Visibility/AgentRowStateMerge.hpp"
#include "store/Visibility/VisibilityDerivation.hpp"

#include <gtest/gtest.h>

using namespace zentrova::store;
using zentrova::db::VisibilityOverrideMode;
using Status = zentrova::kit::AgentReadinessStatus;

namespace {

// The display name equals the id, so a full item can be compared without a catalog lookup.
VisibilityAgent agentsAgent(const std::string& id, std::int64_t order, bool installed = false,
                            std::optional<VisibilityOverrideMode> mode = std::nullopt) {
    VisibilityAgent a;
    a.agentID = id;
    a.displayName = id;
    a.sortOrder = order;
    a.installedAny = installed;
    a.overrideMode = mode;
    return a;
}

std::vector<std::string> agentsIds(const std::vector<AgentListItem>& items) {
    std::vector<std::string> out;
    for (const auto& i : items)
        out.push_back(i.agentID);
    return out;
}

} // namespace

TEST(AgentRowStateMergeTest, StatesOverComputers) {
    // The expected results read the first flag as online and the second as installed, so this is
    // an agent that is ready on a computer out of reach.
    const AgentComputerFact offReady{"a", false, true, Status::ready};
    struct Case {
        std::vector<AgentComputerFact> facts;
        std::optional<AgentRowState> mine;
    };
    // Together the cases fix a ranking among online computers: ready beats needsLogin, which beats
    // needsUpdate. Offline results only when no computer with the agent is online; in the last
    // case the offline "a" is ready, yet the unknown state on the online "b" decides.
    const Case cases[] = {
        {{}, AgentRowState::notInstalled},
        {{{"a", true, false, Status::ready}}, AgentRowState::notInstalled},
        {{offReady, {"b", false, true, Status::ready}}, AgentRowState::offline},
        {{{"a", true, true, Status::needsUpdate}, {"b", true, true, Status::needsLogin}},
         AgentRowState::needsLogin},
        {{{"a", true, true, Status::checkFailed}, {"b", true, true, Status::checkFailed}},
         AgentRowState::needsAttention},
        {{{"a", true, true, Status::needsLogin}, {"b", true, true, Status::ready}}, AgentRowState::ready},
        {{offReady, {"b", true, true, Status::unknown}}, AgentRowState::needsAttention},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AgentRowStateMerge::merge(c.facts, true), c.mine);
    // With false as the second argument, an agent installed nowhere yields no state at all, where
    // true gives notInstalled.
    EXPECT_FALSE(AgentRowStateMerge::merge({}, false));
    EXPECT_FALSE(AgentRowStateMerge::merge({{"a", true, false, Status::ready}}, false));
    // Row states use camel case in their text form, unlike the readiness texts with underscores,
    // so the two parsers are not interchangeable.
    EXPECT_EQ(AgentRowStateText::parse("needsLogin"), AgentRowState::needsLogin);
    EXPECT_FALSE(AgentRowStateText::parse("needs_login"));
}

TEST(AgentsListModelTest, MineCandidatesAndGroups) {
    VisibilitySnapshot s;
    // "claude" appears twice, the second time with a lower order and not installed. The
    // expectations below want one row, from the installed entry, and one lookup.
    s.allAgents = {agentsAgent("claude", 20, true),
                   agentsAgent("pinned", 500, false, VisibilityOverrideMode::show),
                   agentsAgent("hidden", 10, true, VisibilityOverrideMode::hide),
                   agentsAgent("kimi", 99),
                   agentsAgent("agy", 100),
                   agentsAgent("zed", 1000),
                   agentsAgent("claude", 5, false)};
    std::vector<std::string> asked;
    const auto model = AgentsListModel::make(
        s,
        [&](const std::string& id) {
            asked.push_back(id);
            return id == "claude" ? std::vector<AgentComputerFact>{{"m", true, true, Status::ready}}
                                  : std::vector<AgentComputerFact>{};
        },
        {"hidden", "codex", "codex", "kimi", "claude-like"});
    // Computer facts are requested just for the user's own agents: the installed one and the one
    // pinned by override. "hidden" is installed too, but its override keeps it out.
    EXPECT_EQ(asked, (std::vector<std::string>{"claude", "pinned"}));
    ASSERT_EQ(model.mine.size(), 2u);
    EXPECT_EQ(model.mine[0], (AgentListItem{"claude", "claude", AgentRowState::ready}));
    EXPECT_EQ(model.mine[1].state, AgentRowState::notInstalled);
    // "kimi" with order 99 is offered first and "agy" with order 100 falls into the rest, so the
    // two sit on either side of the split.
    EXPECT_EQ(agentsIds(model.addPriority), std::vector<std::string>{"kimi"});
    const auto more = agentsIds(model.addMore);
    EXPECT_EQ(std::vector<std::string>(more.begin(), more.begin() + 2),
              (std::vector<std::string>{"agy", "zed"}));
    // The four are agy, zed, codex and claude-like. The repeated codex counts once, and hidden and
    // kimi add nothing because the snapshot already holds them.
    EXPECT_EQ(more.size(), 4u);
    EXPECT_EQ(std::count(more.begin(), more.end(), "codex"), 1);
    EXPECT_EQ(std::count(more.begin(), more.end(), "hidden"), 0);
    EXPECT_FALSE(model.isEmpty());
}

TEST(AgentsListModelTest, EmptySnapshotOffersTheCatalogByName) {
    const auto model =
        AgentsListModel::make({}, [](const std::string&) { return std::vector<AgentComputerFact>{}; },
                              {"codex", "codex", "claude"});
    // The model counts as empty although two agents are offered, so offers alone do not make it
    // non-empty.
    EXPECT_TRUE(model.isEmpty());
    EXPECT_TRUE(model.addPriority.empty());
    // Stops the test on a wrong size, because the check below indexes the first element.
    ASSERT_EQ(model.addMore.size(), 2u);
    const auto name = [](const std::string& id) { return zentrova::kit::AgentCatalog::displayName(id); };
    // The expected name is computed from the catalog, ignoring case, so the test holds whichever
    // of the two names sorts first.
    EXPECT_EQ(model.addMore[0].displayName,
              std::min(name("claude"), name("codex"), [](const auto& a, const auto& b) {
                  return VisibilityDerivation::lowercased(a) < VisibilityDerivation::lowercased(b);
              }));
}
