// The panel shell through the view inspector: routing between the first-run screens and the
// dashboard pages, the header, the banners and the redacted error, the confirmation alert and its
// roles, `perform`, drops taken and refused, the open-usage-panel notification, the refresh
// triggers and reduced motion; the footer's texts and its more menu by state.

#include "app/UI/Panel/ZentrovaPanelView.hpp"

#include "app/Localization/AppResources.hpp"
#include "app/Transfers/PhoneFileSendController.hpp"
#include "app/UI/Kit/MBPageHeader.hpp"
#include "app/UI/Panel/MenuBarFallback.hpp"
#include "app/UI/Panel/PanelFooterView.hpp"
#include "app/tests/PanelShellTestSupport.hpp"
#include "platform/NotificationCenter.hpp"
#include "platform/runtime/MainQueue.hpp"
#include "platform/runtime/Runtime.hpp"
#include "platform/runtime/Sleeper.hpp"
#include "platform/ui/ViewInspector.hpp"

#include <gtest/gtest.h>

#include <algorithm>

using namespace zentrova;
using namespace zentrova::app;
using zentrova::app::paneltest::RecordingPanelModel;
using zentrova::app::paneltest::RecordingPanelPages;
using zentrova::ui::Node;
using zentrova::ui::ViewInspector;

namespace {

/// Never finishes an upload: the panel tests only stage files.
class PanelTestIdleSender final : public PhoneFileSending {
public:
    // There is no co_return here, so this is an ordinary function and the exception leaves at the
    // call itself, not when the result is awaited. A test that starts an upload by mistake meets
    // this error instead of a made-up receipt.
    platform::Async<PhoneFileSendReceipt> send(PreparedPhoneFile, Progress) const override {
        throw std::logic_error("no upload in the panel tests");
    }
};

// Builds the real controller with two replaced parts: the idle sender above and a prepare step
// that reads nothing from disk, so the dropped paths need not exist. Its executor is the shared
// main queue, which is why a test drains that queue before it reads the staged jobs.
std::shared_ptr<PhoneFileSendController> panelTestSender() {
    return PhoneFileSendController::make(
        platform::MainQueue::shared().executor(), platform::Runtime::pool(),
        std::make_shared<PanelTestIdleSender>(),
        [](const platform::Url& url) -> PhoneFileSendService::Prepared {
            const auto path = url.path;
            return PreparedPhoneFile{"id-" + path, url, path.substr(path.rfind('/') + 1), 10, "text/plain"};
        });
}

// Makes an item that announces a file at once through hasFileURL but hands over its URL only when
// the coroutine is run. The parse result is dereferenced unchecked, so the argument has to be a
// well-formed URL.
ui::DroppedItem panelTestFile(const std::string& url) {
    ui::DroppedItem item;
    item.hasFileURL = true;
    item.loadFileURL = [url]() -> platform::Async<ui::DroppedItem::Value> {
        co_return ui::DroppedItem::Value(*platform::Url::parse(url));
    };
    return item;
}

/// Builds the tree once, as a host would, so that the pages receive the shell's callbacks.
void panelTestResolve(const ZentrovaPanelView& view, const ui::Environment& env = {}) {
    // The tree is gone when this returns; what lasts is the set of callbacks that the pages
    // recorded while it was built. A test that moves to another screen or page, or changes a field
    // of the view, calls this again before it uses the callbacks, or it would be using those of
    // the earlier state.
    ViewInspector tree{Node(view), env};
}

// Each test gets its own model, pages, notification center and log of opened windows. The main
// queue, by contrast, is shared by the whole process, so work that a test leaves on it would still
// be there for the next one.
class ZentrovaPanelViewTest : public ::testing::Test {
protected:
    // Each call returns a new view over the same model and pages, with no pending confirmation and
    // no drop hovering. A test that needs such state to last across several trees keeps one view
    // and wraps it repeatedly: a Node made from it still reads and writes the same pendingConfirm
    // and dropTargeted. The callback onOpenUsagePanel is left unset on purpose of the fallback
    // test.
    ZentrovaPanelView panel() {
        ZentrovaPanelView view;
        view.sleeper = &platform::SystemSleeper::shared();
        view.mainExecutor = platform::MainQueue::shared().executor();
        view.model = model;
        view.pages = pages;
        // A plain pointer to a fixture member, so a view must not be used after its test has
        // ended.
        view.notifications = &center;
        view.onOpenOnboarding = [this] { opened.push_back("onboarding"); };
        view.onOpenSessions = [this] { opened.push_back("sessions"); };
        view.onQuit = [this] { opened.push_back("quit"); };
        return view;
    }
    // Sets both conditions of dashboard mode, as credentials alone are not enough while setup is
    // still needed. The default page is home. The first-run screen in shownScreen is left as it
    // was.
    void dashboard(PanelPage page = PanelPage()) {
        model->credentials = true;
        model->setupNeeded = false;
        model->page = std::move(page);
    }
    /// The pages shown, each once (a page that may scroll is in both candidates of its chooser).
    std::vector<std::string> shownPages(const ViewInspector& tree) {
        std::vector<std::string> out;
        // A match at position 0 means the identifier starts with "test.page.", which is 10
        // characters long, so "test.page.sub.codex" yields "sub.codex". Names keep the order of
        // their first appearance, and a repeat is dropped, so a comparison with a one-element list
        // also proves that no second page is in the tree.
        for (const auto& id : tree.identifiers())
            if (id.rfind("test.page.", 0) == 0 &&
                std::find(out.begin(), out.end(), id.substr(10)) == out.end())
                out.push_back(id.substr(10));
        return out;
    }

