// The fallback window's content through the view inspector: the hidden-icon tip and its stored
// dismissal, the daemon banner's words and its one way to mend, the settings banner's paths; and
// offscreen renders of the popup panel and the fallback window in both appearances, clicks on a
// banner and a button, and two file URLs dropped onto the panel.

#include "app/UI/Panel/MenuBarFallback.hpp"

#include "app/Localization/AppResources.hpp"
#include "app/Transfers/PhoneFileSendController.hpp"
#include "app/UI/Panel/PanelFooterView.hpp"
#include "app/tests/PanelShellTestSupport.hpp"
#include "platform/runtime/MainQueue.hpp"
#include "platform/runtime/Runtime.hpp"
#include "platform/runtime/Sleeper.hpp"
#include "platform/ui/ViewInspector.hpp"
#include "platform/ui/qt/DesktopApplication.hpp"
#include "platform/ui/qt/HostedView.hpp"
#include "platform/ui/qt/tests/OffscreenDesktop.hpp"
#include "testing/TestEnvironment.hpp"

#include <gtest/gtest.h>

#include <filesystem>

using namespace zentrova;
using namespace zentrova::app;
using zentrova::app::paneltest::RecordingPanelModel;
using zentrova::app::paneltest::RecordingPanelPages;
using zentrova::ui::Node;
using zentrova::ui::ViewInspector;

namespace {

// Builds the menu-bar panel window from a recording model and checks it in two ways. The first
// tests walk the view tree with ViewInspector and tap buttons in it; the later ones host the same
// content in an offscreen Qt view, where layout, painting, clicks and drops are real. Tests steer
// the content by changing the shared model, then build a new tree or call update() to see the
// effect. What a button did is read back from the model's page, calls and store, or from the list
// of names the window's callbacks append to.
class MenuBarFallbackTest : public ::testing::Test {
protected:
    PanelWindowView window(bool iconReachable) {
        ZentrovaPanelView panel;
        panel.sleeper = &platform::SystemSleeper::shared();
        panel.pages = pages;
        panel.onOpenOnboarding = [this] { opened.push_back("onboarding"); };
        return PanelWindowView::make(model, iconReachable, panel,
                                     [this] { opened.push_back("environment"); });
    }

