/*
 * Runs the application from launch through its tray icon, panel and windows to the quit. Launch
 * either completes at once or waits for the data directory's move behind a disabled tray menu;
 * completing it builds the model, connects its callbacks and arms the timers. Clicks, menu items
 * and notifications lead to the show methods, which bring an open window forward or make a new
 * one. A window's slot is emptied when it closes, so the slots, the panel and the model pointer
 * are the shared state that later callbacks test before they act.
 */
#include "app/AppMain/AppLifecycleDelegate.hpp"

#include "app/AppMain/LaunchLog.hpp"
#include "app/AppMain/RobotStatusImage.hpp"
#include "app/AppMain/ShellModel.hpp"
#include "app/AppMain/ShellViews.hpp"
#include "app/Localization/AppResources.hpp"
#include "app/UI/SessionsWindow/SessionWindowView.hpp"
#include "app/UI/Usage/UsageMenuBarButtonRenderer.hpp"
#include "app/UI/Usage/UsagePanelWindowModel.hpp"
#include "app/UI/Usage/UsagePanelWindowView.hpp"
#include "app/Update/AppUpdateConfig.hpp"
#include "app/Update/AppUpdater.hpp"
#include "domain/TestNetworkIsolation.hpp"
#include "platform/DefaultsStore.hpp"
#include "platform/NotificationCenter.hpp"
#include "platform/runtime/MainQueue.hpp"

#include <stdexcept>

