// The application delegate on the recording desktop: the launch, the tray icon's clicks and menu,
// the panel, the reachability check and its launch.log line, the fallback window, the windows and
// the quit.

#include "app/AppMain/AppLifecycleDelegate.hpp"

#include "app/AppMain/LaunchLog.hpp"
#include "app/AppMain/ShellModel.hpp"
#include "app/AppMain/ShellViews.hpp"
#include "app/Localization/AppResources.hpp"
#include "app/UI/Kit/MBPageHeader.hpp"
#include "platform/DefaultsStore.hpp"
#include "platform/NotificationCenter.hpp"
#include "platform/ui/qt/HostedView.hpp"
#include "platform/ui/qt/tests/OffscreenDesktop.hpp"
#include "testing/RecordingShellHost.hpp"
#include "testing/TestEnvironment.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

using namespace zentrova;
using namespace zentrova::app;
using zentrova::testing::fileText;
using zentrova::testing::RecordingShellHost;
using namespace std::chrono_literals;

namespace {

// Looks the key up without naming a language, so an expected title comes from the same resources
// the delegate's windows and menu are compared against, not from a literal in the test.
std::string tr(const char* key) {
    return AppResources::tr(key);
}

// Stands in for the application's model. Commands append a string to calls in the order they
// arrive, questions are answered from the public fields, and the delegate's callbacks are kept for
// the test to fire. A test can therefore check both which commands were sent and in what order.
class RecordingShellModel final : public ShellModel {
public:
    std::vector<std::string> calls;
    bool signedIn = false;
    bool attention = false;
    bool onboardingDone = true;
    bool isolated = false;
    bool offers = true;
    // The last page set, or empty before the first one. The journal only tells home from other, so
    // a test that needs the exact page, such as settings, reads it here.
    std::optional<PanelPage> page;
    // Filled by the setters below while the delegate launches. Tests call them directly, so the
    // launch must have reached the model first: calling an empty std::function throws.
    std::function<void()> onAttention, onAccountChange, onUsageChanged, onChange;
    std::function<void(bool)> onPicker;
    // The completion handed over with the stop command. It is held rather than run, which keeps a
    // quit pending until the test calls it.
    std::function<void()> pendingStop;
    platform::InMemoryDefaultsStore store;

