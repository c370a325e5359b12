// The panel shell's agents pages over a central model: the settings' agents and agent sub-pages show
// the agents page and the detail page, their folds last while one page shows and start anew after
// another, and the pages follow the model's install center. The settings page's terminal options
// fold the same way.

#include "app/Agents/AgentInstallCenter.hpp"
#include "app/AppMain/ShellViews.hpp"
#include "app/System/TerminalShellIntegration.hpp"
#include "app/UI/Agents/AgentDetailView.hpp"
#include "app/UI/Agents/AgentPagesModel.hpp"
#include "app/UI/Agents/AgentsPageView.hpp"
#include "app/UI/Kit/MBToggleRow.hpp"
#include "app/UI/Panel/MenuBarSettingsPages.hpp"
#include "app/UI/Panel/ZentrovaPanelViewLiveModel.hpp"
#include "app/tests/ZentrovaModelTestPeer.hpp"
#include "app/tests/ZentrovaModelTestSupport.hpp"
#include "platform/ui/ViewInspector.hpp"

#include <gtest/gtest.h>

// g++ 12 misreads asio's coroutine frame allocator as a mismatched new/delete pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace shell_agent_pages_test {

using namespace zentrova;
using namespace zentrova::app;
using namespace zentrova::app::testsupport;
using zentrova::ui::ViewInspector;
using ShellPage = PanelPage::Case;

TEST(ShellAgentPagesTest, SubPagesShowTheAgentsPagesAndKeepTheirFoldsWhileShown) {
    ModelWorld w;
    ShellPanelPages pages(w.model, makeLivePanelModel(w.model), {}, {});
    auto show = [&](const PanelPage& page) { return pages.subPage(page, {}, {}); };
    {
        ViewInspector agents{show(PanelPage(ShellPage::agents))};
        ASSERT_TRUE(agents.find(AgentsListContent::identifier));
        const auto before = agents.get(AgentsListContent::addIdentifier).value();
        ASSERT_TRUE(agents.get(AgentsListContent::addIdentifier).tap());
        ViewInspector again{show(PanelPage(ShellPage::agents))};
        EXPECT_NE(again.get(AgentsListContent::addIdentifier).value(), before) << "kept while the page shows";
    }
    {
        ViewInspector detail{show(PanelPage::agentDetail("codex"))};
        ASSERT_TRUE(detail.find(AgentDetailContent::identifier));
        EXPECT_TRUE(detail.find(AgentDetailContent::headerIdentifier));
    }
    // Back on the agents page after another page: the fold follows the list again.
    ViewInspector fresh{ui::Node(AgentsPageView{makeLiveAgentPagesModel(w.model)})};
    const auto initial = fresh.get(AgentsListContent::addIdentifier).value();
    {
        ViewInspector agents{show(PanelPage(ShellPage::agents))};
        EXPECT_EQ(agents.get(AgentsListContent::addIdentifier).value(), initial);
        ASSERT_TRUE(agents.get(AgentsListContent::addIdentifier).tap());
    }
    // The same after the settings page, which is no sub-page.
    (void)pages.settings({}, {});
    ViewInspector agents{show(PanelPage(ShellPage::agents))};
    EXPECT_EQ(agents.get(AgentsListContent::addIdentifier).value(), initial);
}

TEST(ShellAgentPagesTest, ThePagesFollowTheInstallCenter) {
    ModelWorld w;
    auto live = makeLiveAgentPagesModel(w.model);
    EXPECT_EQ(live->installCenter(), w.model->installCenter()) << "one center for the pages and the phone";
    bool redrawn = false;
    w.model->observation().track([&] { (void)live->installCenter(); }, [&] { redrawn = true; });
    ASSERT_TRUE(w.model->installCenter()->onChange);
    w.model->installCenter()->onChange();
    EXPECT_TRUE(redrawn);
}

TEST(ShellAgentPagesTest, TheSettingsTerminalOptionsStayUnfoldedWhileTheSettingsPageShows) {
    ModelWorld w;
    ZentrovaModelTestPeer::shellIntegration(*w.model) = std::make_shared<TerminalShellIntegration>();
    ShellPanelPages pages(w.model, makeLivePanelModel(w.model), {}, {});
    const auto claudeSync = std::string(MBToggleRow::identifierPrefix) + "claude-sync";
    {
        ViewInspector settings{pages.settings({}, {})};
        EXPECT_FALSE(settings.find(claudeSync));
        ASSERT_TRUE(settings.get(MenuBarSettingsView::terminalOptionsIdentifier).tap());
    }
    // The host builds the page again after the tap: the options stay unfolded.
    EXPECT_TRUE(ViewInspector{pages.settings({}, {})}.find(claudeSync));
    // Back on the settings page after a sub-page, they are folded again.
    (void)pages.subPage(PanelPage(ShellPage::permissions), {}, {});
    EXPECT_FALSE(ViewInspector{pages.settings({}, {})}.find(claudeSync));
}

} // namespace shell_agent_pages_test
