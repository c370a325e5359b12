// The central model's members for the settings pages and the status screen: the background
// service's status text and the way back from every panel page.

#include "app/Localization/AppResources.hpp"
#include "app/tests/ZentrovaModelTestPeer.hpp"
#include "app/tests/ZentrovaModelTestSupport.hpp"

#include <gtest/gtest.h>

namespace model_settings_test {

using namespace zentrova;
using namespace zentrova::app;
using namespace zentrova::app::testsupport;
using Page = PanelPage::Case;

// Checks two mappings of the model: from credentials and daemon state to a status text, and from a
// panel page to its parent. Values are set through the test peer on the main queue, so no daemon
// has to run, and texts are compared after translation, which keeps the checks independent of the
// display language.
TEST(ZentrovaModelSettingsTest, TheServiceStatusReadsNotPairedWithoutCredentialsElseByTheDaemonState) {
    ModelWorld w;
    const std::pair<DaemonState, const char*> cases[] = {
        {DaemonState::running(7), "正常"},
        {DaemonState::external(8), "外部 daemon · 正常"},
        {DaemonState::restarting(1), "恢复中"},
        {DaemonState::failed("x"), "异常"},
        {DaemonState::stopped(), "已停止"},
        {DaemonState::starting(), "启动中"},
        {DaemonState::disconnected(), "电脑正在重连服务器…"},
        {DaemonState::stopping(), "停止中"},
    };
    for (const auto& [state, text] : cases) {
        w.onMain([&] {
            // The daemon state stays set while the credentials flip from absent to present, so the
            // first check proves that missing credentials outrank even a running daemon.
            ZentrovaModelTestPeer::daemonState(*w.model).set(state);
            ZentrovaModelTestPeer::credentialsExist(*w.model).set(false);
            EXPECT_EQ(w.model->daemonStatusText(), AppResources::tr("待绑定"));
            ZentrovaModelTestPeer::credentialsExist(*w.model).set(true);
            EXPECT_EQ(w.model->daemonStatusText(), AppResources::tr(text)) << text;
        });
    }
}

// Tests the static parent rule over a table first, then the model's own step back, which has to
// apply that rule to the current page.
TEST(ZentrovaModelSettingsTest, BackLeadsToTheParentPage) {
    // The default page is its own parent, so going back there stays put. Agent details lead to the
    // agents list, whichever agent they show.
    const std::pair<PanelPage, PanelPage> cases[] = {
        {PanelPage(Page::boundPhone), PanelPage(Page::settings)},
        {PanelPage(Page::fileAccess), PanelPage(Page::settings)},
        {PanelPage(Page::permissions), PanelPage(Page::settings)},
        {PanelPage(Page::mirrorExclusions), PanelPage(Page::settings)},
        {PanelPage(Page::environment), PanelPage(Page::settings)},
        {PanelPage(Page::agents), PanelPage(Page::settings)},
        {PanelPage(Page::advanced), PanelPage(Page::settings)},
        {PanelPage(Page::devices), PanelPage(Page::settings)},
        {PanelPage(Page::settings), PanelPage()},
        {PanelPage(Page::sendFiles), PanelPage()},
        {PanelPage(), PanelPage()},
        {PanelPage::agentDetail("codex"), PanelPage(Page::agents)},
        {PanelPage::agentDetail("claude"), PanelPage(Page::agents)},
    };
    for (const auto& [page, parent] : cases)
        EXPECT_EQ(ZentrovaModel::parentPage(page), parent) << static_cast<int>(page.page());

    ModelWorld w;
    w.onMain([&] {
        ZentrovaModelTestPeer::panelPage(*w.model).set(PanelPage::agentDetail("codex"));
        w.model->showParentPage();
        EXPECT_EQ(w.model->panelPage().peek(), PanelPage(Page::agents));
        // Two more steps, from agents to settings and from settings to the default page.
        w.model->showParentPage();
        w.model->showParentPage();
        EXPECT_EQ(w.model->panelPage().peek(), PanelPage());
    });
}

} // namespace model_settings_test