    std::string statusTitle() const override { return signedIn ? "运行中" : "未登录"; }
    bool credentialsExist() const override { return signedIn; }
    bool daemonNeedsAttention() const override { return attention; }
    std::optional<std::string> daemonProblem() const override {
        return attention ? std::optional<std::string>("后台服务已停止") : std::nullopt;
    }
    std::vector<std::string> recentActivity() const override { return {"12:00:01 · 已启动"}; }
    // The second text is what the tray's tool tip is expected to show: the day's cost when signed
    // in, the signed-out title otherwise. The first is empty when signed out.
    ShellUsagePresentation menuBarUsagePresentation() const override {
        return {signedIn ? "$1.20" : "", signedIn ? "今日 $1.20" : "Zentrova · 未登录"};
    }
    bool onboardingCompleted() const override { return onboardingDone; }
    bool uiPreviewEnabled() const override { return false; }
    bool hasIsolatedHome() const override { return isolated; }
    bool offersOnboarding() const override { return offers; }
    platform::DefaultsStore& defaults() override { return store; }
    void refreshSystemState() override { calls.push_back("refreshSystemState"); }
    void refreshPermissions(bool force) override {
        calls.push_back(force ? "refreshPermissions(true)" : "refreshPermissions(false)");
    }
    void measureServerLatency() override { calls.push_back("measureServerLatency"); }
    void startLiveSessionPolling() override { calls.push_back("startLiveSessionPolling"); }
    void stopLiveSessionPolling() override { calls.push_back("stopLiveSessionPolling"); }
    void startPopoverQuotaProbing() override { calls.push_back("startPopoverQuotaProbing"); }
    void stopPopoverQuotaProbing() override { calls.push_back("stopPopoverQuotaProbing"); }
    void refreshUsageNow() override { calls.push_back("refreshUsageNow"); }
    void recheckEnvironment() override { calls.push_back("recheckEnvironment"); }
    void notePopoverOpened() override { calls.push_back("popoverOpenGeneration+1"); }
    // Records both forms: a journal entry for the order relative to other calls, and the value
    // itself in page.
    void setPanelPage(PanelPage p) override {
        calls.push_back(p.page() == PanelPage::Case::home ? "panelPage=home" : "panelPage=other");
        page = p;
    }
    void applyQAHook(const std::string& value) override { calls.push_back("applyQAHook(" + value + ")"); }
    // Writes both durations as milliseconds, so a stop with a 5 s timeout and a 10 s settle time
    // reads "stop(5000,10000)". It returns without running the completion, as a stop still in
    // progress would.
    void stopForApplicationTermination(std::chrono::milliseconds timeout, std::chrono::milliseconds settle,
                                       std::function<void()> completion) override {
        calls.push_back("stop(" + std::to_string(timeout.count()) + "," + std::to_string(settle.count()) +
                        ")");
        pendingStop = std::move(completion);
    }
    void setOnDaemonNeedsAttention(std::function<void()> c) override { onAttention = std::move(c); }
    void setOnConversationAccountChange(std::function<void()> c) override { onAccountChange = std::move(c); }
    void setOnMenuBarUsageChanged(std::function<void()> c) override { onUsageChanged = std::move(c); }
    void setOnPickerVisibilityChange(std::function<void(bool)> c) override { onPicker = std::move(c); }
    void setOnChange(std::function<void()> c) override { onChange = std::move(c); }
};

// Writes the calls the session window makes into a journal it does not own. The journal belongs to
// the factory, so entries outlast a dropped model, and the factory has to outlive the models it
// made.
class RecordingSessionModel final : public SessionWindowModel {
public:
    std::vector<std::string>& journal;
    explicit RecordingSessionModel(std::vector<std::string>& j)
        : journal(j) {}
    void refresh() override { journal.push_back("refresh"); }
    void startPolling() override { journal.push_back("startPolling"); }
    void stopPolling() override { journal.push_back("stopPolling"); }
    void closeAccountDetail() override { journal.push_back("closeAccountDetail"); }
    // Journals the opening and drops the callback, so nothing in these tests is called back
    // through it.
    void windowOpened(std::function<void()>) override { journal.push_back("windowOpened"); }
    void windowClosed() override { journal.push_back("windowClosed"); }
    ui::Node body(const ui::Environment&) override { return ui::Node(MBPageHeader{"会话"}); }
};

// Counts how many models are built, which is how the tests tell a reused model from a new one. All
// its models share the one journal, so the order of calls stays visible across a change of model.
class CountingSessionFactory final : public SessionWindowModelFactory {
public:
    int made = 0;
    std::vector<std::string> journal;
    std::shared_ptr<SessionWindowModel> make(ShellModel&) override {
        ++made;
        return std::make_shared<RecordingSessionModel>(journal);
    }
};

/// Window contents that say which opening made them and expose their callbacks.
class RecordingHealthViews final : public HealthWindowViews {
public:
    // Each call takes the next number and the returned body captures it by value. A body from the
    // first call keeps reading "check 1" after a second call, so the label proves which content a
    // window is showing. The callbacks kept are those of the latest call.
    ViewBody environmentCheck(ShellModel&, std::function<void()> onRepair,
                              std::function<void()> redraw) override {
        ++checksMade;
        repair = std::move(onRepair);
        this->redraw = std::move(redraw);
        const int made = checksMade;
        return [made](const ui::Environment&) {
            return ui::Node(MBPageHeader{"check " + std::to_string(made)});
        };
    }
    // Keeps the finish callback so that a test can end the guide without clicking through it.
    ViewBody onboarding(ShellModel&, std::function<void()> onFinish) override {
        ++guidesMade;
        finish = std::move(onFinish);
        return [](const ui::Environment&) { return ui::Node(MBPageHeader{"guide"}); };
    }
    int checksMade = 0;
    int guidesMade = 0;
    std::function<void()> repair;
    std::function<void()> redraw;
    std::function<void()> finish;
};

// Reports that a move is needed and then holds its completion. The launch stays in its waiting
// state, with no model built, until the test calls completion.
class FakeHomeMove final : public HomeDirectoryMove {
public:
    std::function<void()> completion;
    bool launchNeedsMigration() override { return true; }
    void resolveOffMain(std::function<void()> done) override { completion = std::move(done); }
};

/// Keeps the routes it was given and the fallback window's showings.
class RecordingPanelViews final : public PanelViewFactory {
public:
    int panels = 0;
    int fallbacks = 0;
    // Overwritten by whichever view was made last. Once a fallback window has been opened, these
    // are the routes that window was given, not the panel's.
    PanelRoutes routes;
    // Shared with the delegate rather than copied, so a later showing of the same window is seen
    // through this pointer: count goes from 1 to 2 while fallbacks stays at 1.
    std::shared_ptr<const FallbackShowing> showing;

    ViewBody panel(ShellModel&, PanelRoutes given) override {
        ++panels;
        routes = std::move(given);
        return [](const ui::Environment&) { return ui::Node(MBPageHeader{"panel"}); };
    }
    ViewBody fallbackWindow(ShellModel&, std::shared_ptr<const FallbackShowing> given,
                            PanelRoutes r) override {
        ++fallbacks;
        showing = std::move(given);
        routes = std::move(r);
        return [](const ui::Environment&) { return ui::Node(MBPageHeader{"fallback"}); };
    }
};

class AppLifecycleDelegateTest : public ::testing::Test {
protected:
    void SetUp() override { sessions = std::make_shared<CountingSessionFactory>(); }