    // The window gets this same pointer, so a test can change the model after window() has
    // returned and the next build of the view shows the change.
    std::shared_ptr<RecordingPanelModel> model = std::make_shared<RecordingPanelModel>();
    std::shared_ptr<RecordingPanelPages> pages = std::make_shared<RecordingPanelPages>();
    std::vector<std::string> opened;
};

TEST_F(MenuBarFallbackTest, TheTipShowsOnlyForAnUnreachableIconUntilDismissedOnceForGood) {
    // Reachable: never, whatever the key says.
    for (bool stored : {false, true}) {
        model->store.set(MenuBarFallbackPolicy::tipDismissedKey, stored);
        EXPECT_FALSE(ViewInspector{Node(window(true))}.find(MenuBarHiddenTip::identifier));
    }
    model->store.set(MenuBarFallbackPolicy::tipDismissedKey, false);
    // One view value is kept for both inspections below, so the dismissal must also take effect in
    // a window that is already open, not just in one built afterwards.
    const auto view = window(false);
    {
        ViewInspector tree{Node(view)};
        const auto tip = tree.get(MenuBarHiddenTip::identifier);
        EXPECT_EQ(tip.texts(), std::vector<std::string>{MenuBarFallbackPolicy::tipText()});
        const auto dismiss = tree.get(MenuBarHiddenTip::dismissIdentifier);
        EXPECT_EQ(dismiss.label(), AppResources::tr("关闭提示"));
        EXPECT_EQ(dismiss.node().modifiers().help, std::optional<std::string>(AppResources::tr("不再提示")));
        ASSERT_TRUE(dismiss.tap());
    }
    // A second inspector builds the tree again from the same view; the tap has written the key to
    // the model's store, and this build has to honour it.
    EXPECT_FALSE(ViewInspector{Node(view)}.find(MenuBarHiddenTip::identifier));
    EXPECT_TRUE(model->store.boolValue(MenuBarFallbackPolicy::tipDismissedKey));
    // A content made later starts with the tip hidden.
    EXPECT_FALSE(ViewInspector{Node(window(false))}.find(MenuBarHiddenTip::identifier));
    // The tip names no other desktop's menu bar or keys.
    EXPECT_EQ(MenuBarFallbackPolicy::tipText().find("⌘"), std::string::npos);
}

TEST_F(MenuBarFallbackTest, DaemonBannerWordsProblemAndItsOneWayToMend) {
    struct Row {
        DaemonState state;
        const char* word;
    };
    // Both sides go through the localisation table, so the rows hold in whatever language the test
    // runs. The values inside a state stay out of its label: restarting(3) reads the same as any
    // restart, and failed("x") doesn't show the x.
    const Row words[] = {
        {DaemonState::running(1), "运行中"},
        {DaemonState::external(1), "运行中（已有实例）"},
        {DaemonState::restarting(3), "正在自动重启"},
        {DaemonState::failed("x"), "启动失败"},
        {DaemonState::stopped(), "已停止"},
        {DaemonState::starting(), "正在启动"},
        {DaemonState::disconnected(), "运行中，但未连上服务器"},
        {DaemonState::stopping(), "正在停止"},
    };
    for (const auto& row : words)
        EXPECT_EQ(MenuBarFallbackPolicy::daemonStateLabel(row.state), AppResources::tr(row.word));

    // Healthy and not restarting: no banner.
    model->state = DaemonState::running(1);
    EXPECT_FALSE(ViewInspector{Node(window(true))}.find(DaemonProblemBanner::identifier));
    // Restarting without a recorded exit: the banner without a problem line.
    model->state = DaemonState::restarting(0);
    {
        ViewInspector tree{Node(window(true))};
        // The whole list is compared, so this also proves that no problem line and no re-pairing
        // button slip in between the state's words and the restart button.
        EXPECT_EQ(tree.get(DaemonProblemBanner::identifier).texts(),
                  (std::vector<std::string>{AppResources::tr("后台服务：") + AppResources::tr("正在自动重启"),
                                            AppResources::tr("重启后台服务")}));
    }
    // A problem while running: the word, then the problem; with credentials a restart, no re-pairing.
    model->state = DaemonState::running(1);
    // The problem stays set to the end of the test. It is what keeps the banner up in the last
    // part too, where the state is still running and only the credentials change.
    model->problem = "后台服务已由你停止。";
    {
        ViewInspector tree{Node(window(true))};
        const auto banner = tree.get(DaemonProblemBanner::identifier);
        EXPECT_EQ(banner.texts()[0], AppResources::tr("后台服务：") + AppResources::tr("运行中"));
        EXPECT_EQ(banner.texts()[1], "后台服务已由你停止。");
        EXPECT_FALSE(tree.find(DaemonProblemBanner::repairIdentifier));
        ASSERT_TRUE(tree.get(DaemonProblemBanner::restartIdentifier).tap());
        EXPECT_EQ(model->calls, std::vector<std::string>{"restartDaemon"});
    }
    // Without credentials: re-pairing opens onboarding, no restart.
    model->credentials = false;
    ViewInspector tree{Node(window(true))};
    EXPECT_FALSE(tree.find(DaemonProblemBanner::restartIdentifier));
    ASSERT_TRUE(tree.get(DaemonProblemBanner::repairIdentifier).tap());
    // Comparing the whole list shows that the restart tapped earlier opened nothing: "onboarding"
    // is the single entry of the entire test.
    EXPECT_EQ(opened, std::vector<std::string>{"onboarding"});
}

TEST_F(MenuBarFallbackTest, SettingsBannerNamesTheFileAndTheFirstBackupOnly) {
    const auto backupLine = [](const std::string& rest) { return AppResources::tr("已保留的备份：") + rest; };
    struct Row {
        std::vector<std::filesystem::path> backups;
        std::string line;
    };
    // With no backups the line says there are none yet. With two, the first in the given order
    // wins, not the first by name: ".2" stands before ".1" in the list, so a banner that sorted
    // the paths would fail here.
    for (const auto& row :
         {Row{{}, backupLine(AppResources::tr("还没有备份副本"))},
          Row{{"/d/settings.corrupt.2", "/d/settings.corrupt.1"}, backupLine("/d/settings.corrupt.2")}}) {
        model->health = SettingsFileHealth::damaged({"/d/settings.json", row.backups});
        ViewInspector tree{Node(window(true))};
        const auto texts = tree.get(SettingsCorruptBanner::identifier).texts();
        // Guards the fixed indexes below; with fewer than four texts, reading texts[3] would run
        // past the end of the vector.
        ASSERT_GE(texts.size(), 4u);
        EXPECT_EQ(texts[0], AppResources::tr("设置文件已损坏"));
        EXPECT_EQ(texts[2], AppResources::tr("损坏的文件：") + "/d/settings.json");
        EXPECT_EQ(texts[3], row.line);
    }
}

TEST_F(MenuBarFallbackTest, TheWindowHoldsTheEnvironmentCheckWayAndThePanelAt360Points) {
    model->credentials = true;
    ViewInspector tree{Node(window(true))};
    const auto root = tree.get(PanelWindowView::identifier);
    ASSERT_TRUE(root.frame().has_value());
    EXPECT_EQ(root.frame()->width, std::optional<double>(360));
    EXPECT_TRUE(tree.find(ZentrovaPanelView::identifier));
    // This button runs the callback that window() hands to make(), so the result lands in opened.
    // The panel's own environment banner, clicked in the offscreen test, changes the model's page
    // instead.
    ASSERT_TRUE(tree.get(PanelWindowView::environmentCheckIdentifier).tap());
    EXPECT_EQ(opened, std::vector<std::string>{"environment"});
}

// MARK: offscreen

/// A sender whose uploads never start: the drop only stages.
class FallbackTestIdleSender final : public PhoneFileSending {
public:
    // There is no co_return here, so this is an ordinary function and the exception leaves at the
    // call itself, not later when the result is awaited.
    platform::Async<PhoneFileSendReceipt> send(PreparedPhoneFile, Progress) const override {
        throw std::logic_error("no upload in the panel tests");
    }
};

TEST_F(MenuBarFallbackTest, OffscreenRendersClicksAndADropOfTwoFiles) {
    zentrova::ui::qt::OffscreenDesktop::use();
    const auto dir = zentrova::testing::TestEnvironment::buildDir() / "artifacts";
    std::filesystem::create_directories(dir);
    // The controller runs on the shared main queue, the one drained after the drop below. The
    // preparing function makes up a file of 10 bytes from the URL alone, so the dropped paths need
    // not exist on disk.
    model->sender = PhoneFileSendController::make(
        platform::MainQueue::shared().executor(), platform::Runtime::pool(),
        std::make_shared<FallbackTestIdleSender>(),
        [](const platform::Url& url) -> PhoneFileSendService::Prepared {
            return PreparedPhoneFile{"id-" + url.path, url, url.path, 10, "text/plain"};
        });
    model->needsAction = 1;
    model->error = "后台服务启动失败";
    for (auto scheme : {ui::ColorScheme::light, ui::ColorScheme::dark}) {
        const std::string suffix = scheme == ui::ColorScheme::dark ? "dark" : "light";
        ui::Environment env;
        env.reduceMotion = true;
        env.colorScheme = scheme;

        // The popup panel: the dashboard's home page.
        model->credentials = true;
        model->setupNeeded = false;
        // The pass before this one left the page on sendFiles and the credentials false, so each
        // pass sets its starting state anew instead of relying on the fixture's defaults.
        model->page = PanelPage();
        ZentrovaPanelView panel;
        panel.sleeper = &platform::SystemSleeper::shared();
        panel.model = model;
        panel.pages = pages;
        // The builder captures the panel by value, and each rebuild calls body() on that copy. The
        // copy still points to the same model, which is why changing the model and calling
        // update() is enough.
        auto popup = std::make_unique<ui::qt::HostedView>(
            [panel](const ui::Environment& e) { return panel.body(e); }, env);
        popup->setPaintsBackground(true);
        popup->resize(popup->idealSize());
        // Lets Qt work off the resize before the size is checked and the picture is taken.
        ui::qt::DesktopApplication::processEvents();
        EXPECT_EQ(popup->idealSize().width, 360);
        ASSERT_TRUE(popup->saveImage(dir / ("panel-popup-" + suffix + ".png")));
        // A click on the environment banner opens the environment page.
        ASSERT_TRUE(popup->click(ZentrovaPanelView::environmentBannerIdentifier));
        EXPECT_EQ(model->page, PanelPage(PanelPage::Case::environment));
        // Two file URLs dropped onto the panel reach the sender.
        model->page = PanelPage();
        // The page was set back behind the view's back, so the view has to be rebuilt before the
        // drop; otherwise the drop would meet the content from before the reset.
        popup->update();
        ASSERT_TRUE(
            popup->dropURLs(ZentrovaPanelView::identifier, {"file:///tmp/a.txt", "file:///tmp/b%20c.png"}));
        // The page has already switched when dropURLs() returns, while the staged list is read
        // only after the main queue has been drained.
        EXPECT_EQ(model->page, PanelPage(PanelPage::Case::sendFiles));
        platform::MainQueue::shared().drain();
        ui::qt::DesktopApplication::processEvents();
        std::vector<std::string> staged;
        for (const auto& job : model->sender->staged())
            staged.push_back(job.file.url.string());
        // Order and encoding both count: the files are staged as they were dropped, and "%20"
        // stays escaped in the URL's string instead of turning into a space.
        EXPECT_EQ(staged, (std::vector<std::string>{"file:///tmp/a.txt", "file:///tmp/b%20c.png"}));
        // The sender outlives the pass. Without clearing its jobs, the light pass's two files
        // would still be in the list that the dark pass compares.
        model->sender->setJobs({});
        popup.reset();
        ui::qt::DesktopApplication::processEvents();

        // The fallback window: the first-run screens with the tip, the daemon banner and the footer.
        model->credentials = false;
        model->state = DaemonState::restarting(1);
        model->store.set(MenuBarFallbackPolicy::tipDismissedKey, false);
        // An unreachable icon together with the key just set to false brings up the tip, so the
        // picture holds the tip and the daemon banner at once.
        const auto content = window(false);
        auto fallback = std::make_unique<ui::qt::HostedView>(
            [content](const ui::Environment& e) { return content.body(e); }, env);
        fallback->setPaintsBackground(true);
        fallback->resize(fallback->idealSize());
        ui::qt::DesktopApplication::processEvents();
        EXPECT_EQ(fallback->idealSize().width, 360);
        ASSERT_TRUE(fallback->saveImage(dir / ("panel-fallback-" + suffix + ".png")));
        ASSERT_TRUE(fallback->click(PanelWindowView::environmentCheckIdentifier));
        // Only the last entry is compared because opened grows across the two passes.
        EXPECT_EQ(opened.back(), "environment");
        fallback.reset();
        ui::qt::DesktopApplication::processEvents();
        // Puts the daemon back to healthy, so that the next pass draws its popup under the same
        // state as the first.
        model->state = DaemonState::running(1);
    }
    // The loop wrote one popup and one fallback picture for each of the two schemes. The size is a
    // coarse floor that catches an almost empty image; the drawing itself isn't compared.
    for (const char* name : {"panel-popup-light.png", "panel-popup-dark.png", "panel-fallback-light.png",
                             "panel-fallback-dark.png"})
        EXPECT_GT(std::filesystem::file_size(dir / name), 5000u) << name;
}

TEST_F(MenuBarFallbackTest, ADaemonBannerThatComesAndGoesLeavesTheWindowsSizeAndTheFooterWhereTheyWere) {
    // A daemon that restarts over and over (another one holds its lock): the banner shows and goes
    // every few seconds while the window stays open.
    zentrova::ui::qt::OffscreenDesktop::use();
    // Not signed in: the first-run screens, with the footer.
    model->credentials = false;
    model->state = DaemonState::running(1);
    const auto content = window(false);
    ui::Environment env;
    env.reduceMotion = true;
    auto fallback = std::make_unique<ui::qt::HostedView>(
        [content](const ui::Environment& e) { return content.body(e); }, env);
    fallback->resize(fallback->idealSize());
    ui::qt::DesktopApplication::processEvents();
    // The size and footer position without a banner are the baseline for everything below. Both
    // rounds compare against these same values, so a shift that added up from one round to the
    // next would show as well.
    const auto quiet = fallback->idealSize();
    const auto footer = fallback->frameOf(PanelFooterView::quitIdentifier);
    // The footer's frame is dereferenced in the loop, so the test stops here if the button was not
    // laid out.
    ASSERT_TRUE(footer);

    for (int round = 0; round < 2; ++round) {
        model->state = DaemonState::restarting(1);
        model->problem = "Another background service (process 4242) holds the lock";
        // Setting the model's fields doesn't rebuild the hosted view by itself here; update()
        // does, and the events after it let the layout settle before frames are read.
        fallback->update();
        ui::qt::DesktopApplication::processEvents();
        EXPECT_EQ(fallback->idealSize(), quiet) << "round " << round;
        EXPECT_EQ(fallback->frameOf(PanelFooterView::quitIdentifier), footer) << "round " << round;
        // The banner shows, over the panel's top, and its button works.
        const auto banner = fallback->frameOf(DaemonProblemBanner::identifier);
        ASSERT_TRUE(banner) << "round " << round;
        // y grows downwards, so y plus height is the banner's lower edge. It has to end above the
        // footer's top, or the banner would cover the quit button.
        EXPECT_LT(banner->y + banner->height, footer->y);
        // Without credentials the banner offers re-pairing and no restart, hence this button; its
        // click goes through the panel's onOpenOnboarding callback.
        ASSERT_TRUE(fallback->click(DaemonProblemBanner::repairIdentifier));
        ASSERT_FALSE(opened.empty());
        EXPECT_EQ(opened.back(), "onboarding");

        model->state = DaemonState::running(1);
        // Both fields have to be cleared: a recorded problem keeps the banner up even while the
        // daemon is running.
        model->problem.reset();
        fallback->update();
        ui::qt::DesktopApplication::processEvents();
        EXPECT_FALSE(fallback->frameOf(DaemonProblemBanner::identifier));
        EXPECT_EQ(fallback->idealSize(), quiet) << "round " << round;
        EXPECT_EQ(fallback->frameOf(PanelFooterView::quitIdentifier), footer) << "round " << round;
    }
}

} // namespace
