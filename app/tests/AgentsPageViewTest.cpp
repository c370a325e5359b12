// The agents page as trees: the empty state with the add section open, the section closed once the
// user has agents, the user's choice over both, the "更多" fold only with other candidates, rows with
// and without an open action, their labels and identifiers, and the page over a model's snapshots.

#include "app/UI/Agents/AgentsPageView.hpp"

#include "app/Localization/AppResources.hpp"
#include "app/tests/AgentPagesTestSupport.hpp"
#include "platform/ui/ViewInspector.hpp"

#include <gtest/gtest.h>

namespace agents_page_view_test {

using namespace zentrova;
using namespace zentrova::app;
using namespace zentrova::app::testsupport;
using zentrova::ui::ViewInspector;
using PageRow = AgentsPageListModel::Row;

// The identifier of an agent's row in the tree, put together the way the page does it, so tests
// can look rows up by agent id.
const std::string agentsRowID(const std::string& id) {
    return AgentsListContent::rowPrefix + id;
}

// Fills the model by position: own agents, candidates worth adding first, other candidates. It
// skips AgentsPageListModel::make, so a test can set up any combination without visibility rows.
AgentsPageListModel pageList(std::vector<PageRow> mine, std::vector<PageRow> priority,
                             std::vector<PageRow> more) {
    return {std::move(mine), std::move(priority), std::move(more)};
}

const PageRow codexNeedsLogin{"codex", "Codex", AgentsPageRowState::needsLogin};
// No state marks a candidate; the codex row above has one and therefore stands for an agent of the
// user.
const PageRow claudeCandidate{"claude", "Claude Code", std::nullopt};
const PageRow qwenCandidate{"qwen", "Qwen Code", std::nullopt};

// No fold choice is passed in, so the page starts from its default: with no agents of the user's
// the add section is open, while the fold inside it is closed.
TEST(AgentsPageViewTest, EmptyStateOpensTheAddSectionUntilTheUserClosesIt) {
    std::vector<std::string> opened;
    auto content = AgentsListContent::make(pageList({}, {claudeCandidate}, {qwenCandidate}),
                                           [&](const std::string& id) { opened.push_back(id); });
    {
        ViewInspector page{ui::Node(content)};
        EXPECT_TRUE(page.find(AgentsListContent::identifier));
        EXPECT_TRUE(page.find(AgentsListContent::emptyIdentifier));
        const auto texts = page.get(AgentsListContent::emptyIdentifier).label();
        EXPECT_NE(texts.find(AppResources::tr("还没有智能体")), std::string::npos) << texts;
        // The open or closed state of a fold is read from the value of its header; the presence of
        // the rows is checked separately, so the two cannot drift apart.
        EXPECT_EQ(page.get(AgentsListContent::addIdentifier).value(), AppResources::tr("已展开"));
        EXPECT_TRUE(page.find(agentsRowID("claude")));
        EXPECT_EQ(page.get(AgentsListContent::moreIdentifier).value(), AppResources::tr("已收起"));
        EXPECT_FALSE(page.find(agentsRowID("qwen"))) << "behind the second fold";
        const auto all = page.texts();
        // Without agents of the user's the heading of their section must be absent, not merely
        // followed by nothing.
        EXPECT_EQ(std::count(all.begin(), all.end(), AppResources::tr("我的智能体")), 0);
        ASSERT_TRUE(page.get(AgentsListContent::addIdentifier).tap());
    }
    // The tap happened in the inspected tree, yet content sees it, so both share the fold state.
    // The tap stores an explicit false, the opposite of what was shown, and from then on the
    // default no longer applies.
    EXPECT_EQ(content.addOpenOverride.get(), std::optional<bool>(false));
    // A second inspector is built because the result of the tap is checked on a newly made tree.
    ViewInspector closed{ui::Node(content)};
    EXPECT_EQ(closed.get(AgentsListContent::addIdentifier).value(), AppResources::tr("已收起"));
    EXPECT_FALSE(closed.find(agentsRowID("claude")));
    // The inner fold belongs to the add section and disappears with it.
    EXPECT_FALSE(closed.find(AgentsListContent::moreIdentifier));
}

TEST(AgentsPageViewTest, TheAddSectionFollowsTheListUnlessTheUserChose) {
    struct FoldCase {
        const char* name;
        bool hasMine;
        // Nothing means that the user has not chosen yet; true or false is a choice and beats the
        // default.
        std::optional<bool> startsOpen;
        bool open;
    };
    // The first two rows are the default, open exactly when the user has no agents. The last two
    // have the same lists with the opposite outcome, so they pass only if the choice is looked at
    // before the list.
    const FoldCase cases[] = {
        {"own agents close it", true, std::nullopt, false},
        {"no agents open it", false, std::nullopt, true},
        {"the user's closing wins", false, false, false},
        {"the user's opening wins", true, true, true},
    };
    for (const auto& c : cases) {
        auto list = pageList(c.hasMine ? std::vector<PageRow>{codexNeedsLogin} : std::vector<PageRow>{},
                             {claudeCandidate}, {});
        ViewInspector page{ui::Node(AgentsListContent::make(list, {}, c.startsOpen))};
        // The empty state depends on the user's agents alone and stays when the add section is
        // closed by hand.
        EXPECT_EQ(page.find(AgentsListContent::emptyIdentifier).has_value(), !c.hasMine) << c.name;
        EXPECT_EQ(page.get(AgentsListContent::addIdentifier).value(),
                  AppResources::tr(c.open ? "已展开" : "已收起"))
            << c.name;
        EXPECT_EQ(page.find(agentsRowID("claude")).has_value(), c.open) << c.name;
    }
}

TEST(AgentsPageViewTest, TheMoreFoldOnlyWithOtherCandidates) {
    {
        // Open, but nothing to add: the add row stands alone, and no "更多" whatever its flag says.
        ViewInspector page{ui::Node(AgentsListContent::make(pageList({}, {}, {}), {}, true, true))};
        EXPECT_FALSE(page.find(AgentsListContent::moreIdentifier));
        // rfind with position 0 is a prefix test, so this finds the row of any agent and not just
        // a particular id.
        EXPECT_TRUE(page.findAll([](const auto& e) {
                            auto id = e.identifier();
                            return id && id->rfind(AgentsListContent::rowPrefix, 0) == 0;
                        })
                        .empty());
    }
    // The third argument opens the add section explicitly: codex is the user's own, so by default
    // it would be closed and the inner fold could not be tapped.
    auto content = AgentsListContent::make(pageList({codexNeedsLogin}, {}, {qwenCandidate}), {}, true);
    ViewInspector folded{ui::Node(content)};
    ASSERT_TRUE(folded.get(AgentsListContent::moreIdentifier).tap());
    // Unlike the outer fold, this one is a plain flag without an unset state: it starts closed
    // here and the tap turns it to true.
    EXPECT_TRUE(content.moreOpen.get());
    ViewInspector unfolded{ui::Node(content)};
    EXPECT_EQ(unfolded.get(AgentsListContent::moreIdentifier).value(), AppResources::tr("已展开"));
    EXPECT_TRUE(unfolded.find(agentsRowID("qwen")));
}

TEST(AgentsPageViewTest, RowsLabelsAndTheOpenAction) {
    const auto list = pageList({codexNeedsLogin, {"claude", "Claude Code", AgentsPageRowState::ready}}, {},
                               {{"grok", "Grok", std::nullopt}});
    {
        // Without an open action rows are not buttons and carry no chevron.
        ViewInspector page{ui::Node(AgentsListContent::make(list, {}, true, true))};
        const auto row = page.get(agentsRowID("codex"));
        EXPECT_TRUE(row.findAll(ui::NodeKind::button).empty());
        EXPECT_EQ(row.dump().find("chevron.right"), std::string::npos);
        // The state's word is translated first and then put into the translated pattern, so both
        // parts of the label follow the language.
        EXPECT_EQ(row.label(), AppResources::tr("%@，%@", {"Codex", AppResources::tr("需要登录")}));
        EXPECT_EQ(page.get(agentsRowID("grok")).label(), "Grok") << "a candidate is its name alone";
        // The dump is searched for the dot's symbol name, as the label alone would not reveal a
        // dot drawn without text.
        EXPECT_EQ(page.get(agentsRowID("grok")).dump().find("circle"), std::string::npos)
            << "no status word on a candidate";
    }
    std::vector<std::string> opened;
    ViewInspector page{ui::Node(AgentsListContent::make(
        list, [&](const std::string& id) { opened.push_back(id); }, true, true))};
    EXPECT_NE(page.get(agentsRowID("codex")).dump().find("chevron.right"), std::string::npos);
    // Tapped in another order than the list shows them (codex, claude, grok). The recorded ids
    // follow the taps, which proves that each row reports its own id, candidates included.
    for (const char* id : {"claude", "codex", "grok"})
        ASSERT_TRUE(page.get(agentsRowID(id)).tap()) << id;
    EXPECT_EQ(opened, (std::vector<std::string>{"claude", "codex", "grok"}));
    EXPECT_EQ(page.get(agentsRowID("claude")).label(),
              AppResources::tr("%@，%@", {"Claude Code", AppResources::tr("可用")}));
}

// Runs the whole path from a model's visibility rows and tool states through the list model to the
// tree, where the tests above start from a finished list.
TEST(AgentsPageViewTest, ThePageShowsTheModelsSnapshots) {
    auto model = std::make_shared<FakeAgentPagesModel>();
    // The installed fact makes codex the user's. Claude has no fact and order 20, so it is a
    // candidate of the first fold, visible as soon as the add section is open.
    model->snapshot.allAgents = {visibilityRow("codex", 10, installedFact, std::nullopt, "Codex"),
                                 visibilityRow("claude", 20, 0, std::nullopt, "Claude Code")};
    model->tools.codex = InstallationState::loginMissing();
    std::vector<std::string> opened;
    AgentsPageView view{model, [&](const std::string& id) { opened.push_back(id); }};
    {
        ViewInspector page{ui::Node(view)};
        EXPECT_EQ(page.get(agentsRowID("codex")).label(),
                  AppResources::tr("%@，%@", {"Codex", AppResources::tr("需要登录")}));
        // Closed by default because codex is in the list; the tap below turns this into a choice
        // to keep it open.
        EXPECT_EQ(page.get(AgentsListContent::addIdentifier).value(), AppResources::tr("已收起"));
        ASSERT_TRUE(page.get(AgentsListContent::addIdentifier).tap());
    }
    // A redraw over a new snapshot keeps the user's fold.
    model->tools.codex = InstallationState::available("1");
    // Built from the same view object, which holds both the model and the fold. The new label
    // shows that the tool state is read again for each tree and not kept from the first one.
    ViewInspector page{ui::Node(view)};
    EXPECT_EQ(page.get(agentsRowID("codex")).label(),
              AppResources::tr("%@，%@", {"Codex", AppResources::tr("可用")}));
    EXPECT_TRUE(page.find(agentsRowID("claude"))) << "a candidate worth adding, in the open section";
    ASSERT_TRUE(page.get(agentsRowID("claude")).tap());
    EXPECT_EQ(opened, std::vector<std::string>{"claude"});
}

} // namespace agents_page_view_test