    // Builds the delegate from the fixture's parts and runs both launch steps in order. Anything a
    // test wants in place at launch, such as the model's flags, the tray's state or the view
    // factories, has to be set before this call.
    void launch(std::shared_ptr<HomeDirectoryMove> move = nullptr, std::string qa = {}) {
        delegate = AppLifecycleDelegate::make({
            .host = &host,
            .makeModel =
                [this] {
                    // Runs when the delegate asks for its model, which during a home move is later
                    // than launch itself. The model is moved out, so pendingModel is null
                    // afterwards and a second launch in one test needs a new one. The raw pointer
                    // stays usable for as long as the delegate keeps the model.
                    ++modelsBuilt;
                    auto m = std::move(pendingModel);
                    model = m.get();
                    return m;
                },
            .sessions = sessions,
            .homeMove = std::move(move),
            .panelViews = panelViews,
            .health = health,
            .startWatchdog = {},
            .logDirectory = logs.path(),
            .qaPanel = std::move(qa),
            .notifications = &center,
            .releaseIdleMemory = [this] { ++memoryReleases; },
            .mainExecutor = platform::MainQueue::shared().executor(),
            .sleeper = &platform::SystemSleeper::shared(),
            .quitBegins = [this] { ++quitsBegun; },
        });
        delegate->prepareLaunch();
        delegate->finishLaunch();
    }
    /// A new desktop for the next case of a table; the delegate of the last one goes first.
    void freshHost() {
        // The delegate was given the host's address, so it has to be gone before the host is
        // destroyed. Rebuilding in the same storage keeps that address right for the next
        // delegate. The log directory, the notification center and the counters carry over, and so
        // does the spent pendingModel, which the caller replaces.
        delegate.reset();
        host.~RecordingShellHost();
        new (&host) RecordingShellHost();
    }
    std::string launchLog() { return fileText(logs / LaunchLog::fileName); }

    RecordingShellHost host;
    // The model to be launched with. Tests set its fields before launch and go through model
    // afterwards.
    std::unique_ptr<RecordingShellModel> pendingModel = std::make_unique<RecordingShellModel>();
    RecordingShellModel* model = nullptr;
    int modelsBuilt = 0;
    int memoryReleases = 0;
    int quitsBegun = 0;
    std::shared_ptr<CountingSessionFactory> sessions;
    // Left null unless a test sets it. The panel then shows the ShellPlaceholderView, whose
    // identifiers several tests look up and click.
    std::shared_ptr<PanelViewFactory> panelViews;
    std::shared_ptr<HealthWindowViews> health;
    platform::NotificationCenter center;
    zentrova::testing::TempDir logs{"launch-logs"};
    // Declared last so that it is destroyed first: members go in reverse order, and the delegate
    // holds pointers to the host and the notification center above.
    std::shared_ptr<AppLifecycleDelegate> delegate;
};

// The full sequence one opening of the panel sends to the model. It is compared as a whole vector,
// so an extra, missing or reordered call fails the test.
const std::vector<std::string> popoverCalls = {
    "refreshSystemState", "refreshPermissions(false)", "measureServerLatency",     "popoverOpenGeneration+1",
    "panelPage=home",     "startLiveSessionPolling",   "startPopoverQuotaProbing",
};

} // namespace

TEST_F(AppLifecycleDelegateTest, RightThenLeftClickOpensTheMenuThenThePanelWithItsCallsInOrder) {
    launch();
    ASSERT_EQ(modelsBuilt, 1);
    EXPECT_EQ(host.tray().toolTip, "Zentrova · 未登录");
    // Drops what the launch itself recorded, so the comparisons below cover the clicks alone.
    model->calls.clear();

    auto menu = host.rightClick();
    std::vector<std::string> titles;
    for (const auto& item : menu)
        titles.push_back(item.kind == ui::MenuItem::Kind::divider ? "---" : item.title);
    EXPECT_EQ(titles, (std::vector<std::string>{tr("打开面板…"), tr("立即刷新"), tr("设置…"), tr("检查更新…"),
                                                "---", tr("退出")}));
    EXPECT_TRUE(menu[3].disabled); // no updater controller
    EXPECT_EQ(menu[5].shortcut, ui::KeyboardShortcut{"q"});
    EXPECT_FALSE(host.panel().shown);
    // Opening the menu must not count as opening the panel: no refresh, no probing and no page
    // change reaches the model.
    EXPECT_TRUE(model->calls.empty());

    host.leftClick();
    EXPECT_TRUE(host.panel().shown);
    EXPECT_EQ(model->calls, popoverCalls);
    auto panel = host.inspect(host.panel().body);
    EXPECT_EQ(panel.root().get(ShellPlaceholderView::statusIdentifier).label(), "未登录");

    // A second left click closes it; with no fallback window the live polling stops.
    model->calls.clear();
    host.leftClick();
    EXPECT_FALSE(host.panel().shown);
    EXPECT_EQ(model->calls, (std::vector<std::string>{"stopPopoverQuotaProbing", "stopLiveSessionPolling"}));
}

// Walks the idle timer up to one millisecond before its end and then over it, so both an early and
// a late release are caught.
TEST_F(AppLifecycleDelegateTest, MemoryIsGivenBackOnlyAfterTheTraySatIdleSinceLaunchOrTheLastClose) {
    const auto delay = AppLifecycleDelegate::memoryReleaseDelay;
    launch();
    host.advance(delay - 1ms);
    EXPECT_EQ(memoryReleases, 0);
    host.advance(1ms);
    EXPECT_EQ(memoryReleases, 1);

    // Nothing while the panel is open; its close starts the wait anew, and a window opened
    // within it holds it off until that window closes too.
    host.leftClick();
    host.advance(2 * delay);
    EXPECT_EQ(memoryReleases, 1);
    host.leftClick();
    // Half the wait passes before the session window opens. That half is not credited later: after
    // the window closes, the release still takes the full delay, as the step at delay - 1ms shows.
    host.advance(delay / 2);
    delegate->showSessionWindow();
    host.advance(2 * delay);
    EXPECT_EQ(memoryReleases, 1);
    host.closeWindow(tr("会话"));
    host.advance(delay - 1ms);
    EXPECT_EQ(memoryReleases, 1);
    host.advance(1ms);
    EXPECT_EQ(memoryReleases, 2);
    // One release for each idle stretch, not a repeating timer: ten further delays add nothing.
    host.advance(10 * delay);
    EXPECT_EQ(memoryReleases, 2);
}

