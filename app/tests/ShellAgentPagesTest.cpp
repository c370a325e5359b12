// The panel shell's sub-pages over a central model: the settings' agents and agent sub-pages show
// the agents page and the detail page, their folds last while one page shows and start anew after
// another, and the pages follow the model's install center. The settings page's terminal options
// fold the same way. Hosted as the panel hosts them (built anew at each evaluation) and clicked: the
// devices page's sign-out asks first and signs out the row it asked about, and the environment
// check's groups unfold.

#include "app/Agents/AgentInstallCenter.hpp"
#include "app/AppMain/ShellViews.hpp"
#include "app/Localization/AppResources.hpp"
#include "app/System/TerminalShellIntegration.hpp"
#include "app/UI/Agents/AgentDetailView.hpp"
#include "app/UI/Agents/AgentPagesModel.hpp"
#include "app/UI/Agents/AgentsPageView.hpp"
#include "app/UI/Health/EnvironmentCheckView.hpp"
#include "app/UI/Kit/MBToggleRow.hpp"
#include "app/UI/Login/DevicesPage.hpp"
#include "app/UI/Panel/MenuBarSettingsPages.hpp"
#include "app/UI/Panel/ZentrovaPanelViewLiveModel.hpp"
#include "app/tests/HealthViewsTestSupport.hpp"
#include "app/tests/ZentrovaModelTestPeer.hpp"
#include "app/tests/ZentrovaModelTestSupport.hpp"
#include "kit/Auth/AccountCapabilities.hpp"
#include "kit/Auth/AccountDevice.hpp"
#include "kit/Auth/AccountProfile.hpp"
#include "platform/runtime/OneShotEvent.hpp"
#include "platform/ui/ViewInspector.hpp"
#include "platform/ui/Views.hpp"
#include "platform/ui/qt/HostedView.hpp"
#include "platform/ui/qt/tests/OffscreenDesktop.hpp"
#include "testing/FakeDesktopOpener.hpp"
#include "testing/UnscriptedAccountAPI.hpp"

#include <gtest/gtest.h>

#include <algorithm>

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

