// The dashboard realised by the Qt host offscreen: rendered in both appearances (kept as build
// artefacts), and a click on a pill and on a permission chip runs its action.

#include "AgentBotFixtureLogos.hpp"
#include "app/UI/Dashboard/MenuBarDashboardView.hpp"
#include "platform/ui/qt/DesktopApplication.hpp"
#include "platform/ui/qt/HostedView.hpp"
#include "platform/ui/qt/tests/OffscreenDesktop.hpp"
#include "testing/TestEnvironment.hpp"

#include <gtest/gtest.h>

#include <filesystem>

namespace dashboard_render_test {

using namespace zentrova;
using namespace zentrova::app;

// Builds one dashboard with usage, quota, agents and permissions all filled in, so both pictures
// show those cards with content. Animation is off because the sections of an animated dashboard
// stay transparent until its entrance has run.
MenuBarDashboardView dashboardRenderSample() {
    MenuBarDashboardView view;
    view.animated = false;
    auto& data = view.data;
    data.computerName = "studio";
    data.connection = MenuBarConnection::connected;
    data.accountEmailMasked = "a***@example.com";
    MenuBarUsage usage;
    usage.totalTokens = 123456;
    usage.costUSD = 4.2;
    usage.sessionCount = 3;
    // Twelve slots that mix the three cases a bar can have: no value, a plain zero and real
    // counts.
    usage.bars = {std::nullopt, std::nullopt, 300, 1200, 800, 0, 5000, 4200, 3900, 100, 2500, 6000};
    data.usage = usage;
    kit::UsageQuotaWindowDisplay window;
    window.id = "5h";
    window.label = "5 小时";
    window.usedPercent = 72;
    window.tone = kit::UsageQuotaTone::warning;
    window.state = kit::UsageQuotaWindowState::active;
    window.resetText = "2 小时后重置";
    kit::UsageQuotaCard card;
    card.id = card.agent = "codex";
    card.agentName = "Codex";
    card.planType = "Plus";
    card.windows = {window};
    // A card without windows next to one with a window, so the quota card has to draw both kinds.
    kit::UsageQuotaCard empty;
    empty.id = empty.agent = "claude";
    empty.agentName = "Claude Code";
    // The quota is optional and has to hold a section before its cards can be reached through the
    // arrow.
    data.quota = kit::UsageQuotaSection{};
    data.quota->cards = {card, empty};
    data.agents = {{"claude", "Claude Code", MenuBarAgentState::running, 90000},
                   {"codex", "Codex", MenuBarAgentState::waiting, 33000},
                   {"opencode", "OpenCode", MenuBarAgentState::idle, std::nullopt}};
    // One permission granted and one missing; the clicks in the test below depend on this pair.
    data.permissions = {{MenuBarPermissionKind::accessibility, "辅助功能", true},
                        {MenuBarPermissionKind::diskAccess, "磁盘访问", false}};
    return view;
}

TEST(MenuBarDashboardRenderTest, RendersInBothAppearancesAndClicksRunActions) {
    // Has to run before the first hosted view, since Qt needs its application object before any
    // widget exists.
    ui::qt::OffscreenDesktop::use();
    botfixture::useFixtureLogos();
    const auto dir = zentrova::testing::TestEnvironment::buildDir() / "artifacts";
    std::filesystem::create_directories(dir);
    auto sample = dashboardRenderSample();
    int refreshes = 0;
    std::vector<MenuBarPermissionKind> asked;
    // The counters are captured by reference, so every copy of the sample made in the loop reports
    // to the same two variables. Both actions are set before the loop because each view copies the
    // sample as it is then.
    sample.onRefresh = [&] { ++refreshes; };
    sample.onPermission = [&](MenuBarPermissionKind kind) { asked.push_back(kind); };
    for (auto scheme : {ui::ColorScheme::light, ui::ColorScheme::dark}) {
        ui::Environment env;
        env.colorScheme = scheme;
        env.reduceMotion = true;
        auto view = std::make_unique<ui::qt::HostedView>(
            [sample](const ui::Environment& e) { return sample.body(e); }, env);
        view->setPaintsBackground(true);
        // The width is fixed and the height is the one the content asks for, so nothing is cut off
        // in the picture.
        view->resize({360, view->idealSize().height});
        ui::qt::DesktopApplication::processEvents();
        const auto file =
            dir / (scheme == ui::ColorScheme::dark ? "dashboard-dark.png" : "dashboard-light.png");
        // Fatal on failure, because asking for the size of a missing file on the next line would
        // throw.
        ASSERT_TRUE(view->saveImage(file));
        // A lower bound on the file, since PNG packs an almost empty picture into very few bytes.
        EXPECT_GT(std::filesystem::file_size(file), 10000u);
        EXPECT_TRUE(view->click("zentrova.menubar.refresh"));
        EXPECT_TRUE(view->click("zentrova.menubar.permission.diskAccess"));
        // The chip of a granted permission takes the click but asks for nothing, which the list at
        // the end confirms.
        EXPECT_TRUE(view->click("zentrova.menubar.permission.accessibility"));
        EXPECT_FALSE(view->click("zentrova.menubar.sessions")); // not shown without its action
        // The view goes before the next appearance builds its own, and the events left over are
        // handled in between.
        view.reset();
        ui::qt::DesktopApplication::processEvents();
    }
    // One refresh and one disk access request for each of the two appearances.
    EXPECT_EQ(refreshes, 2);
    EXPECT_EQ(asked, (std::vector<MenuBarPermissionKind>{MenuBarPermissionKind::diskAccess,
                                                         MenuBarPermissionKind::diskAccess}));
}

} // namespace dashboard_render_test