// The live polling serves both the panel and the fallback window, so it stops when the later of
// the two closes. The quota probing belongs to the panel alone and ends with it.
TEST_F(AppLifecycleDelegateTest, ClosingThePanelKeepsTheLivePollingWhileTheFallbackWindowIsOpen) {
    launch();
    delegate->showFallbackWindow();
    host.leftClick();
    model->calls.clear();
    host.dismissPanel();
    EXPECT_EQ(model->calls, std::vector<std::string>{"stopPopoverQuotaProbing"});

    // Closing the fallback window with the panel closed stops it.
    model->calls.clear();
    host.closeWindow("Zentrova");
    EXPECT_EQ(model->calls, std::vector<std::string>{"stopLiveSessionPolling"});
    EXPECT_FALSE(delegate->hasWindow("fallback"));
}

TEST_F(AppLifecycleDelegateTest, MenuItemsActAndQuitWaitsForTheModelsStop) {
    launch();
    model->calls.clear();
    ASSERT_TRUE(host.chooseMenuItem(tr("设置…")));
    EXPECT_TRUE(host.panel().shown);
    // Opening the panel sets the home page as part of its sequence, so the settings page has to be
    // set after it. Being the last call proves that; the other way round, the panel would end up
    // on home.
    EXPECT_EQ(model->calls.back(), "panelPage=other");
    EXPECT_EQ(model->page->page(), PanelPage::Case::settings);
    ASSERT_TRUE(host.chooseMenuItem(tr("立即刷新")));
    EXPECT_EQ(model->calls.back(), "refreshUsageNow");
    ASSERT_TRUE(host.chooseMenuItem(tr("打开面板…")));
    EXPECT_TRUE(host.hasWindow(tr("用量与额度")));
    // This item opens the usage window, not the tray's panel, and the panel that the settings item
    // left open closes with it.
    EXPECT_FALSE(host.panel().shown);
    // The item is disabled without an updater, and choosing it is refused.
    EXPECT_FALSE(host.chooseMenuItem(tr("检查更新…")));

    ASSERT_TRUE(host.chooseMenuItem(tr("退出")));
    EXPECT_EQ(model->calls.back(), "stop(5000,10000)");
    // The stop has been asked for but not completed, so the application must still be running. It
    // ends, with code 0, once the model reports back through pendingStop.
    EXPECT_FALSE(host.terminatedWith());
    ASSERT_TRUE(host.chooseMenuItem(tr("退出"))); // a second quit while stopping asks nothing more
    EXPECT_EQ(std::count(model->calls.begin(), model->calls.end(), "stop(5000,10000)"), 1);
    model->pendingStop();
    EXPECT_EQ(host.terminatedWith(), 0);
}

// Runs the check once for each combination that matters. The window and the log line go together:
// both appear when the icon is unreachable or the daemon needs attention, and neither appears
// otherwise.
TEST_F(AppLifecycleDelegateTest, ReachabilityCheckWritesItsLineOnceAndOpensTheFallbackWindow) {
    struct Case {
        bool reachable;
        bool attention;
        std::optional<ui::Rect> geometry;
        // Null stands for a launch that opens no window and writes no log.
        const char* line;
    };
    // A reported geometry can overrule a tray that calls itself reachable: a rectangle at x 5000
    // or one of zero width gives "reachable: false", while one at x 100 and 22 wide passes. With
    // no geometry the tray's own answer stands. In the last row the icon is reachable and
    // attention alone opens the window.
    const Case cases[] = {
        {true, false, std::nullopt, nullptr},
        {true, false, ui::Rect{100, 0, 22, 22}, nullptr},
        {false, false, std::nullopt,
         "launch: fallback window shown (status item reachable: false, daemon needs attention: false)"},
        {true, false, ui::Rect{5000, 0, 22, 22},
         "launch: fallback window shown (status item reachable: false, daemon needs attention: false)"},
        {true, false, ui::Rect{100, 0, 0, 22},
         "launch: fallback window shown (status item reachable: false, daemon needs attention: false)"},
        {true, true, std::nullopt,
         "launch: fallback window shown (status item reachable: true, daemon needs attention: true)"},
    };
    for (const auto& c : cases) {
        freshHost();
        // The directory is shared by all the cases, so a line left by an earlier one would break
        // the count of one line or the check that no file exists.
        std::filesystem::remove(logs / LaunchLog::fileName);
        pendingModel = std::make_unique<RecordingShellModel>();
        pendingModel->attention = c.attention;
        host.setTrayReachable(c.reachable);
        host.setTrayGeometry(c.geometry);
        launch();
        // The check is due exactly 4 s after launch: nothing at 3999 ms, the window one
        // millisecond later.
        host.advance(3999ms);
        EXPECT_FALSE(host.hasWindow("Zentrova"));
        host.advance(1ms);
        EXPECT_EQ(host.hasWindow("Zentrova"), c.line != nullptr) << c.reachable << c.attention;
        // Far beyond the check, so a check that repeated would have added a second line or opened
        // a window late.
        host.advance(10min);
        if (c.line == nullptr) {
            EXPECT_FALSE(std::filesystem::exists(logs / LaunchLog::fileName));
            continue;
        }
        const auto log = launchLog();
        // One line: "<ISO 8601 UTC, whole seconds> <text>\n".
        ASSERT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
        // The stamp YYYY-MM-DDTHH:MM:SSZ takes 20 characters, and the space and the final newline
        // make 22. So T sits at index 10, Z at 19, the space at 20, and the text starts at 21.
        EXPECT_EQ(log.size(), 22 + std::string(c.line).size()) << log;
        EXPECT_EQ(log.substr(21), std::string(c.line) + "\n");
        EXPECT_EQ(log[10], 'T');
        EXPECT_EQ(log[19], 'Z');
        EXPECT_EQ(log[20], ' ');
        EXPECT_TRUE(delegate->fallbackShownThisLaunch());
        // The fallback window asks for no size of its own, unlike the first-run guide, which has
        // the same title but a fixed 530 by 650.
        EXPECT_EQ(host.window("Zentrova").spec.contentSize, std::nullopt);
        EXPECT_FALSE(host.window("Zentrova").spec.resizable);
        delegate.reset();
    }
}