// An agent's page is titled with its name, and its install card's copy and guide say what they did:
// "已复制" after the copy until its time is up, and the error line when nothing opens the guide.
TEST(ShellAgentPagesTest, TheInstallCardsCopyAndGuideSayWhatTheyDid) {
    ui::qt::OffscreenDesktop::use();
    auto desktop = std::make_shared<zentrova::testing::FakeDesktopOpener>();
    desktop->answer = false; // no xdg-open
    ModelWorld w(nullptr, *platform::Url::parse("http://127.0.0.1:1"),
                 [desktop](ZentrovaModelParts& parts) { parts.desktopOpener = desktop; });
    ZentrovaModelTestPeer::dependencies(*w.model).set(healthviews::nothingInstalled());
    ShellPanelPages pages(w.model, makeLivePanelModel(w.model), {}, {});
    auto show = [&] { return ViewInspector{pages.subPage(PanelPage::agentDetail("codex"), {}, {})}; };
    auto copyButton = [&] {
        const auto page = show();
        const auto button = page.get(AgentDetailContent::copyIdentifier);
        return std::pair{button.label(), button.texts()};
    };
    auto press = [&](const char* id) {
        const auto page = show();
        return page.get(id).tap();
    };
    const auto title = show().texts();
    EXPECT_NE(std::ranges::find(title, "Codex"), title.end());
    EXPECT_EQ(std::ranges::find(title, "codex"), title.end()) << "the name, not the id";
    ASSERT_TRUE(press(AgentDetailContent::commandsIdentifier));
    EXPECT_EQ(copyButton(), (std::pair{AppResources::tr("复制"), std::vector<std::string>{}}));

    ASSERT_TRUE(press(AgentDetailContent::copyIdentifier));
    ModelWorld::queue().drain();
    EXPECT_EQ(copyButton(),
              (std::pair{AppResources::tr("已复制"), std::vector<std::string>{AppResources::tr("已复制")}}));
    w.sleeper->advance(std::chrono::seconds(2));
    ModelWorld::queue().drain();
    EXPECT_EQ(copyButton().first, AppResources::tr("复制"));

    EXPECT_EQ(w.model->errorMessage().peek(), std::nullopt);
    ASSERT_TRUE(press(AgentDetailContent::guideIdentifier));
    ModelWorld::queue().drain();
    EXPECT_EQ(desktop->openedURLs, std::vector<std::string>{"https://github.com/openai/codex"});
    EXPECT_EQ(w.model->errorMessage().peek(), AppResources::tr("没能打开网页（找不到 xdg-open）。网页在：%@",
                                                               {"https://github.com/openai/codex"}));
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

/// The account service of the devices page: this computer and a phone, and the sign-outs asked for.
class DevicesAccount final : public zentrova::testing::UnscriptedAccountAPI {
public:
    std::vector<std::string> revoked;
    platform::Async<kit::AccountCapabilities> capabilities() override {
        kit::AccountCapabilities c;
        c.login = true;
        co_return c;
    }
    platform::Async<kit::AccountProfile> me(std::string) override {
        kit::AccountProfile p;
        p.deviceId = "m1";
        co_return p;
    }
    platform::Async<std::vector<kit::AccountDevice>> devices(std::string) override {
        kit::AccountDevice mine;
        mine.id = "m1";
        mine.name = "Desk";
        mine.kind = "mac_app";
        kit::AccountDevice phone;
        phone.id = "p1";
        phone.name = "Phone";
        phone.kind = "phone";
        std::vector<kit::AccountDevice> list{phone, mine};
        for (const auto& id : revoked)
            std::erase_if(list, [&](const kit::AccountDevice& d) { return d.id == id; });
        co_return list;
    }
    /// The service's answer to a sign-out, which comes after the click that asked for it.
    platform::OneShotEvent answers;
    platform::Async<void> revokeDevice(std::string, std::string id) override {
        co_await answers.wait();
        revoked.push_back(id);
    }
};

/// A sub-page hosted the way the panel hosts it: the shell's page built anew at each evaluation, at
/// its own height or, where that does not fit, scrolling.
std::unique_ptr<ui::qt::HostedView> hostSubPage(ShellPanelPages& pages, PanelPage page) {
    ui::qt::OffscreenDesktop::use();
    ui::Environment env;
    env.reduceMotion = true;
    auto view = std::make_unique<ui::qt::HostedView>(
        [&pages, page](const ui::Environment&) {
            ui::Node shown = pages.subPage(page, {}, {});
            ui::Node copy = shown;
            return ui::ViewThatFits(
                ui::Axis::vertical,
                {std::move(shown), ui::ScrollView(std::move(copy), ui::Axis::vertical, false)});
        },
        env);
    view->resize({360, 620});
    ui::qt::DesktopApplication::processEvents();
    return view;
}

TEST(ShellPanelSubPagesTest, TheDevicesPageAsksBeforeSigningARowOutAndSignsOutThatRow) {
    ModelWorld w;
    auto account = std::make_shared<DevicesAccount>();
    ZentrovaModelTestPeer::devicesModel(*w.model) =
        std::make_shared<DevicesModel>(account, [] { return std::optional<std::string>("tok"); });
    w.model->devicesModel()->capabilityOn.set(true);
    // The host evaluates the page again when the shell asks it to, and only then.
    std::unique_ptr<ui::qt::HostedView> view;
    ShellPanelPages pages(w.model, makeLivePanelModel(w.model), {}, [&] {
        if (view)
            view->setNeedsUpdate();
    });
    view = hostSubPage(pages, PanelPage(ShellPage::devices));
    ModelWorld::queue().drain(); // the load the page starts as it appears
    ui::qt::DesktopApplication::processEvents();
    ASSERT_TRUE(view->frameOf(std::string(DevicesPage::rowIdentifierPrefix) + "p1"))
        << "the loaded list shows";
    const std::string revokePhone = std::string(DevicesPage::revokeIdentifierPrefix) + "p1";
    const std::vector<std::string> question{AppResources::tr("退出“%@”？", {"Phone"})};
    const std::string signOut = AppResources::trIn(AppResources::accountTable, "退出");

    ASSERT_TRUE(view->click(revokePhone));
    EXPECT_EQ(view->presentedAlertTitles(), question) << "the sign-out asks first";
    ASSERT_TRUE(view->answerAlert(AppResources::tr("取消")));
    ModelWorld::queue().drain();
    EXPECT_TRUE(view->presentedAlertTitles().empty());
    EXPECT_TRUE(account->revoked.empty()) << "cancelled: nothing signed out";

    ASSERT_TRUE(view->click(revokePhone));
    EXPECT_EQ(view->presentedAlertTitles(), question) << "asked again after a cancel";
    ASSERT_TRUE(view->answerAlert(signOut));
    ModelWorld::queue().drain();
    ui::qt::DesktopApplication::processEvents();
    EXPECT_TRUE(view->frameOf(std::string(DevicesPage::rowIdentifierPrefix) + "p1")) << "shown while it runs";
    account->answers.set(); // the sign-out ends outside any click
    ModelWorld::queue().drain();
    ui::qt::DesktopApplication::processEvents();
    EXPECT_EQ(account->revoked, std::vector<std::string>{"p1"});
    EXPECT_TRUE(view->presentedAlertTitles().empty());
    EXPECT_FALSE(view->frameOf(std::string(DevicesPage::rowIdentifierPrefix) + "p1"))
        << "the row left the list";
    EXPECT_TRUE(view->frameOf(std::string(DevicesPage::rowIdentifierPrefix) + "m1"));

    // The question does not outlive the page: asked, then another page shows, then the devices again.
    ASSERT_TRUE(view->click(std::string(DevicesPage::revokeIdentifierPrefix) + "m1"));
    ASSERT_EQ(view->presentedAlertTitles(),
              std::vector<std::string>{AppResources::tr("退出“%@”？", {"Desk"})});
    (void)pages.settings({}, {});
    view->update();
    EXPECT_TRUE(view->presentedAlertTitles().empty());
}

TEST(ShellPanelSubPagesTest, TheEnvironmentCheckPageUnfoldsItsGroupsOnAClick) {
    healthviews::HealthViewWorld h;
    h.setPermissions(PermissionSnapshot{}); // nothing probed yet: optional items to show
    h.onMain([&] {
        auto& m = *h.model();
        ZentrovaModelTestPeer::dependencies(m).set(healthviews::nothingInstalled());
        ZentrovaModelTestPeer::loginItem(m).set(LoginItemStatus::unavailable("no autostart folder"));
    });
    ShellPanelPages pages(h.model(), makeLivePanelModel(h.model()), {}, {});
    auto view = hostSubPage(pages, PanelPage(ShellPage::environment));
    h.world.queue().drain();
    view->update();
    const std::string optionalRow = std::string(EnvironmentCheckView::rowPrefix) + "accessibility";
    const std::string recheck = "zentrova.menubar.envcheck-recheck";
    ASSERT_TRUE(view->frameOf(EnvironmentCheckView::optionalDisclosure));
    EXPECT_FALSE(view->frameOf(optionalRow));
    EXPECT_FALSE(view->frameOf(recheck));

    ASSERT_TRUE(view->click(EnvironmentCheckView::optionalDisclosure));
    EXPECT_TRUE(view->frameOf(optionalRow)) << "the optional group unfolds";
    ASSERT_TRUE(view->click(EnvironmentCheckView::detailsDisclosure));
    EXPECT_TRUE(view->frameOf(recheck)) << "the details unfold";
    EXPECT_TRUE(view->frameOf(optionalRow)) << "and the optional group stays open";
    h.world.queue().drain();
    view->update(); // a later evaluation, as the 2 s poll makes
    EXPECT_TRUE(view->frameOf(recheck));

    ASSERT_TRUE(view->click(EnvironmentCheckView::detailsDisclosure));
    EXPECT_FALSE(view->frameOf(recheck)) << "folded again";
    // Another page, then the check again: it starts folded.
    ASSERT_TRUE(view->click(EnvironmentCheckView::detailsDisclosure));
    (void)pages.home({});
    view->update();
    EXPECT_FALSE(view->frameOf(recheck));
    EXPECT_FALSE(view->frameOf(optionalRow));
}

} // namespace shell_agent_pages_test