    std::shared_ptr<RecordingPanelModel> model = std::make_shared<RecordingPanelModel>();
    std::shared_ptr<RecordingPanelPages> pages = std::make_shared<RecordingPanelPages>();
    platform::NotificationCenter center;
    std::vector<std::string> opened;
};

TEST_F(ZentrovaPanelViewTest, ModeDecidesBetweenTheScreenAndThePageAndTheFooterShowsOnlyOnFirstRunScreens) {
    using Case = PanelPage::Case;
    struct Row {
        bool credentials;
        bool setupNeeded;
        PanelScreen screen;
        PanelPage page;
        std::string shown;
        bool header;
        bool footer;
    };
    // Each row sets a screen and a page together to show which one is ignored. Row two has
    // credentials but still needs setup, so the setup screen wins over the settings page; row
    // seven has the same screen and page without the setup need, and settings wins. Among the
    // first-run rows, the permissions screen is the one without the shell's header and footer.
    const Row rows[] = {
        {false, false, PanelScreen::status, PanelPage(Case::settings), "status", true, true},
        {true, true, PanelScreen::setup, PanelPage(Case::settings), "environmentCheck", true, true},
        {false, true, PanelScreen::agents, PanelPage(), "setupScreen", true, true},
        {false, false, PanelScreen::permissions, PanelPage(), "permissionsScreen", false, false},
        {true, false, PanelScreen::permissions, PanelPage(), "home", false, false},
        {true, false, PanelScreen::status, PanelPage(Case::sendFiles), "sendFiles", false, false},
        {true, false, PanelScreen::setup, PanelPage(Case::settings), "settings", false, false},
        {true, false, PanelScreen::status, PanelPage(Case::devices),
         "sub." + PanelPage(Case::devices).title({}), false, false},
        {true, false, PanelScreen::status, PanelPage::agentDetail("codex"), "sub.codex", false, false},
    };
    for (const auto& row : rows) {
        model->credentials = row.credentials;
        model->setupNeeded = row.setupNeeded;
        model->shownScreen = row.screen;
        model->page = row.page;
        const auto view = panel();
        EXPECT_EQ(view.isDashboardMode(), row.credentials && !row.setupNeeded);
        ViewInspector tree{Node(view)};
        EXPECT_EQ(shownPages(tree), std::vector<std::string>{row.shown}) << row.shown;
        EXPECT_EQ(tree.find(ZentrovaPanelView::headerIdentifier).has_value(), row.header) << row.shown;
        EXPECT_EQ(tree.find(PanelFooterView::identifier).has_value(), row.footer) << row.shown;
        EXPECT_TRUE(tree.find(ZentrovaPanelView::identifier));
    }
}

TEST_F(ZentrovaPanelViewTest, FirstRunScreenCallbacksMoveBetweenScreens) {
    model->credentials = false;
    model->shownScreen = PanelScreen::setup;
    // The recorded callbacks belong to the screen that was built last. This builds the setup
    // screen for showAgents and repair; once the model has moved to the agents screen, the tree is
    // built again so that back is called from there.
    panelTestResolve(panel());
    pages->showAgents();
    EXPECT_EQ(model->shownScreen, PanelScreen::agents);
    pages->repair();
    EXPECT_EQ(opened, std::vector<std::string>{"onboarding"});
    panelTestResolve(panel());
    pages->back();
    EXPECT_EQ(model->shownScreen, PanelScreen::status);
    // The check, opened from the "…" menu before any sign-in, goes back by its own arrow.
    model->shownScreen = PanelScreen::setup;
    ViewInspector check{Node(panel())};
    const auto header = check.get(MBPageHeader::backIdentifier);
    ASSERT_TRUE(header.tap());
    EXPECT_EQ(model->shownScreen, PanelScreen::status);
}

TEST_F(ZentrovaPanelViewTest, HeaderShowsTheStatusMessageBeforeTheTitleAndTheWorkIndicator) {
    // The shell's header is absent in dashboard mode, so the test has to stay on a first-run
    // screen to find it.
    model->credentials = false;
    {
        ViewInspector tree{Node(panel())};
        const auto header = tree.get(ZentrovaPanelView::headerIdentifier);
        EXPECT_EQ(header.texts(), (std::vector<std::string>{"Zentrova", "已连接"}));
        EXPECT_FALSE(tree.find(ZentrovaPanelView::progressIdentifier));
    }
    model->message = "设置文件已修复";
    // The work indicator must not add a text of its own: the header is still expected to hold
    // exactly two strings, and the indicator is recognised by its label instead.
    model->working = true;
    ViewInspector tree{Node(panel())};
    EXPECT_EQ(tree.get(ZentrovaPanelView::headerIdentifier).texts(),
              (std::vector<std::string>{"Zentrova", "设置文件已修复"}));
    EXPECT_EQ(tree.get(ZentrovaPanelView::progressIdentifier).label(), AppResources::tr("处理中"));
}

TEST_F(ZentrovaPanelViewTest, EnvironmentBannerShowsOnHomeOrFirstRunScreensAndLeadsToTheCheck) {
    using Case = PanelPage::Case;
    model->needsAction = 2;
    // The expected text comes from the same lookup as the banner, with 2 put in place of %lld, so
    // the comparison does not depend on the language in use.
    const auto bannerText = AppResources::tr("%lld 项需要处理 · 环境检查", {2});
    struct Row {
        bool credentials;
        bool setupNeeded;
        PanelPage page;
        bool shown;
    };
    // On the dashboard the banner belongs to the home page, so settings and advanced hide it
    // although two items need action. The fourth row names the settings page too, but setup is
    // needed there, the page is not what is shown, and the banner returns. With neither
    // credentials nor a setup need it stays hidden, whatever the count.
    for (const auto& row :
         {Row{true, false, PanelPage(), true}, Row{true, false, PanelPage(Case::settings), false},
          Row{true, false, PanelPage(Case::advanced), false},
          Row{true, true, PanelPage(Case::settings), true}, Row{false, false, PanelPage(), false}}) {
        model->credentials = row.credentials;
        model->setupNeeded = row.setupNeeded;
        model->page = row.page;
        ViewInspector tree{Node(panel())};
        const auto banner = tree.find(ZentrovaPanelView::environmentBannerIdentifier);
        ASSERT_EQ(banner.has_value(), row.shown);
        if (banner) {
            EXPECT_EQ(banner->texts(), std::vector<std::string>{bannerText});
        }
    }

    dashboard();
    ASSERT_TRUE(ViewInspector(Node(panel())).get(ZentrovaPanelView::environmentBannerIdentifier).tap());
    EXPECT_EQ(model->page, PanelPage(Case::environment));

    // Credentials are still set from the dashboard call, so this flag alone switches the panel to
    // first-run mode. The same banner then has to change the screen, because a change of page
    // would not be visible there. The screen is put on status first so that the move to setup can
    // be told apart.
    model->setupNeeded = true;
    model->shownScreen = PanelScreen::status;
    ASSERT_TRUE(ViewInspector(Node(panel())).get(ZentrovaPanelView::environmentBannerIdentifier).tap());
    EXPECT_EQ(model->shownScreen, PanelScreen::setup);
}

TEST_F(ZentrovaPanelViewTest, ErrorBannerShowsTheRedactedMessageAndCloseClearsIt) {
    dashboard();
    EXPECT_FALSE(ViewInspector(Node(panel())).find(ZentrovaPanelView::errorBannerIdentifier));
    model->error = "连接 http://relay.example.com:8080 失败";
    ViewInspector tree{Node(panel())};
    const auto banner = tree.get(ZentrovaPanelView::errorBannerIdentifier);
    // The message is expected with "[redacted] " in front and its address unchanged. The test
    // therefore checks that the banner passes the error through the redaction step, not how that
    // step rewrites an address.
    EXPECT_EQ(banner.texts(), (std::vector<std::string>{"[redacted] 连接 http://relay.example.com:8080 失败",
                                                        AppResources::tr("关闭")}));
    ASSERT_TRUE(tree.get(ZentrovaPanelView::errorCloseIdentifier).tap());
    EXPECT_EQ(model->calls, std::vector<std::string>{"clearError"});
    // The call log shows that the button asked for the clearing; this fresh tree shows that the
    // banner then follows the model's empty error.
    EXPECT_FALSE(ViewInspector(Node(panel())).find(ZentrovaPanelView::errorBannerIdentifier));
}

TEST_F(ZentrovaPanelViewTest, EveryConfirmationIsAskedWithItsTextsAndRoleAndRunsOnlyOnConfirm) {
    struct Row {
        PanelConfirm confirm;
        ui::ButtonRole role;
        std::vector<std::string> calls;
    };
    using ui::ButtonRole;
    // Unbinding and logging out of the account end in the same model call and differ only in its
    // argument, false and true, so the argument is part of the recorded text. Restarting and
    // repairing carry no destructive role, unlike the four others.
    const Row rows[] = {
        {PanelConfirm::unbind, ButtonRole::destructive, {"signOutThisMac(false)"}},
        {PanelConfirm::restartDaemon, ButtonRole::none, {"restartDaemon"}},
        {PanelConfirm::stopDaemon, ButtonRole::destructive, {"stopDaemon"}},
        {PanelConfirm::purgeMirror, ButtonRole::destructive, {"purgeTerminalMirrors"}},
        {PanelConfirm::logoutAccount, ButtonRole::destructive, {"signOutThisMac(true)"}},
        {PanelConfirm::repairSettings, ButtonRole::none, {"repairDamagedSettings"}},
    };
    dashboard(PanelPage(PanelPage::Case::settings));
    for (const auto& row : rows) {
        const auto view = panel();
        EXPECT_TRUE(ViewInspector(Node(view)).presentedAlerts().empty());
        panelTestResolve(view);
        pages->confirm(row.confirm);
        {
            // The alert is part of the tree that is built while a confirmation is pending. The
            // tree that delivered the confirm callback was built before that, so a new one is
            // needed to see the alert.
            ViewInspector tree{Node(view)};
            const auto alerts = tree.presentedAlerts();
            ASSERT_EQ(alerts.size(), 1u);
            EXPECT_EQ(alerts[0].title, row.confirm.title());
            EXPECT_EQ(alerts[0].message, row.confirm.message());
            ASSERT_EQ(alerts[0].buttons.size(), 2u);
            EXPECT_EQ(alerts[0].buttons[0].title, AppResources::tr("取消"));
            EXPECT_EQ(alerts[0].buttons[0].role, ButtonRole::cancel);
            EXPECT_EQ(alerts[0].buttons[1].title, row.confirm.buttonTitle());
            EXPECT_EQ(alerts[0].buttons[1].role, row.role) << row.confirm.id();
            // Cancelling runs nothing and dismisses.
            tree.tapAlertButton(AppResources::tr("取消"));
        }
        EXPECT_FALSE(view.pendingConfirm.get().has_value());
        EXPECT_TRUE(model->calls.empty());

        // Cancelling has emptied the pending confirmation, so it is set again directly, this time
        // to try the confirming button.
        view.pendingConfirm.set(row.confirm);
        ViewInspector{Node(view)}.tapAlertButton(row.confirm.buttonTitle());
        EXPECT_FALSE(view.pendingConfirm.get().has_value());
        // The alert is already dismissed at this point, before any queued work has run. Draining
        // the main queue runs what the confirmed action has put there, so the calls are compared
        // only afterwards.
        platform::MainQueue::shared().drain();
        EXPECT_EQ(model->calls, row.calls) << row.confirm.id();
        // The model is shared by all rows; without this the next row's check that cancelling runs
        // nothing would find the calls of this one.
        model->calls.clear();
    }
}

TEST_F(ZentrovaPanelViewTest, ConfirmationSourcesAskThroughThePanel) {
    // The status screen's unbind flag reads and writes the pending confirmation.
    model->credentials = false;
    auto view = panel();
    panelTestResolve(view);
    // The flag has no storage of its own as seen from here: it reads true while the pending
    // confirmation is unbind, setting it true asks for that confirmation, and setting it false
    // withdraws the request.
    EXPECT_FALSE(pages->unbind.get());
    pages->unbind.set(true);
    EXPECT_EQ(view.pendingConfirm.get(), std::optional<PanelConfirm>(PanelConfirm::unbind));
    EXPECT_TRUE(pages->unbind.get());
    pages->unbind.set(false);
    EXPECT_FALSE(view.pendingConfirm.get().has_value());

    // The home page's account logout, and a sub-page's confirm.
    dashboard();
    panelTestResolve(view);
    pages->homeActions.logoutAccount();
    EXPECT_EQ(view.pendingConfirm.get(), std::optional<PanelConfirm>(PanelConfirm::logoutAccount));
    // Emptied between the sources so that a confirmation left by one of them cannot make the check
    // of the next one pass.
    view.pendingConfirm.set(std::nullopt);
    dashboard(PanelPage(PanelPage::Case::advanced));
    panelTestResolve(view);
    pages->confirm(PanelConfirm::stopDaemon);
    EXPECT_EQ(view.pendingConfirm.get(), std::optional<PanelConfirm>(PanelConfirm::stopDaemon));
    EXPECT_TRUE(model->calls.empty());

    // A damaged settings file: the banner's repair asks before anything runs.
    view.pendingConfirm.set(std::nullopt);
    model->health =
        SettingsFileHealth::damaged({"/d/settings.json", {"/d/settings.corrupt.2", "/d/settings.corrupt.1"}});
    ViewInspector tree{Node(view)};
    ASSERT_TRUE(tree.get(SettingsCorruptBanner::repairIdentifier).tap());
    EXPECT_EQ(view.pendingConfirm.get(), std::optional<PanelConfirm>(PanelConfirm::repairSettings));
    ASSERT_TRUE(tree.get(SettingsCorruptBanner::revealIdentifier).tap());
    // One entry proves two things: revealing the file needs no confirmation, and the tap on repair
    // just before it has called nothing on the model.
    EXPECT_EQ(model->calls, std::vector<std::string>{"reveal(/d/settings.json)"});
}

TEST_F(ZentrovaPanelViewTest, HomeActionsRouteAndOpenUsageFallsBackToTheNotification) {
    dashboard();
    int posted = 0;
    auto token = center.addObserver(ZentrovaPanelView::openUsagePanelNotification,
                                    [&](const platform::Notification&) { ++posted; });
    auto view = panel();
    panelTestResolve(view);
    pages->homeActions.openUsagePanel();
    // Nothing is drained between the press and this check, so the notification has to reach its
    // observers during the call.
    EXPECT_EQ(posted, 1);
    pages->homeActions.openSessions();
    EXPECT_EQ(opened, std::vector<std::string>{"sessions"});
    pages->homeActions.sendFiles();
    EXPECT_EQ(model->page, PanelPage(PanelPage::Case::sendFiles));
    pages->homeActions.settings();
    EXPECT_EQ(model->page, PanelPage(PanelPage::Case::settings));

    // With a way to the usage window the panel takes it instead.
    dashboard();
    // The earlier tree was built from the view before this callback was set, so the tree is built
    // again below to hand the home page an action that knows it. The count of posted notifications
    // must then stay at 1: the callback replaces the notification and is not an addition to it.
    view.onOpenUsagePanel = [this] { opened.push_back("usage"); };
    panelTestResolve(view);
    pages->homeActions.openUsagePanel();
    EXPECT_EQ(posted, 1);
    EXPECT_EQ(opened.back(), "usage");
}

TEST_F(ZentrovaPanelViewTest, DropsAreTakenOnlyOnTheDashboardWithASender) {
    // The second URL contains an encoded space, so the final comparison also checks that the
    // escape comes back unchanged from the staged job.
    const std::vector<std::string> urls{"file:///tmp/a.txt", "file:///tmp/b%20c.png"};
    auto files = [&] {
        std::vector<ui::DroppedItem> items;
        for (const auto& url : urls)
            items.push_back(panelTestFile(url));
        return items;
    };
    // Setup mode: refused, the page stays.
    model->credentials = true;
    model->setupNeeded = true;
    model->sender = panelTestSender();
    model->page = PanelPage(PanelPage::Case::settings);
    // A sender is present here, so the refusal can only come from the mode. The next case turns
    // this round, with the dashboard shown and the sender missing.
    EXPECT_FALSE(ViewInspector(Node(panel())).get(ZentrovaPanelView::identifier).drop(files()));
    // No sender: refused.
    dashboard(PanelPage(PanelPage::Case::settings));
    model->sender = nullptr;
    EXPECT_FALSE(ViewInspector(Node(panel())).get(ZentrovaPanelView::identifier).drop(files()));
    EXPECT_EQ(model->page, PanelPage(PanelPage::Case::settings));
    // Nothing that is a file: the sender refuses, the page stays.
    model->sender = panelTestSender();
    ui::DroppedItem text;
    EXPECT_FALSE(ViewInspector(Node(panel())).get(ZentrovaPanelView::identifier).drop({text}));
    EXPECT_EQ(model->page, PanelPage(PanelPage::Case::settings));

    // On the dashboard with a sender: taken, staged, and the send-files page shows.
    EXPECT_TRUE(ViewInspector(Node(panel())).get(ZentrovaPanelView::identifier).drop(files()));
    // The page changes during the drop itself, before the main queue is drained, whereas the
    // staged jobs are read after the drain.
    EXPECT_EQ(model->page, PanelPage(PanelPage::Case::sendFiles));
    platform::MainQueue::shared().drain();
    std::vector<std::string> staged;
    for (const auto& job : model->sender->staged())
        staged.push_back(job.file.url.string());
    // Compared as a whole list: both files have to be staged, once each and in the order of the
    // drop.
    EXPECT_EQ(staged, urls);
}

TEST_F(ZentrovaPanelViewTest, TheDropOverlayShowsWhileFilesHoverOverTheDashboard) {
    dashboard();
    model->sender = panelTestSender();
    auto view = panel();
    EXPECT_FALSE(ViewInspector(Node(view)).find(ZentrovaPanelView::dropOverlayIdentifier));
    view.dropTargeted.set(true);
    {
        ViewInspector tree{Node(view)};
        const auto overlay = tree.get(ZentrovaPanelView::dropOverlayIdentifier);
        EXPECT_EQ(overlay.texts(), std::vector<std::string>{AppResources::tr("松开，把文件发到手机")});
        EXPECT_TRUE(overlay.node().modifiers().accessibility.hidden);
    }
    // The hover flag is still true from above, so the change of mode alone has to remove the
    // overlay.
    model->setupNeeded = true;
    EXPECT_FALSE(ViewInspector(Node(view)).find(ZentrovaPanelView::dropOverlayIdentifier));
}

TEST_F(ZentrovaPanelViewTest, ShowingAndBecomingActiveRefreshAndThePollChecksFullDiskAccessOnStatus) {
    const std::vector<std::string> refresh{"refreshSystemState", "refreshPermissions(false)",
                                           "measureServerLatency"};
    model->credentials = false;
    auto view = panel();
    ui::Environment inactive;
    ui::Environment active;
    active.window.applicationActive = true;
    ViewInspector before{Node(view), inactive};
    // The application is inactive in this environment, which shows that appearing is enough for a
    // refresh. The three calls are compared as a list, so their order counts too.
    before.appearAll();
    EXPECT_EQ(model->calls, refresh);
    model->calls.clear();
    ViewInspector after{Node(view), active};
    // Compares the two trees as a host would after an update; the result of 1 means that a single
    // change handler fired, the one for the application becoming active.
    EXPECT_EQ(after.runChanges(before), 1u);
    EXPECT_EQ(model->calls, refresh);
    model->calls.clear();
    // Becoming inactive refreshes nothing.
    ViewInspector(Node(view), inactive).runChanges(after);
    EXPECT_TRUE(model->calls.empty());

    struct Row {
        bool active;
        bool shown;
        PanelScreen screen;
        bool granted;
        bool polls;
    };
    // Two separate guards are tested. The method itself looks at the activity passed in, the
    // screen and the access already granted; the task's key looks at visibility and the screen. So
    // the third row, active but hidden, still makes a call when the method is invoked directly,
    // while its task is idle. The last row is the reverse: the task has the key "poll", but the
    // method calls nothing because access is granted.
    for (const auto& row : {Row{true, true, PanelScreen::status, false, true},
                            Row{false, false, PanelScreen::status, false, false},
                            Row{true, false, PanelScreen::status, false, true},
                            Row{true, true, PanelScreen::setup, false, false},
                            Row{true, true, PanelScreen::status, true, false}}) {
        SCOPED_TRACE(::testing::Message() << row.active << row.shown);
        model->shownScreen = row.screen;
        model->fullDiskAccess = row.granted;
        model->calls.clear();
        view.pollPermissions(row.active);
        EXPECT_EQ(model->calls.size(), row.polls ? 1u : 0u);
        // The poll task runs only on the status screen of a panel the user sees (the desktop counts
        // a window as seen only while the application is active); a hidden panel keeps its tree.
        ui::Environment env;
        env.window.applicationActive = row.active;
        env.window.visible = row.shown;
        ViewInspector tree{Node(view), env};
        const auto* task = tree.get(ZentrovaPanelView::identifier).task();
        // The task is present in each row, including the idle ones; what changes is its key.
        ASSERT_NE(task, nullptr);
        EXPECT_EQ(task->key, row.shown && row.screen == PanelScreen::status ? "poll" : "idle");
    }
}

TEST_F(ZentrovaPanelViewTest, ReducedMotionTurnsBothAnimationsOff) {
    for (bool dashboardMode : {false, true}) {
        model->credentials = dashboardMode;
        for (bool reduce : {false, true}) {
            ui::Environment env;
            env.reduceMotion = reduce;
            ViewInspector tree{Node(panel()), env};
            const auto& mods = tree.get(ZentrovaPanelView::contentIdentifier).node().modifiers();
            // Even with reduced motion an animation value has been set, namely an explicit "none".
            // That is different from leaving the modifier out, so both flags are checked.
            EXPECT_TRUE(mods.animationSet);
            if (reduce) {
                EXPECT_FALSE(mods.animation.has_value());
            } else {
                ASSERT_TRUE(mods.animation.has_value());
                EXPECT_EQ(mods.animation->curve,
                          dashboardMode ? ui::Animation::Curve::spring : ui::Animation::Curve::easeInOut);
                EXPECT_EQ(mods.animation->duration.count(), dashboardMode ? 280 : 180);
            }
        }
    }
}

// MARK: footer and more menu

std::vector<std::string> panelTestTitles(const std::vector<ui::MenuItem>& items) {
    // Lists one level of the menu, with a dash for each divider, so the groups can be compared
    // along with the titles. Submenus are read through the children of their item.
    std::vector<std::string> out;
    for (const auto& item : items)
        out.push_back(item.kind == ui::MenuItem::Kind::divider ? "—" : item.title);
    return out;
}

// Returns a reference into the given list, so the list must outlive it. That is why the callers
// keep the menu in a named variable, or use or copy the item within the same statement. An unknown
// title throws, which ends the test with the title in the message.
const ui::MenuItem& panelTestItem(const std::vector<ui::MenuItem>& items, const std::string& title) {
    for (const auto& item : items)
        if (item.title == title)
            return item;
    throw std::logic_error("no menu item " + title);
}

TEST_F(ZentrovaPanelViewTest, FooterLoginTextsAndPress) {
    struct Row {
        LoginItemStatus status;
        const char* title;
        const char* text;
        const char* call;
    };
    // Waiting for approval is the special case: the title changes and a press opens the system
    // settings, since toggling is not what is missing. The other states, the unavailable one
    // included, pass the press on as a toggle.
    const Row rows[] = {
        {LoginItemStatus::enabled(), "开机自动启动", "已开启", "toggleLoginItem"},
        {LoginItemStatus::requiresApproval(), "登录项", "需在系统设置允许", "openLoginItemSettings"},
        {LoginItemStatus::disabled(), "开机自动启动", "已关闭", "toggleLoginItem"},
        {LoginItemStatus::unavailable("sandbox"), "开机自动启动", "受限", "toggleLoginItem"},
    };
    model->credentials = false;
    for (const auto& row : rows) {
        model->login = row.status;
        model->calls.clear();
        ViewInspector tree{Node(panel())};
        const auto button = tree.get(PanelFooterView::loginItemIdentifier);
        EXPECT_EQ(button.texts(),
                  std::vector<std::string>{AppResources::tr(row.title) + " · " + AppResources::tr(row.text)});
        // The spoken label keeps the same title in all rows, even where the visible one reads
        // "登录项"; only the state at its end changes.
        EXPECT_EQ(button.label(), AppResources::tr("开机自动启动，%@", {AppResources::tr(row.text)}));
        ASSERT_TRUE(button.tap());
        EXPECT_EQ(model->calls, std::vector<std::string>{row.call});
    }
    ASSERT_TRUE(ViewInspector(Node(panel())).get(PanelFooterView::quitIdentifier).tap());
    EXPECT_EQ(opened, std::vector<std::string>{"quit"});
}

TEST_F(ZentrovaPanelViewTest, MoreMenuFollowsTheState) {
    const auto tr = [](const char* key) { return AppResources::tr(key); };
    // The footer is built without the panel, and its menu is read as plain data. Each call of
    // moreMenuItems reflects the model at that moment, so the test changes the model and asks for
    // the menu again.
    PanelFooterView footer{model, [this] { opened.push_back("onboarding"); }, {}, {}};
    // Signed out: at most the first-run items.
    model->credentials = false;
    EXPECT_EQ(panelTestTitles(footer.moreMenuItems()),
              (std::vector<std::string>{tr("继续首次设置"), tr("权限与设置"), tr("环境检查")}));
    // Each flag is switched on alone and reset at the end of its turn, which proves that any one
    // of the four is enough to remove the item for continuing the first setup.
    for (auto hide : {&RecordingPanelModel::onboarded, &RecordingPanelModel::preview,
                      &RecordingPanelModel::onboardingNotOffered, &RecordingPanelModel::isolated}) {
        (*model).*hide = true;
        EXPECT_EQ(panelTestTitles(footer.moreMenuItems()),
                  (std::vector<std::string>{tr("权限与设置"), tr("环境检查")}));
        (*model).*hide = false;
    }
    PanelFooterView withoutOnboarding{model, {}, {}, {}};
    EXPECT_EQ(panelTestTitles(withoutOnboarding.moreMenuItems()).size(), 2u);

    // Signed in without a mirror: the usage toggles, the daemon items and unbinding.
    model->credentials = true;
    model->onboarded = true;
    model->state = DaemonState::running(1);
    EXPECT_EQ(panelTestTitles(footer.moreMenuItems()),
              (std::vector<std::string>{tr("权限与设置"), tr("环境检查"), "—",
                                        tr("上报用量（仅汇总数字，不含对话内容）"), tr("用量中显示项目名"),
                                        "—", tr("重启后台服务"), tr("停止后台服务"), "—", tr("解除绑定…")}));

    // The start or stop item by daemon state.
    using Kind = DaemonState::Kind;
    for (auto state : {DaemonState::starting(), DaemonState::restarting(1), DaemonState::failed("x"),
                       DaemonState::stopped(), DaemonState::stopping(), DaemonState::disconnected(),
                       DaemonState::external(7)}) {
        model->state = state;
        const auto titles = panelTestTitles(footer.moreMenuItems());
        // Starting is offered in the six states besides external, even while the service is
        // starting or stopping. For an external daemon neither start nor stop appears.
        const bool start = std::count(titles.begin(), titles.end(), tr("启动后台服务")) == 1;
        EXPECT_EQ(start, !state.is(Kind::external)) << state.description();
        EXPECT_EQ(std::count(titles.begin(), titles.end(), tr("停止后台服务")), 0);
    }
    model->state = DaemonState::stopped();
    model->calls.clear();
    const auto stoppedItems = footer.moreMenuItems();
    panelTestItem(stoppedItems, tr("启动后台服务")).action();
    // The start item has no call of its own; it uses the same one as a restart.
    EXPECT_EQ(model->calls, std::vector<std::string>{"restartDaemon"});

    // Usage reporting off: the project-name toggle is disabled and keeps its value.
    model->reporting = false;
    // The menu is a temporary that ends with this statement, so the item is copied out of it
    // rather than kept as a reference.
    const auto names = ui::MenuItem(panelTestItem(footer.moreMenuItems(), tr("用量中显示项目名")));
    EXPECT_TRUE(names.disabled);
    EXPECT_EQ(names.checked, std::optional<bool>(true));
    model->calls.clear();
    const auto reportingItems = footer.moreMenuItems();
    panelTestItem(reportingItems, tr("上报用量（仅汇总数字，不含对话内容）")).action();
    // The item sends the opposite of the current setting: reporting is off, so the press asks for
    // true.
    EXPECT_EQ(model->calls, std::vector<std::string>{"setUsageReportingEnabled(true)"});

    // Mirroring switched off: the exclusions and the dsh toggle are disabled, the purge is not.
    model->mirror = PanelMirrorState{false, {"/w/a", "/w/b"}, {"/w/b"}, "dsh", true};
    auto items = footer.moreMenuItems();
    const auto& projects = panelTestItem(items, tr("不同步的项目"));
    EXPECT_TRUE(projects.disabled);
    EXPECT_EQ(panelTestTitles(projects.children), (std::vector<std::string>{"/w/a", "/w/b"}));
    // A check mark here means excluded, not synced: "/w/b" is on the exclusion list and is
    // checked. Pressing the unchecked "/w/a" below therefore asks to exclude it.
    EXPECT_EQ(projects.children[0].checked, std::optional<bool>(false));
    EXPECT_EQ(projects.children[1].checked, std::optional<bool>(true));
    EXPECT_TRUE(panelTestItem(items, AppResources::tr("同步 %@ 会话", {"dsh"})).disabled);
    const auto& purge = panelTestItem(items, tr("删除已上传的终端会话并关闭同步"));
    EXPECT_FALSE(purge.disabled);
    EXPECT_EQ(purge.role, ui::ButtonRole::destructive);
    model->calls.clear();
    // Called directly, so the disabled state of the parent item does not stand in the way.
    projects.children[0].action();
    purge.action();
    EXPECT_EQ(model->calls,
              (std::vector<std::string>{"setMirrorExcluded(/w/a, true)", "purgeTerminalMirrors"}));
    model->mirror = PanelMirrorState{true, {}, {}, "dsh", true};
    const auto empty = footer.moreMenuItems();
    // Without projects the submenu holds one placeholder entry instead of being empty.
    EXPECT_EQ(panelTestTitles(panelTestItem(empty, tr("不同步的项目")).children),
              std::vector<std::string>{tr("暂无项目")});

    // Unbinding asks the panel first.
    std::optional<PanelConfirm> asked;
    // Set before the menu is read again, so that the items below are made by a footer that already
    // has a way to ask.
    footer.requestConfirm = [&](PanelConfirm c) { asked = c; };
    const auto last = footer.moreMenuItems();
    const auto& unbind = panelTestItem(last, tr("解除绑定…"));
    EXPECT_EQ(unbind.role, ui::ButtonRole::destructive);
    model->calls.clear();
    unbind.action();
    EXPECT_EQ(asked, std::optional<PanelConfirm>(PanelConfirm::unbind));
    EXPECT_TRUE(model->calls.empty());
}

} // namespace