// A fallback window already shown makes the check at 4 s redundant. Even with the icon unreachable
// it neither logs nor opens a second window.
TEST_F(AppLifecycleDelegateTest, AttentionBeforeTheCheckOpensTheWindowAndTheCheckThenDoesNothing) {
    host.setTrayReachable(false);
    launch();
    model->onAttention();
    ASSERT_TRUE(host.hasWindow("Zentrova"));
    host.advance(5s);
    EXPECT_FALSE(std::filesystem::exists(logs / LaunchLog::fileName));
    EXPECT_EQ(host.windowsMade().size(), 1u);
    // Asked again while open: the same window, its content rebuilt, to the front.
    model->onAttention();
    EXPECT_EQ(host.windowsMade().size(), 1u);
    EXPECT_EQ(host.window("Zentrova").rebuilds, 1);
    // The first showing counts as one and the repeated request as the second.
    EXPECT_EQ(host.window("Zentrova").fronts, 2);
}

// A reopen is the user asking for something to look at, so it does not depend on reachability or
// on the daemon's state as the timed check does.
TEST_F(AppLifecycleDelegateTest, ReopenShowsTheFallbackWindowEvenWithTheIconVisible) {
    launch();
    delegate->openedAgain();
    EXPECT_TRUE(host.hasWindow("Zentrova"));
}

// While the home directory moves there is a tray item but no model, so what needs the model has to
// wait or do without it.
TEST_F(AppLifecycleDelegateTest, HomeMoveShowsAPlaceholderQuitsAtOnceAndServesAnEarlierReopenAfterIt) {
    auto move = std::make_shared<FakeHomeMove>();
    launch(move);
    EXPECT_EQ(modelsBuilt, 0);
    EXPECT_EQ(host.tray().toolTip, tr("正在升级数据目录…"));
    auto menu = host.rightClick();
    ASSERT_EQ(menu.size(), 1u);
    EXPECT_EQ(menu[0].title, tr("正在升级数据目录…"));
    EXPECT_TRUE(menu[0].disabled);
    // A reopen during the move does not build the model; it is served once the launch completes.
    delegate->openedAgain();
    EXPECT_EQ(modelsBuilt, 0);
    EXPECT_FALSE(host.hasWindow("Zentrova"));
    // There is no model to stop yet, so the reply allows termination at once. The same question
    // after the move answers later, because the model then has to stop first.
    EXPECT_EQ(delegate->quitReply(), TerminateReply::now);

    // Ends the move, on which the launch goes on to build the model and then serves the reopen it
    // had put off.
    move->completion();
    EXPECT_EQ(modelsBuilt, 1);
    EXPECT_EQ(host.traysMade(), 1); // the placeholder became the real item
    EXPECT_EQ(host.tray().toolTip, "Zentrova · 未登录");
    EXPECT_TRUE(host.hasWindow("Zentrova"));
    EXPECT_EQ(delegate->quitReply(), TerminateReply::later);
}

// With the move still pending there is no stop to wait for, so the host is terminated directly
// with code 0 and the model is never built.
TEST_F(AppLifecycleDelegateTest, QuitBeforeTheModelExistsEndsAtOnce) {
    launch(std::make_shared<FakeHomeMove>());
    delegate->requestQuit();
    EXPECT_EQ(host.terminatedWith(), 0);
    EXPECT_EQ(modelsBuilt, 0);
    // Told first, and once for a quit asked for again.
    delegate->requestQuit();
    EXPECT_EQ(quitsBegun, 1);
}