namespace zentrova::app {

namespace {

using Field = std::unique_ptr<ShellWindow> AppLifecycleDelegate::*;

// The comparisons are strict, so rectangles that only touch do not overlap. An icon that starts at
// x 1920 beside a screen from 0 to 1920 fails 1920 < 1920 and counts as off that screen.
bool intersects(const ui::Rect& a, const ui::Rect& b) {
    return a.x < b.maxX() && b.x < a.maxX() && a.y < b.maxY() && b.y < a.maxY();
}

const char* flag(bool value) {
    return value ? "true" : "false";
}

using Link = ShellPlaceholderView::Link;

/// The panel's and the fallback window's ways to the windows, each holding the delegate weakly.
std::vector<Link> windowLinks(const std::weak_ptr<AppLifecycleDelegate>& weak, bool environmentCheck) {
    // The openers capture nothing, so they convert to plain function pointers, and each link
    // stores just that pointer and the weak reference.
    auto act = [weak](void (*open)(AppLifecycleDelegate&)) {
        return [weak, open] {
            if (auto self = weak.lock())
                open(*self);
        };
    };
    std::vector<Link> links{
        {"sessions", AppResources::tr("会话"), act([](AppLifecycleDelegate& d) { d.showSessionWindow(); })},
        {"usage", AppResources::tr("用量与额度"),
         act([](AppLifecycleDelegate& d) { d.showUsagePanelWindow(std::nullopt); })},
        {"onboarding", AppResources::tr("欢迎使用 Zentrova"),
         act([](AppLifecycleDelegate& d) { d.showOnboarding(); })},
    };
    // The placeholder panel passes false and the placeholder fallback window true, so the
    // environment check is offered in the fallback window alone.
    if (environmentCheck)
        links.push_back({"environment", AppResources::tr("环境检查"),
                         act([](AppLifecycleDelegate& d) { d.showEnvironmentCheckWindow(); })});
    return links;
}

} // namespace

std::shared_ptr<AppLifecycleDelegate> AppLifecycleDelegate::make(Dependencies dependencies) {
    if (!dependencies.mainExecutor || dependencies.sleeper == nullptr)
        throw std::invalid_argument("AppLifecycleDelegate: no main executor or sleeper");
    // The constructor is private, which make_shared cannot reach. A shared owner has to exist
    // before weak() gives a usable reference, so launch methods are called on the result, not from
    // the constructor.
    return std::shared_ptr<AppLifecycleDelegate>(new AppLifecycleDelegate(std::move(dependencies)));
}

// The host must be set and must outlive the delegate, because host_ is a reference to it. It is
// read from deps_, which is declared first and so already holds the moved dependencies.
AppLifecycleDelegate::AppLifecycleDelegate(Dependencies dependencies)
    : deps_(std::move(dependencies))
    , host_(*deps_.host) {
    if (deps_.notifications == nullptr)
        deps_.notifications = &platform::NotificationCenter::defaultCenter();
}

AppLifecycleDelegate::~AppLifecycleDelegate() {
    // A check under way reads the model's defaults: it ends here, before the model goes.
    if (updater_)
        updater_->stop();
}

// Calling this builds the model if there is none yet. Code that may run before launch completes
// therefore tests modelReady_ or model_ and does not call it.
ShellModel& AppLifecycleDelegate::model() {
    if (!model_)
        model_ = deps_.makeModel();
    return *model_;
}

// MARK: launch

void AppLifecycleDelegate::prepareLaunch() {
    if (deps_.startWatchdog)
        deps_.startWatchdog();
}

void AppLifecycleDelegate::finishLaunch() {
    // With nothing to migrate the launch completes within this call and the pending icon never
    // appears.
    if (!deps_.homeMove || !deps_.homeMove->launchNeedsMigration()) {
        completeLaunch();
        return;
    }
    installPendingStatusItem();
    // Until the callback runs modelReady_ stays false, so a reopen is only noted and a quit needs
    // no stop sequence.
    deps_.homeMove->resolveOffMain([weak = weak()] {
        if (auto self = weak.lock())
            self->completeLaunch();
    });
}

void AppLifecycleDelegate::completeLaunch() {
    // A second completion would register the observers again and start another updater, so it ends
    // here.
    if (modelReady_)
        return;
    modelReady_ = true;
    // This reads the model and thereby builds it if needed. It also makes the panel, whose
    // behaviour the QA hook on the next line changes.
    installStatusItem();
    applyQAHookIfRequested();
    auto& m = model();
    // The guide opens unasked only if it was not completed, the model offers it, and neither the
    // UI preview nor an isolated home is in use. The menu routes can still open it otherwise.
    if (!m.onboardingCompleted() && !m.uiPreviewEnabled() && m.offersOnboarding() && !m.hasIsolatedHome())
        showOnboarding();
    m.setOnDaemonNeedsAttention([weak = weak()] {
        if (auto self = weak.lock())
            self->showFallbackWindow();
    });
    m.setOnConversationAccountChange([weak = weak()] {
        if (auto self = weak.lock())
            self->onAccountChange();
    });
    auto observe = [this](const char* name, std::function<void(AppLifecycleDelegate&)> act) {
        // The tokens are kept as shared_ptr<void>, which remembers the real type's deleter, so
        // each token is destroyed properly together with the delegate's list.
        auto token = std::make_shared<platform::NotificationCenter::Token>(deps_.notifications->addObserver(
            name, [weak = weak(), act = std::move(act)](const platform::Notification&) {
                if (auto self = weak.lock())
                    act(*self);
            }));
        observers_.push_back(std::move(token));
    };
    observe(openSessionWindowNotification, [](AppLifecycleDelegate& self) { self.showSessionWindow(); });
    observe(openUsagePanelNotification,
            [](AppLifecycleDelegate& self) { self.showUsagePanelWindow(std::nullopt); });
    observe(openUsageSettingsNotification,
            [](AppLifecycleDelegate& self) { self.showUsagePanelWindow(UsageWindowPage::settings); });
    m.setOnMenuBarUsageChanged([weak = weak()] {
        if (auto self = weak.lock())
            self->refreshStatusItemPresentation();
    });
    m.setOnChange([weak = weak()] {
        if (auto self = weak.lock()) {
            if (self->panel_)
                self->panel_->setNeedsUpdate();
            // Pointers to members let one loop visit the five window slots; an empty slot is a
            // window that is not open and is passed over.
            for (Field field :
                 {&AppLifecycleDelegate::fallbackWindow_, &AppLifecycleDelegate::onboardingWindow_,
                  &AppLifecycleDelegate::environmentWindow_, &AppLifecycleDelegate::sessionWindow_,
                  &AppLifecycleDelegate::usageWindow_})
                if (auto& window = (*self).*field)
                    window->setNeedsUpdate();
        }
    });
    // The icon was already drawn by installStatusItem, so the first timed refresh may wait a full
    // interval.
    scheduleStatusRefresh();
    scheduleStatusItemReachabilityCheck();
    // The daily update check, for the default home only; a test process never checks by itself.
    if (AppUpdateConfig::automaticChecksAllowed(m.hasIsolatedHome(), std::nullopt) &&
        !domain::TestNetworkIsolation::isTestProcess()) {
        updater_ = AppUpdater::production(*deps_.mainExecutor, m.defaults(), *deps_.sleeper);
        updater_->start();
    }
    // Serves a reopen that arrived during the move. Showing the window also sets
    // fallbackShownThisLaunch_, so the reachability check armed above finds it set and does not
    // show it again.
    if (reopenWhilePending_) {
        reopenWhilePending_ = false;
        showFallbackWindow();
    }
    // Covers a launch that leaves only the tray icon. If a window is open when the delay ends
    // nothing is released, and closing that window schedules a new attempt.
    scheduleMemoryRelease();
}

bool AppLifecycleDelegate::anyWindowOpen() const {
    return onboardingWindow_ || fallbackWindow_ || environmentWindow_ || sessionWindow_ || usageWindow_;
}

// The panel object stays after it closes and must be asked whether it is shown, whereas a window's
// slot is null once it has closed.
bool AppLifecycleDelegate::anySurfaceOpen() const {
    return (panel_ && panel_->isShown()) || anyWindowOpen();
}

void AppLifecycleDelegate::scheduleMemoryRelease() {
    if (!deps_.releaseIdleMemory)
        return;
    // The last request wins: a panel opened and closed within the delay starts it again.
    const auto generation = ++memoryReleaseGeneration_;
    // Old timers are not cancelled but outdated by number. A close at 0 s takes generation 1 and
    // another at 15 s takes 2: the timer at 20 s compares 1 with 2 and returns, and the one at 35
    // s releases if nothing is open.
    host_.after(memoryReleaseDelay, [weak = weak(), generation] {
        auto self = weak.lock();
        if (!self || self->memoryReleaseGeneration_ != generation || self->quitting_ ||
            self->anySurfaceOpen())
            return;
        self->deps_.releaseIdleMemory();
    });
}

void AppLifecycleDelegate::scheduleStatusRefresh() {
    // A new call outdates the timer already waiting, so two refresh chains never run side by side.
    // Each tick arms the next one, which takes a new number in turn.
    const auto generation = ++statusTimerGeneration_;
    host_.after(statusRefreshInterval, [weak = weak(), generation] {
        auto self = weak.lock();
        if (!self || self->statusTimerGeneration_ != generation)
            return;
        self->refreshStatusItemPresentation();
        self->scheduleStatusRefresh();
    });
}

void AppLifecycleDelegate::applyQAHookIfRequested() {
    // The hook needs an isolated home as well as a value, so setting the value alone has no effect
    // on the default home.
    if (!model().hasIsolatedHome() || deps_.qaPanel.empty())
        return;
    // Stored as well as applied, because a panel made later takes its behaviour from this field.
    panelBehavior_ = PanelBehavior::applicationDefined;
    if (panel_)
        panel_->setBehavior(panelBehavior_);
    host_.after(qaHookDelay, [weak = weak()] {
        if (auto self = weak.lock()) {
            // showPopover puts the panel on its default page, so the hook is applied after it and
            // has the last word.
            self->showPopover();
            self->model().applyQAHook(self->deps_.qaPanel);
        }
    });
}

void AppLifecycleDelegate::openedAgain() {
    // Before the launch completes the model does not exist and must not be built here: the move of
    // the data directory is still resolving. The reopen is served once the launch completes.
    if (!modelReady_) {
        reopenWhilePending_ = true;
        return;
    }
    showFallbackWindow();
}

TerminateReply AppLifecycleDelegate::quitReply() {
    // Without a completed launch there is no model to stop, so the quit need not wait.
    if (!modelReady_)
        return TerminateReply::now;
    // After the reply "later" this callback is what ends the application: requestQuit calls
    // terminate itself only for the reply "now". It must therefore be passed on with the stop, not
    // run beforehand.
    model().stopForApplicationTermination(std::chrono::seconds(5), std::chrono::seconds(10), [weak = weak()] {
        if (auto self = weak.lock())
            self->host_.terminate(0);
    });
    return TerminateReply::later;
}

void AppLifecycleDelegate::requestQuit() {
    // The flag is never cleared, so a second quit request does not start the stop sequence twice.
    // It also holds back a memory release that is still waiting.
    if (quitting_)
        return;
    quitting_ = true;
    if (deps_.quitBegins)
        deps_.quitBegins();
    if (quitReply() == TerminateReply::now)
        host_.terminate(0);
}

// MARK: tray icon

void AppLifecycleDelegate::installPendingStatusItem() {
    const std::string upgrading = AppResources::tr("正在升级数据目录…");
    tray_ = host_.makeTray();
    tray_->setImage(RobotStatusImage::drawing(host_.environment().dark()), host_.environment().colorScheme);
    tray_->setToolTip(upgrading);
    // The menu shows a single disabled line and captures only its text, since no model exists yet
    // that it could read or act on.
    tray_->setMenuProvider([upgrading] {
        return std::vector<ui::MenuItem>{ui::MenuItem::command(upgrading, {}).withDisabled()};
    });
    // An empty handler makes a click do nothing while there is no panel; installStatusItem puts
    // the real one in its place.
    tray_->setOnActivate({});
    tray_->show();
}

void AppLifecycleDelegate::installStatusItem() {
    // The icon shown during the move is taken over, so there is one icon throughout, and its
    // tooltip, click handler and menu are replaced below.
    if (!tray_)
        tray_ = host_.makeTray();
    tray_->setToolTip("Zentrova");
    tray_->setOnActivate([weak = weak()] {
        if (auto self = weak.lock())
            self->statusItemClicked();
    });
    tray_->setMenuProvider([weak = weak()] {
        auto self = weak.lock();
        return self ? self->statusItemMenu() : std::vector<ui::MenuItem>{};
    });
    if (deps_.panelViews) {
        panel_ = host_.makePanel(deps_.panelViews->panel(model(), panelRoutes()));
    } else {
        // The view keeps the model's bare address. That holds because the delegate owns both and
        // declares panel_ after model_, so the panel is destroyed first.
        const ShellModel& m = model();
        panel_ = host_.makePanel([&m, weak = weak()](const ui::Environment& env) {
            return ShellPlaceholderView{"Zentrova", &m,
                                        [weak] {
                                            if (auto self = weak.lock())
                                                self->requestQuit();
                                        },
                                        320, windowLinks(weak, false)}
                .body(env);
        });
    }
    panel_->setBehavior(panelBehavior_);
    // Read once when the panel is made; a later change of the setting does not reach this panel.
    panel_->setAnimates(!host_.environment().reduceMotion);
    panel_->setOnClose([weak = weak()] {
        if (auto self = weak.lock())
            self->popoverDidClose();
    });
    // The panel stays open behind the phone-file picker, and is transient again once it closed.
    model().setOnPickerVisibilityChange([weak = weak()](bool visible) {
        auto self = weak.lock();
        if (!self || !self->panel_)
            return;
        self->panelBehavior_ = visible ? PanelBehavior::applicationDefined : PanelBehavior::transient;
        self->panel_->setBehavior(self->panelBehavior_);
    });
    refreshStatusItemPresentation();
    tray_->show();
}

void AppLifecycleDelegate::refreshStatusItemPresentation() {
    // Tests model_ directly, as model() would build one here.
    if (!tray_ || !model_)
        return;
    const auto presentation = model_->menuBarUsagePresentation();
    const auto env = host_.environment();
    // The robot with the usage reading beside it, in the tray's own colours at its pixel ratio.
    const UsageMenuBarButtonContent content{presentation.text, presentation.level, presentation.tooltip,
                                            presentation.bar};
    const auto image = UsageMenuBarButtonRenderer::image(RobotStatusImage::drawing(env.dark()), content,
                                                         env.dark(), env.displayScale);
    // The drawing first, for trays that take only drawings; a picture then replaces it.
    tray_->setImage(RobotStatusImage::drawing(env.dark()), env.colorScheme);
    // Without pixels the drawing set just before stays on the icon.
    if (!image.pixels.empty())
        tray_->setPicture(image.pixels, image.scale);
    // Until the usage reading has a tooltip of its own, the icon keeps the application's name.
    tray_->setToolTip(presentation.tooltip.empty() ? std::string("Zentrova") : presentation.tooltip);
}

void AppLifecycleDelegate::statusItemClicked() {
    togglePopover();
}

std::vector<ui::MenuItem> AppLifecycleDelegate::statusItemMenu() {
    auto weakSelf = weak();
    auto act = [weakSelf](std::function<void(AppLifecycleDelegate&)> body) {
        return [weakSelf, body = std::move(body)] {
            if (auto self = weakSelf.lock())
                body(*self);
        };
    };
    std::vector<ui::MenuItem> items;
    items.push_back(ui::MenuItem::command(AppResources::tr("打开面板…"), act([](AppLifecycleDelegate& self) {
                                              self.showUsagePanelWindow(std::nullopt);
                                          })));
    items.push_back(ui::MenuItem::command(AppResources::tr("立即刷新"), act([](AppLifecycleDelegate& self) {
                                              self.model().refreshUsageNow();
                                          })));
    items.push_back(ui::MenuItem::command(AppResources::tr("设置…"), act([](AppLifecycleDelegate& self) {
                                              // The page is chosen after the panel is shown,
                                              // because showPopover resets it; in the reverse
                                              // order the panel would open on its default page.
                                              self.showPopover();
                                              self.model().setPanelPage(PanelPage(PanelPage::Case::settings));
                                          })));
    // The update check runs by itself once a day (AppUpdater); there is no check on demand, so the
    // item stays, disabled.
    items.push_back(ui::MenuItem::command(AppResources::tr("检查更新…"), {}).withDisabled());
    items.push_back(ui::MenuItem::divider());
    items.push_back(ui::MenuItem::command(AppResources::tr("退出"),
                                          act([](AppLifecycleDelegate& self) { self.requestQuit(); }))
                        .withShortcut(ui::KeyboardShortcut{"q"}));
    return items;
}

void AppLifecycleDelegate::showPopover() {
    // Leaves before any refresh or polling starts, since with no panel there would be no close to
    // stop the polling again.
    if (!tray_ || !panel_)
        return;
    auto& m = model();
    m.refreshSystemState();
    m.refreshPermissions(false);
    m.measureServerLatency();
    m.notePopoverOpened();
    m.setPanelPage(PanelPage());
    // Both activities started here end in popoverDidClose, except that session polling goes on
    // while the fallback window is open.
    m.startLiveSessionPolling();
    m.startPopoverQuotaProbing();
    panel_->show(tray_->geometry());
    host_.activate();
}

void AppLifecycleDelegate::togglePopover() {
    // With no panel yet this goes to showPopover, which returns at once.
    if (panel_ && panel_->isShown())
        panel_->close();
    else
        showPopover();
}

void AppLifecycleDelegate::popoverDidClose() {
    if (!model_)
        return;
    // Quota probing belongs to the panel alone, so it stops whatever else is open.
    model_->stopPopoverQuotaProbing();
    // The fallback window shows the same live data and keeps the polling.
    if (!fallbackWindow_)
        model_->stopLiveSessionPolling();
    scheduleMemoryRelease();
}

void AppLifecycleDelegate::scheduleStatusItemReachabilityCheck() {
    host_.after(reachabilityDelay, [weak = weak()] {
        auto self = weak.lock();
        // A window already shown in this launch, by a reopen or by the daemon's callback, makes
        // the check needless.
        if (!self || self->fallbackShownThisLaunch_)
            return;
        // Silence needs both: an icon that can be reached and a daemon that is fine. Either one
        // failing brings up the window.
        if (self->statusItemIsReachable() && !self->model().daemonNeedsAttention())
            return;
        // Written before the window is shown. For an icon off every screen and a healthy daemon
        // the line ends in "(status item reachable: false, daemon needs attention: false)".
        LaunchLog::append(std::string("launch: fallback window shown (status item reachable: ") +
                              flag(self->statusItemIsReachable()) +
                              ", daemon needs attention: " + flag(self->model().daemonNeedsAttention()) + ")",
                          self->deps_.logDirectory);
        self->showFallbackWindow();
    });
}

bool AppLifecycleDelegate::statusItemIsReachable() const {
    if (!tray_ || !tray_->isReachable())
        return false;
    const auto frame = tray_->geometry();
    if (!frame)
        return true; // the tray does not tell where the icon is; it answered that it shows it
    // A frame without area cannot be clicked, so it counts as unreachable even though the tray
    // reports itself as shown.
    if (frame->width <= 0 || frame->height <= 0)
        return false;
    // Partial overlap with one screen is enough: on a screen from 0 to 1440, an icon from 1430 to
    // 1454 passes, as 1430 < 1440 and 0 < 1454. With no screens listed the answer is false.
    for (const auto& screen : host_.screens())
        if (intersects(*frame, screen))
            return true;
    return false;
}

void AppLifecycleDelegate::showFallbackWindow() {
    fallbackShownThisLaunch_ = true;
    fallbackIconReachable_ = statusItemIsReachable();
    // The object is shared with the view from the factory and changed in place. It is updated
    // before the window is built or rebuilt, so the content can read the values of this showing.
    fallbackShowing_->count++;
    fallbackShowing_->iconReachable = fallbackIconReachable_;
    auto& m = model();
    m.refreshSystemState();
    m.refreshPermissions(false);
    m.measureServerLatency();
    m.startLiveSessionPolling();
    // An open window is rebuilt and brought forward, after the same refreshes as for a new one.
    if (fallbackWindow_) {
        fallbackWindow_->rebuild();
        fallbackWindow_->front();
        host_.activate();
        return;
    }
    ViewBody body;
    if (deps_.panelViews) {
        body = deps_.panelViews->fallbackWindow(m, fallbackShowing_, panelRoutes());
    } else {
        const ShellModel* shown = &m;
        body = [shown, weak = weak()](const ui::Environment& env) {
            return ShellPlaceholderView{"Zentrova", shown,
                                        [weak] {
                                            if (auto self = weak.lock())
                                                self->requestQuit();
                                        },
                                        360, windowLinks(weak, true)}
                .body(env);
        };
    }
    fallbackWindow_ = makeWindow({"Zentrova", false, std::nullopt, std::nullopt}, std::move(body),
                                 &AppLifecycleDelegate::fallbackWindow_);
    fallbackWindow_->front();
    host_.activate();
}

// MARK: windows

std::unique_ptr<ShellWindow> AppLifecycleDelegate::makeWindow(WindowSpec spec, ViewBody body, Field field) {
    auto window = host_.makeWindow(std::move(spec), std::move(body));
    // One handler serves every window: the member pointer names the slot to empty. The caller must
    // store the returned window in that same slot, otherwise closing it would clear another one.
    window->setOnClose([weak = weak(), field] {
        if (auto self = weak.lock())
            self->windowClosed(field);
    });
    return window;
}

void AppLifecycleDelegate::windowClosed(Field field) {
    // The window is let go of after its close has returned.
    std::shared_ptr<ShellWindow> closed = std::move(this->*field);
    // The move has emptied the slot, so a second close notice for the same window finds nothing
    // and stops here. It also means the checks below already see the window as closed.
    if (!closed)
        return;
    // The empty function exists only to hold the last reference. The window is destroyed when the
    // host drops the function, not inside its own close callback.
    host_.after(std::chrono::milliseconds(0), [closed] {});
    if (field == &AppLifecycleDelegate::fallbackWindow_) {
        // The counterpart of the test in popoverDidClose: the panel and the fallback window share
        // the polling, and the last of them to close stops it.
        if (model_ && !(panel_ && panel_->isShown()))
            model_->stopLiveSessionPolling();
    } else if (field == &AppLifecycleDelegate::sessionWindow_) {
        // The session model itself is kept, so reopening the window continues with it; only its
        // activity ends here.
        if (sessionModel_) {
            sessionModel_->windowClosed();
            sessionModel_->stopPolling();
            sessionModel_->closeAccountDetail();
        }
    }
    scheduleMemoryRelease();
}

PanelRoutes AppLifecycleDelegate::panelRoutes() {
    auto act = [weak = weak()](void (*open)(AppLifecycleDelegate&)) {
        return [weak, open] {
            if (auto self = weak.lock())
                open(*self);
        };
    };
    // The entries are matched by position to the members of PanelRoutes. They all have the same
    // type, so two in the wrong order would still compile and a button would open the wrong
    // window.
    return {
        act([](AppLifecycleDelegate& self) { self.showOnboarding(); }),
        act([](AppLifecycleDelegate& self) { self.showSessionWindow(); }),
        act([](AppLifecycleDelegate& self) { self.showUsagePanelWindow(std::nullopt); }),
        act([](AppLifecycleDelegate& self) { self.showEnvironmentCheckWindow(); }),
        act([](AppLifecycleDelegate& self) { self.requestQuit(); }),
        act([](AppLifecycleDelegate& self) {
            if (self.panel_)
                self.panel_->setNeedsUpdate();
            if (self.fallbackWindow_)
                self.fallbackWindow_->setNeedsUpdate();
        }),
    };
}

// Takes fixed keys, not the titles on screen: "fallback" finds the window titled Zentrova, while
// "Zentrova" gives false, as does any other unknown key.
bool AppLifecycleDelegate::hasWindow(const std::string& title) const {
    if (title == "onboarding")
        return onboardingWindow_ != nullptr;
    if (title == "fallback")
        return fallbackWindow_ != nullptr;
    if (title == "environment")
        return environmentWindow_ != nullptr;
    if (title == "sessions")
        return sessionWindow_ != nullptr;
    if (title == "usage")
        return usageWindow_ != nullptr;
    return false;
}

void AppLifecycleDelegate::showOnboarding() {
    if (onboardingWindow_) {
        onboardingWindow_->front();
        host_.activate();
        return;
    }
    const ShellModel* shown = &model();
    ViewBody guide;
    // Without the health views guide stays empty and the window draws the placeholder.
    if (deps_.health)
        guide = deps_.health->onboarding(model(), [weak = weak()] {
            // The guide may report its end after its window was closed, so the slot is tested
            // before closing.
            if (auto self = weak.lock(); self && self->onboardingWindow_)
                self->onboardingWindow_->close();
        });
    onboardingWindow_ = makeWindow(
        {"Zentrova", false, ui::Size{530, 650}, std::nullopt},
        [shown, guide](const ui::Environment& env) {
            if (guide)
                return guide(env);
            return ShellPlaceholderView{AppResources::tr("欢迎使用 Zentrova"), shown, {}, 530}.body(env);
        },
        &AppLifecycleDelegate::onboardingWindow_);
    // These refreshes belong to a newly made window; a guide that is already open is only brought
    // forward.
    model().refreshSystemState();
    model().refreshPermissions(false);
    onboardingWindow_->front();
    host_.activate();
}

void AppLifecycleDelegate::showEnvironmentCheckWindow() {
    // Each opening shows a fresh view, its groups closed.
    if (deps_.health)
        *environmentContent_ = deps_.health->environmentCheck(
            model(),
            [weak = weak()] {
                if (auto self = weak.lock())
                    self->showOnboarding();
            },
            [weak = weak()] {
                if (auto self = weak.lock(); self && self->environmentWindow_)
                    self->environmentWindow_->setNeedsUpdate();
            });
    if (environmentWindow_) {
        // A fresh root view; no new check.
        environmentWindow_->rebuild();
        environmentWindow_->front();
        host_.activate();
        return;
    }
    const ShellModel* shown = &model();
    // The body shares the content holder and reads through it at each drawing. That is how the
    // assignment above reaches a window that is already open, without making a new window.
    environmentWindow_ = makeWindow(
        {AppResources::tr("环境检查"), false, ui::Size{420, 620}, std::nullopt},
        [shown, content = environmentContent_](const ui::Environment& env) {
            if (*content)
                return (*content)(env);
            return ShellPlaceholderView{AppResources::tr("环境检查"), shown, {}, 420}.body(env);
        },
        &AppLifecycleDelegate::environmentWindow_);
    model().recheckEnvironment();
    environmentWindow_->front();
    host_.activate();
}

void AppLifecycleDelegate::showSessionWindow() {
    if (panel_ && panel_->isShown())
        panel_->close();
    // A model is made at the first opening and again after an account change dropped the old one.
    // Without a factory it stays null and the window shows the placeholder.
    const bool newModel = !sessionModel_ && deps_.sessions;
    if (newModel)
        sessionModel_ = deps_.sessions->make(model());
    const bool newWindow = !sessionWindow_;
    if (newWindow) {
        const ShellModel* shown = &model();
        sessionWindow_ = makeWindow(
            {AppResources::tr("会话"), true, ui::Size{900, 580},
             ui::Size{SessionWindowView::minimumWidth, SessionWindowView::minimumHeight}},
            [shown, weak = weak()](const ui::Environment& env) {
                // The model is looked up at each drawing and not captured, so an open window
                // follows when the model is replaced or dropped.
                auto self = weak.lock();
                if (self && self->sessionModel_)
                    return self->sessionModel_->body(env);
                return ShellPlaceholderView{AppResources::tr("会话"), shown, {}, 900}.body(env);
            },
            &AppLifecycleDelegate::sessionWindow_);
    }
    // The callback is given once per pairing of window and model. Bringing the same window forward
    // with the same model skips it.
    if (sessionModel_ && (newWindow || newModel))
        sessionModel_->windowOpened([weak = weak()] {
            if (auto self = weak.lock(); self && self->sessionWindow_)
                self->sessionWindow_->setNeedsUpdate();
        });
    sessionWindow_->front();
    host_.activate();
    // Runs for a window brought forward too, so its data is renewed; closing the window had
    // stopped the polling.
    if (sessionModel_) {
        sessionModel_->refresh();
        sessionModel_->startPolling();
    }
}

void AppLifecycleDelegate::showUsagePanelWindow(std::optional<UsageWindowPage> page) {
    if (panel_ && panel_->isShown())
        panel_->close();
    // Without a requested page the last one stays. After opening settings and closing, a call with
    // nullopt leaves usagePage_ at settings and does not touch the model's page either.
    if (!usagePage_)
        usagePage_ = UsageWindowPage::usage;
    if (page)
        usagePage_ = *page;
    UsageWindowSource* source = model().usageWindowSource();
    // Without a source no model is made and the placeholder is drawn; the next opening tries
    // again.
    if (!usageModel_ && source)
        usageModel_ = UsagePanelWindowModel::make({.appModel = source,
                                                   .executor = *deps_.mainExecutor,
                                                   .sleeper = deps_.sleeper,
                                                   .savePanel = host_.fileSavePanel()});
    if (usageModel_ && page)
        usageModel_->setPage(*page == UsageWindowPage::settings ? UsagePanelPage::settings
                                                                : UsagePanelPage::usage);
    if (usageWindow_) {
        usageWindow_->setNeedsUpdate();
        usageWindow_->front();
        host_.activate();
        return;
    }
    const ShellModel* shown = &model();
    // The view, and with it the pages' view state, is made anew with every window; the model stays.
    auto view = usageModel_ ? std::make_shared<UsagePanelWindowView>(usageModel_) : nullptr;
    usageWindow_ = makeWindow(
        {AppResources::tr("用量与额度"), true, ui::Size{900, 600}, ui::Size{760, 520}},
        [shown, view, weak = weak()](const ui::Environment& env) {
            if (view)
                return view->body(env);
            auto self = weak.lock();
            const bool settings = self && self->usagePage_ == UsageWindowPage::settings;
            return ShellPlaceholderView{
                AppResources::tr(settings ? "用量与额度设置" : "用量与额度"), shown, {}, 900}
                .body(env);
        },
        &AppLifecycleDelegate::usageWindow_);
    if (view) {
        // The window was made with the general title, which the view's own title for the current
        // page replaces before the window is shown.
        usageWindow_->setTitle(view->title());
        // The window holds the view; the model's callback only looks it up, so neither keeps the other.
        usageModel_->setOnChange([weak = weak(), shownView = std::weak_ptr<UsagePanelWindowView>(view)] {
            auto self = weak.lock();
            auto current = shownView.lock();
            // A change that arrives after the window closed finds the slot empty or the view gone,
            // and is dropped.
            if (!self || !self->usageWindow_ || !current)
                return;
            // The page can change inside the window, so it is copied back from the model;
            // usageWindowPage() then reports the page really shown.
            self->usagePage_ = self->usageModel_->page() == UsagePanelPage::settings
                                   ? UsageWindowPage::settings
                                   : UsageWindowPage::usage;
            self->usageWindow_->setTitle(current->title());
            self->usageWindow_->setNeedsUpdate();
        });
    }
    usageWindow_->front();
    host_.activate();
}

void AppLifecycleDelegate::onAccountChange() {
    if (sessionModel_)
        sessionModel_->closeAccountDetail();
    // The model is dropped only after the close, because windowClosed stops the polling through
    // sessionModel_ and would skip that if the pointer were already null.
    if (sessionWindow_)
        sessionWindow_->close();
    // The next opening of the session window then makes a new model, so nothing of the former
    // account's model is shown again.
    sessionModel_.reset();
}

} // namespace zentrova::app
