// The agents list and detail models over visibility rows and dependency states: which agents are the
// user's, which are candidates and in which fold, their order and states, and what the detail page
// offers for tools, catalog-only and user-defined agents (never a terminal for an unchecked command).

#include "app/UI/Agents/AgentsPageListModel.hpp"

#include "app/Localization/AppResources.hpp"
#include "app/UI/Agents/AgentDetailModel.hpp"
#include "app/tests/AgentPagesTestSupport.hpp"
#include "kit/Agents/AgentCatalog.hpp"
#include "platform/ui/ViewInspector.hpp"

#include <gtest/gtest.h>

namespace agents_list_model_test {

using namespace zentrova;
using namespace zentrova::app;
using namespace zentrova::app::testsupport;
using db::VisibilityOverrideMode;
using ListState = AgentsPageRowState;
using ToolKind = InstallationState::Kind;

/// A list as "id" for candidates and "id:state" for the user's agents.
std::vector<std::string> listedRows(const std::vector<AgentsPageListModel::Row>& rows) {
    // Indexed by the numeric value of the state, so the words must stay in the order of the
    // enumerators. A state inserted in the middle would shift the names after it, and one added at
    // the end without a word here would read past the array.
    static const char* names[] = {"ready", "needsLogin", "needsAttention", "notInstalled", "checking"};
    std::vector<std::string> out;
    for (const auto& row : rows)
        out.push_back(row.state ? row.agentID + ":" + names[static_cast<int>(*row.state)] : row.agentID);
    return out;
}

using Rows = std::vector<std::string>;

// One input and the three lists it must produce. The lists are compared as vectors, so the order
// of the rows is part of each expectation, and an agent turning up in two lists fails as well.
struct ListCase {
    const char* name;
    std::vector<store::VisibilityAgent> agents;
    // Passed to make in place of the built-in catalog, which keeps the expected rows independent
    // of the real entries.
    std::vector<std::string> catalog;
    Rows mine, priority, more;
};

TEST(AgentsPageListModelTest, GroupsOrdersAndStates) {
    // One set of tool states serves every case. Kimi is deliberately left out of it, so the kimi
    // rows show what happens to a tool without an entry: with an installed fact it is listed as
    // notInstalled.
    DependencySnapshot tools;
    tools.codex = InstallationState::checking();
    tools.claude = InstallationState::loginMissing();
    tools.dsh = InstallationState::upgradeRequired("0.1");
    tools.opencode = InstallationState::available("1.0");
    tools.hermes = InstallationState::missing();
    // An override decides first: hide drops the agent from all three lists and show makes it the
    // user's without any fact. Otherwise one fact is enough for mine, and an agent with none is a
    // candidate, split by its order: 99 goes to priority, 100 to more. In the catalog-only case
    // late (5000) still precedes alpha and zeta, which have no order and sort between themselves;
    // the second zeta is dropped, and dsh is not repeated because it is already in mine.
    const ListCase cases[] = {
        {"nothing at all", {}, {}, {}, {}, {}},
        {"hidden with every fact",
         {visibilityRow("claude", 20, 15, VisibilityOverrideMode::hide)},
         {"claude"},
         {},
         {},
         {}},
        {"shown without facts",
         {visibilityRow("hermes", 50, 0, VisibilityOverrideMode::show)},
         {},
         {"hermes:notInstalled"},
         {},
         {}},
        {"a candidate, and the same one hidden",
         {visibilityRow("kimi", 40), visibilityRow("hermes", 50, 0, VisibilityOverrideMode::hide)},
         {},
         {},
         {"kimi"},
         {}},
        {"states of tools, a tool the snapshot lacks and an id that is no tool",
         {visibilityRow("codex", 10, installedFact), visibilityRow("claude", 20, usedFact),
          visibilityRow("dsh", 30, configuredFact), visibilityRow("opencode", 113, conversationFact),
          visibilityRow("kimi", 40, installedFact), visibilityRow("gemini", 108, installedFact)},
         {},
         {"codex:checking", "claude:needsLogin", "dsh:needsAttention", "kimi:notInstalled",
          "gemini:notInstalled", "opencode:ready"},
         {},
         {}},
        {"catalog-only entries after every ordered candidate",
         {visibilityRow("late", 5000), visibilityRow("dsh", 30, installedFact)},
         {"zeta", "alpha", "dsh", "zeta"},
         {"dsh:needsAttention"},
         {},
         {"late", "alpha", "zeta"}},
        {"order 99 is worth adding first, 100 is not",
         {visibilityRow("b", 100), visibilityRow("a", 99)},
         {},
         {},
         {"a"},
         {"b"}},
        {"names differing in case only go by id",
         {visibilityRow("b2", 7, usedFact, std::nullopt, "Beta"),
          visibilityRow("b1", 7, usedFact, std::nullopt, "beta"),
          visibilityRow("a9", 7, usedFact, std::nullopt, "Alpha")},
         {},
         {"a9:notInstalled", "b1:notInstalled", "b2:notInstalled"},
         {},
         {}},
        {"an id listed twice counts once, by its first row",
         {visibilityRow("codex", 10, installedFact), visibilityRow("codex", 500), visibilityRow("kimi", 40),
          visibilityRow("kimi", 40, installedFact)},
         {"codex", "kimi"},
         {"codex:checking"},
         {"kimi"},
         {}},
    };
    for (const auto& c : cases) {
        store::VisibilitySnapshot snapshot;
        snapshot.allAgents = c.agents;
        // Each case gets a new snapshot, while tools is only read, so no case can influence the
        // next one.
        const auto list = AgentsPageListModel::make(snapshot, tools, c.catalog);
        EXPECT_EQ(listedRows(list.mine), c.mine) << c.name;
        EXPECT_EQ(listedRows(list.addPriority), c.priority) << c.name;
        EXPECT_EQ(listedRows(list.addMore), c.more) << c.name;
    }
}

// Leaves out the third argument, so the built-in catalog supplies the candidates; the empty
// snapshot adds no rows of its own.
TEST(AgentsPageListModelTest, CatalogCandidatesAreNamedByTheCatalog) {
    const auto list = AgentsPageListModel::make(store::VisibilitySnapshot{}, DependencySnapshot{});
    EXPECT_TRUE(list.mine.empty());
    EXPECT_TRUE(list.addPriority.empty()) << "no sort order without a snapshot row";
    // The sizes must match exactly: a catalog entry that was dropped or merged with another would
    // show here before the names are compared.
    ASSERT_EQ(list.addMore.size(), kit::AgentCatalog::entries().size());
    for (const auto& row : list.addMore) {
        EXPECT_EQ(row.displayName, kit::AgentCatalog::displayName(row.agentID));
        // A candidate carries no state, not even notInstalled; this is how listedRows tells the
        // two kinds of row apart.
        EXPECT_FALSE(row.state);
    }
}

// Covers the word and colour of a state and the small view that draws both. Two pairs share a
// tint, needsLogin with needsAttention and notInstalled with checking, so there only the word
// tells the states apart.
TEST(AgentsPageListModelTest, StatusWordsAndDots) {
    struct WordCase {
        ListState state;
        const char* word;
        // Expected tints for the two palettes, MenuBarPalette{false} and MenuBarPalette{true}.
        // Only red, green and blue enter the comparison below.
        ui::RGBA light, dark;
    };
    const WordCase cases[] = {
        {ListState::ready, "可用", {0.18, 0.49, 0.31, 1}, {0.36, 0.77, 0.54, 1}},
        {ListState::needsLogin, "需要登录", {0.647, 0.392, 0.063, 1}, {0.88, 0.63, 0.29, 1}},
        {ListState::needsAttention, "需要处理", {0.647, 0.392, 0.063, 1}, {0.88, 0.63, 0.29, 1}},
        {ListState::notInstalled, "未安装", {0.6, 0.6, 0.63, 1}, {0.5, 0.5, 0.54, 1}},
        {ListState::checking, "检查中", {0.6, 0.6, 0.63, 1}, {0.5, 0.5, 0.54, 1}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(AgentsPageRowStates::title(c.state), AppResources::tr(c.word));
        EXPECT_EQ(AgentStatusWord::tint(c.state, MenuBarPalette{false}),
                  ui::Color::rgb(c.light.red, c.light.green, c.light.blue))
            << c.word;
        EXPECT_EQ(AgentStatusWord::tint(c.state, MenuBarPalette{true}),
                  ui::Color::rgb(c.dark.red, c.dark.green, c.dark.blue))
            << c.word;
        // With no title given, the view falls back to the word of the state, and that must be its
        // only text.
        ui::ViewInspector word(ui::Node(AgentStatusWord{c.state, MenuBarPalette{}, std::nullopt}));
        EXPECT_EQ(word.texts(), std::vector<std::string>{AppResources::tr(c.word)});
        // At least one element has to be hidden from accessibility, otherwise the status would be
        // read out twice, once from the row's label and once from here.
        EXPECT_FALSE(
            word.findAll([](const auto& e) { return e.node().modifiers().accessibility.hidden; }).empty())
            << "the rows carry the word in their own label";
    }
    // A given title replaces the state's word instead of being added to it.
    ui::ViewInspector titled(
        ui::Node(AgentStatusWord{ListState::needsLogin, MenuBarPalette{}, "还没有安装"}));
    EXPECT_EQ(titled.texts(), std::vector<std::string>{"还没有安装"});
}

// One agent and one tool state with everything the detail page derives from them. An empty
// optional means that the page has nothing to offer there.
struct DetailCase {
    const char* name;
    std::string id;
    // Written to all six named tools at once, so a row is free to pick any of them by id. Ids
    // outside those fields are not touched by it.
    ToolKind kind;
    AgentsPageRowState state;
    // The one action the page puts forward. It is separate from the commands below: claude is
    // ready and has a login command, yet has no primary action.
    std::optional<AgentDetailModel::Primary> primary;
    std::optional<std::string> login, install;
    bool verified;
    std::optional<std::string> guide;
};

TEST(AgentDetailModelTest, StateActionCommandsAndGuide) {
    using P = AgentDetailModel::Primary;
    // The action needs a fitting state and a usable command. With loginMissing, codex gets login
    // because it has "codex login", while dsh has no login command and gets nothing. For
    // upgradeRequired or notInstalled the install command must also be verified: codex and kimi
    // qualify, but auggie keeps its command as text with verified false and no action. Kimi is
    // given checking and still ends as notInstalled, because the value only reaches the named
    // fields.
    const DetailCase cases[] = {
        {"logged out without a login command", "dsh", ToolKind::loginMissing, ListState::needsLogin,
         std::nullopt, std::nullopt, "npm install -g @deepseek-ai/dsh", true, std::nullopt},
        {"logged out with one", "codex", ToolKind::loginMissing, ListState::needsLogin, P::login,
         "codex login", "curl -fsSL https://chatgpt.com/codex/install.sh | sh", true,
         "https://github.com/openai/codex"},
        {"too old with a verified setup", "codex", ToolKind::upgradeRequired, ListState::needsAttention,
         P::install, "codex login", "curl -fsSL https://chatgpt.com/codex/install.sh | sh", true,
         "https://github.com/openai/codex"},
        {"a tool outside the named fields, missing from the map", "kimi", ToolKind::checking,
         ListState::notInstalled, P::install, "kimi login",
         "curl -fsSL https://code.kimi.com/install.sh | bash", true,
         "https://www.kimi.com/code/docs/getting-started"},
        {"an unchecked catalog command is never a terminal", "auggie", ToolKind::checking,
         ListState::notInstalled, std::nullopt, "auggie login", "npm install -g @augmentcode/auggie", false,
         "https://docs.augmentcode.com/cli/overview"},
        {"checking offers nothing", "opencode", ToolKind::checking, ListState::checking, std::nullopt,
         std::nullopt, "curl -fsSL https://opencode.ai/install | bash", true, std::nullopt},
        {"ready offers nothing", "claude", ToolKind::available, ListState::ready, std::nullopt, "claude",
         "curl -fsSL https://claude.ai/install.sh | bash", true,
         "https://docs.anthropic.com/en/docs/claude-code/setup"},
        {"catalog-only, whatever the snapshot says", "gemini", ToolKind::available, ListState::notInstalled,
         std::nullopt, std::nullopt, std::nullopt, true, "https://github.com/google-gemini/gemini-cli"},
        {"user-defined", "custom:mine", ToolKind::available, ListState::notInstalled, std::nullopt,
         std::nullopt, std::nullopt, kit::AgentCatalog::custom("custom:mine").installVerified, std::nullopt},
    };
    for (const auto& c : cases) {
        DependencySnapshot tools;
        // The version is filled in for every kind, also for those where it has no meaning; the
        // expected results do not depend on it.
        const InstallationState state{c.kind, "1.0"};
        tools.codex = tools.claude = tools.dsh = tools.opencode = tools.hermes = tools.openclaw = state;
        // The empty visibility snapshot means names and commands can come only from the catalog,
        // and it is also why mine is false for every row.
        const auto detail = AgentDetailModel::make(c.id, store::VisibilitySnapshot{}, tools);
        EXPECT_EQ(detail.agentID, c.id) << c.name;
        EXPECT_EQ(detail.displayName, kit::AgentCatalog::displayName(c.id)) << c.name;
        EXPECT_EQ(detail.state, c.state) << c.name;
        EXPECT_EQ(detail.primary, c.primary) << c.name;
        EXPECT_EQ(detail.loginCommand, c.login) << c.name;
        EXPECT_EQ(detail.installCommand, c.install) << c.name;
        EXPECT_EQ(detail.installCommandVerified, c.verified) << c.name;
        EXPECT_EQ(detail.guideURL, c.guide) << c.name;
        EXPECT_FALSE(detail.mine) << c.name << ": no visibility row";
    }
}

// The detail page has to agree with the list about whose agent it is: the override comes before
// the facts, and the first row with the id counts.
TEST(AgentDetailModelTest, MineFollowsTheFirstRowAndItsOverride) {
    struct MineCase {
        std::vector<store::VisibilityAgent> rows;
        bool mine;
    };
    // The last two cases are the subtle ones. "Codex" does not match "codex", since ids are
    // compared with case. Of two codex rows the first, without facts, decides, so the installed
    // fact on the second changes nothing.
    const MineCase cases[] = {
        {{visibilityRow("codex", 10, installedFact, VisibilityOverrideMode::hide)}, false},
        {{visibilityRow("codex", 10, 0, VisibilityOverrideMode::show)}, true},
        {{visibilityRow("codex", 10, usedFact)}, true},
        {{visibilityRow("codex", 10)}, false},
        {{visibilityRow("Codex", 10, installedFact)}, false},
        {{visibilityRow("codex", 10), visibilityRow("codex", 10, installedFact)}, false},
    };
    for (const auto& c : cases) {
        store::VisibilitySnapshot snapshot;
        snapshot.allAgents = c.rows;
        // The cases have no names, so a failure prints the number of rows and the first id. This
        // calls front(), so a case must hold at least one row.
        EXPECT_EQ(AgentDetailModel::make("codex", snapshot, DependencySnapshot{}).mine, c.mine)
            << c.rows.size() << " " << c.rows.front().agentID;
    }
}

} // namespace agents_list_model_test