TEST_F(AppLifecycleDelegateTest, PresentationSignedInAndOutAndTheRobotFollowsTheAppearance) {
    // The tray's usage image is drawn with the desktop's fonts.
    ui::qt::OffscreenDesktop::use();
    // Set before launch, because the first tray presentation is made while launching and is
    // checked without any further event.
    pendingModel->signedIn = true;
    host.setDark(true);
    launch();
    EXPECT_EQ(host.tray().toolTip, "今日 $1.20");
    EXPECT_EQ(host.tray().scheme, ui::ColorScheme::dark);
    ASSERT_TRUE(host.tray().image);
    // The last drawing command carries the colour that has to stand out from the menu bar: white
    // in the dark appearance, black in the light one.
    EXPECT_EQ(host.tray().image->commands.back().fill, ui::Color::white());
    model->signedIn = false;
    host.setDark(false);
    // Changing the model's flag tells the delegate nothing by itself; this callback is what makes
    // it read the presentation again.
    model->onUsageChanged();
    EXPECT_EQ(host.tray().toolTip, "Zentrova · 未登录");
    EXPECT_EQ(host.tray().image->commands.back().fill, ui::Color::black());
    // The 60 s timer redraws too.
    model->signedIn = true;
    host.advance(60s);
    EXPECT_EQ(host.tray().toolTip, "今日 $1.20");
}

// An isolated home suppresses the guide even though onboarding is not done. The hook then waits
// one second: at 999 ms the panel is still closed, at 1000 ms it is open.
TEST_F(AppLifecycleDelegateTest, QAHookInAnIsolatedHomeOpensThePanelAfterASecondAndKeepsIt) {
    pendingModel->isolated = true;
    pendingModel->onboardingDone = false;
    launch(nullptr, "settings");
    EXPECT_FALSE(delegate->hasWindow("onboarding")); // never at launch in an isolated home
    EXPECT_EQ(host.panel().behavior, PanelBehavior::applicationDefined);
    host.advance(999ms);
    EXPECT_FALSE(host.panel().shown);
    host.advance(1ms);
    EXPECT_TRUE(host.panel().shown);
    // The hook is applied after the panel has opened. The opening sequence sets the home page, so
    // a hook applied earlier would have its page replaced.
    EXPECT_EQ(model->calls.back(), "applyQAHook(settings)");
}

TEST_F(AppLifecycleDelegateTest, OnboardingAtLaunch) {
    struct Case {
        bool onboardingDone;
        bool offersOnboarding;
        bool onboarding;
    };
    // The guide opens in the second row alone: it has to be both unfinished and on offer. A
    // finished guide and one that is not offered each keep it closed.
    for (const Case c : {Case{true, true, false}, Case{false, true, true}, Case{false, false, false}}) {
        freshHost();
        pendingModel = std::make_unique<RecordingShellModel>();
        pendingModel->onboardingDone = c.onboardingDone;
        pendingModel->offers = c.offersOnboarding;
        launch();
        // Asked of the delegate by its own window name, because the guide and the fallback window
        // share the title "Zentrova" and the host finds windows by title.
        EXPECT_EQ(delegate->hasWindow("onboarding"), c.onboarding);
        if (c.onboarding) {
            EXPECT_EQ(host.window("Zentrova").spec.contentSize, (ui::Size{530, 650}));
            host.closeWindow("Zentrova");
            EXPECT_FALSE(delegate->hasWindow("onboarding"));
        }
        delegate.reset();
    }
}

// Asks for each window twice, some through notifications and some directly. A second request has
// to bring the first window forward, so four windows exist in the end, each fronted twice.
TEST_F(AppLifecycleDelegateTest, EachWindowOnceAtItsSize) {
    launch();
    center.post(AppLifecycleDelegate::openUsagePanelNotification);
    center.post(AppLifecycleDelegate::openUsagePanelNotification);
    delegate->showEnvironmentCheckWindow();
    delegate->showEnvironmentCheckWindow();
    center.post(AppLifecycleDelegate::openSessionWindowNotification);
    center.post(AppLifecycleDelegate::openSessionWindowNotification);
    delegate->showOnboarding();
    delegate->showOnboarding();
    struct Expected {
        std::string title;
        ui::Size size;
        bool resizable;
        std::optional<ui::Size> minimum;
    };
    // Listed in the order the windows are opened above, since the loop pairs the rows with the
    // host's windows by index. The two windows that cannot be resized have no minimum size.
    const Expected expected[] = {{tr("用量与额度"), {900, 600}, true, ui::Size{760, 520}},
                                 {tr("环境检查"), {420, 620}, false, std::nullopt},
                                 {tr("会话"), {900, 580}, true, ui::Size{720, 460}},
                                 {"Zentrova", {530, 650}, false, std::nullopt}};
    ASSERT_EQ(host.windowsMade().size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
        const auto& w = *host.windowsMade()[i];
        EXPECT_EQ(w.spec.title, expected[i].title);
        EXPECT_EQ(w.spec.contentSize, expected[i].size) << w.spec.title;
        EXPECT_EQ(w.spec.resizable, expected[i].resizable) << w.spec.title;
        EXPECT_EQ(w.spec.minimumSize, expected[i].minimum) << w.spec.title;
        EXPECT_EQ(w.fronts, 2) << w.spec.title;
    }
    // The environment check rebuilt its content without a second check.
    EXPECT_EQ(host.window(tr("环境检查")).rebuilds, 1);
    EXPECT_EQ(std::count(model->calls.begin(), model->calls.end(), "recheckEnvironment"), 1);
    for (const std::string& title : {tr("用量与额度"), tr("环境检查"), tr("会话"), std::string("Zentrova")}) {
        host.closeWindow(title);
        EXPECT_FALSE(host.hasWindow(title)) << title;
    }
}

// Follows the callbacks that the health views are given: repair leads from the check to the guide,
// and finish closes the guide while the check stays open.
TEST_F(AppLifecycleDelegateTest, HealthWindowsShowTheirViewsFreshAtEachOpeningAndCloseWhenDone) {
    auto views = std::make_shared<RecordingHealthViews>();
    health = views;
    launch();
    delegate->showEnvironmentCheckWindow();
    // Reads the first text of the window's current body, which for the recording views is the
    // header that names the opening.
    auto label = [&](const std::string& title) {
        return host.inspect(host.window(title).body).root().texts().front();
    };
    EXPECT_EQ(label(tr("环境检查")), "check 1");
    // Reopening builds a fresh view into the same window, without a second check.
    delegate->showEnvironmentCheckWindow();
    EXPECT_EQ(views->checksMade, 2);
    EXPECT_EQ(label(tr("环境检查")), "check 2");
    EXPECT_EQ(std::count(model->calls.begin(), model->calls.end(), "recheckEnvironment"), 1);
    // Its repair opens the first-run guide, whose finish closes that window.
    views->repair();
    ASSERT_TRUE(delegate->hasWindow("onboarding"));
    EXPECT_EQ(label("Zentrova"), "guide");
    views->finish();
    EXPECT_FALSE(delegate->hasWindow("onboarding"));
    EXPECT_TRUE(delegate->hasWindow("environment"));
    views->redraw(); // with the window open: asks it to update, nothing else
    EXPECT_EQ(views->guidesMade, 1);
}

// A first opening without a page lands on usage. The settings notification then switches the open
// window instead of making another.
TEST_F(AppLifecycleDelegateTest, UsageWindowPageFollowsTheRequest) {
    launch();
    delegate->showUsagePanelWindow(std::nullopt);
    EXPECT_EQ(delegate->usageWindowPage(), UsageWindowPage::usage);
    center.post(AppLifecycleDelegate::openUsageSettingsNotification);
    EXPECT_EQ(delegate->usageWindowPage(), UsageWindowPage::settings);
    EXPECT_EQ(host.windowsMade().size(), 1u);
    center.post(AppLifecycleDelegate::openUsagePanelNotification);
    // The plain panel notification names no page, so a window already on settings stays there
    // rather than jumping back to usage.
    EXPECT_EQ(delegate->usageWindowPage(), UsageWindowPage::settings);
}

// The window and its model have separate lifetimes. Closing the window ends the polling but keeps
// the model for the next opening; a change of account discards both.
TEST_F(AppLifecycleDelegateTest, SessionsModelOutlivesItsWindowAndGoesWithTheAccount) {
    launch();
    delegate->showSessionWindow();
    delegate->showSessionWindow();
    EXPECT_EQ(sessions->made, 1);
    // Only a new window starts the view state anew; bringing it to the front keeps it.
    EXPECT_EQ(sessions->journal, (std::vector<std::string>{"windowOpened", "refresh", "startPolling",
                                                           "refresh", "startPolling"}));
    sessions->journal.clear();
    host.closeWindow(tr("会话"));
    EXPECT_EQ(sessions->journal,
              (std::vector<std::string>{"windowClosed", "stopPolling", "closeAccountDetail"}));
    sessions->journal.clear();
    delegate->showSessionWindow();
    // Two windows have been made by now but still one model, so it is the window that is new.
    EXPECT_EQ(sessions->made, 1);
    EXPECT_EQ(sessions->journal.front(), "windowOpened");
    EXPECT_EQ(host.windowsMade().size(), 2u);

    // An account change closes the window and drops the model; the next opening builds a new one.
    model->onAccountChange();
    EXPECT_FALSE(host.hasWindow(tr("会话")));
    // With the model gone, nothing of the previous account can be shown by the next opening, which
    // has to build its own.
    EXPECT_EQ(delegate->sessionWindowModel(), nullptr);
    delegate->showSessionWindow();
    EXPECT_EQ(sessions->made, 2);
}

// The picker takes over while the panel is open, so the panel's behaviour is switched for that
// time and has to return to transient when the picker goes.
TEST_F(AppLifecycleDelegateTest, PanelStaysOpenBehindThePhoneFilePicker) {
    launch();
    host.leftClick();
    EXPECT_EQ(host.panel().behavior, PanelBehavior::transient);
    model->onPicker(true);
    EXPECT_EQ(host.panel().behavior, PanelBehavior::applicationDefined);
    model->onPicker(false);
    EXPECT_EQ(host.panel().behavior, PanelBehavior::transient);
}

TEST_F(AppLifecycleDelegateTest, FallbackWindowAndPanelLeadToTheWindows) {
    launch();
    delegate->showFallbackWindow();
    ASSERT_TRUE(host.clickInWindow("Zentrova", "zentrova.shell.open.environment"));
    EXPECT_TRUE(host.hasWindow(tr("环境检查")));
    ASSERT_TRUE(host.clickInWindow("Zentrova", "zentrova.shell.open.sessions"));
    EXPECT_TRUE(host.hasWindow(tr("会话")));
    host.leftClick();
    // The way to the environment check is offered in the fallback window and is absent from the
    // panel, though both are drawn from the same placeholder identifiers.
    EXPECT_FALSE(host.inspect(host.panel().body).root().find("zentrova.shell.open.environment"));
    ASSERT_TRUE(host.clickInPanel("zentrova.shell.open.usage"));
    EXPECT_TRUE(host.hasWindow(tr("用量与额度")));
    EXPECT_FALSE(host.panel().shown); // the usage window closes the panel
}

// Repeated showings of an open fallback window reuse the view already made. The delegate updates
// the shared showing object and rebuilds the window's content from it.
TEST_F(AppLifecycleDelegateTest, PanelViewsAreMadeOnceForThePanelAndAnewForEachFallbackShowing) {
    auto views = std::make_shared<RecordingPanelViews>();
    panelViews = views;
    launch();
    EXPECT_EQ(views->panels, 1);
    host.setTrayReachable(false);
    delegate->showFallbackWindow();
    ASSERT_EQ(views->fallbacks, 1);
    EXPECT_EQ(views->showing->count, 1u);
    EXPECT_FALSE(views->showing->iconReachable);
    // Shown again while open: the same window, a new showing with the reachability read now.
    host.setTrayReachable(true);
    delegate->showFallbackWindow();
    EXPECT_EQ(views->fallbacks, 1);
    EXPECT_EQ(views->showing->count, 2u);
    EXPECT_TRUE(views->showing->iconReachable);
    EXPECT_EQ(host.window("Zentrova").rebuilds, 1);

    // These routes came with the fallback window, the last view made. Calling them in turn shows
    // that each one reaches the delegate's own window or quit path.
    views->routes.showEnvironmentCheck();
    EXPECT_TRUE(host.hasWindow(tr("环境检查")));
    views->routes.openUsagePanel();
    EXPECT_EQ(delegate->usageWindowPage(), std::optional<UsageWindowPage>(UsageWindowPage::usage));
    views->routes.openSessions();
    EXPECT_TRUE(host.hasWindow(tr("会话")));
    views->routes.quit();
    EXPECT_EQ(model->calls.back(), "stop(5000,10000)");
}

TEST_F(AppLifecycleDelegateTest, PanelQuitButtonQuitsLikeTheMenu) {
    launch();
    host.leftClick();
    ASSERT_TRUE(host.clickInPanel(ShellPlaceholderView::quitIdentifier));
    // The same stop with the same limits as the menu's quit, so both ways out wait for the model.
    EXPECT_EQ(model->calls.back(), "stop(5000,10000)");
}

// Opens the panel and all five windows, then checks each body twice: as an inspected tree and as a
// picture rendered without a screen.
TEST_F(AppLifecycleDelegateTest, WindowViewsRenderOffscreenAndReadAsTheirTrees) {
    ui::qt::OffscreenDesktop::use();
    pendingModel->attention = true;
    launch();
    delegate->showFallbackWindow();
    delegate->showOnboarding();
    delegate->showEnvironmentCheckWindow();
    delegate->showSessionWindow();
    sessions.reset();
    delegate->showUsagePanelWindow(UsageWindowPage::settings);
    // Comes after the usage window, because opening that window closes the panel.
    host.leftClick();
    // Kept as build artefacts for a person to look at.
    const auto artifacts = zentrova::testing::TestEnvironment::buildDir() / "artifacts";
    std::filesystem::create_directories(artifacts);
    // The panel takes the first place, so the list's size is 1 when the first window is added and
    // the names run from "window-1", the fallback window, in opening order.
    std::vector<std::pair<std::string, ViewBody>> views{{"panel", host.panel().body}};
    for (const auto& w : host.windowsMade())
        views.emplace_back("window-" + std::to_string(views.size()), w->body);
    for (const auto& [name, body] : views) {
        auto tree = host.inspect(body);
        EXPECT_TRUE(tree.root().find(MBPageHeader::backIdentifier)) << name;
        ui::qt::HostedView view(body);
        // Lets the pending events of the newly hosted view run before its picture is taken.
        ui::qt::DesktopApplication::processEvents();
        const auto file = artifacts / ("shell-" + name + ".png");
        ASSERT_TRUE(view.saveImage(file)) << name;
        // A saved file can exist and still hold next to nothing, so a minimum size is asked for as
        // well.
        EXPECT_GT(std::filesystem::file_size(file), 1000u) << name;
    }
    auto panel = host.inspect(host.panel().body);
    // With attention set, the panel has to show the model's own problem text, not a general
    // notice.
    EXPECT_EQ(panel.root().get(ShellPlaceholderView::problemIdentifier).label(), "后台服务已停止");
    EXPECT_EQ(panel.root().get(ShellPlaceholderView::activityIdentifier).label(), "12:00:01 · 已启动");
    EXPECT_EQ(panel.root().get(ShellPlaceholderView::quitIdentifier).label(), tr("退出"));
}
