#pragma once
// The application delegate: the launch sequence, the tray icon with its menu and panel, the fallback
// window and the application windows, the reopen hand-over and the orderly quit. It owns the central
// model, built on first use in `completeLaunch`, for the whole run. Main queue only; every callback
// that outlives a call holds the delegate weakly.

#include "app/AppMain/ShellHost.hpp"
#include "app/AppMain/ShellPorts.hpp"
#include "platform/runtime/Async.hpp"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace zentrova::platform {
class NotificationCenter;
class Sleeper;
} // namespace zentrova::platform

namespace zentrova::app {

class UsagePanelWindowModel;
class AppUpdater;

class ShellModel;

enum class UsageWindowPage { usage, settings };
enum class TerminateReply { now, later };

class AppLifecycleDelegate : public std::enable_shared_from_this<AppLifecycleDelegate> {
public:
    static constexpr const char* openSessionWindowNotification = "dev.zentrova.mac.openSessionWindow";
    static constexpr const char* openUsagePanelNotification = "dev.zentrova.mac.openUsagePanel";
    static constexpr const char* openUsageSettingsNotification = "dev.zentrova.mac.openUsageSettings";
    static constexpr std::chrono::milliseconds reachabilityDelay{4000};
    static constexpr std::chrono::milliseconds qaHookDelay{1000};
    static constexpr std::chrono::milliseconds statusRefreshInterval{60000};
    /// How long the tray sits with no panel or window open before it gives back what they used.
    static constexpr std::chrono::milliseconds memoryReleaseDelay{20000};

    struct Dependencies {
        ShellHost* host = nullptr;
        /// Builds the central model; called once, at the first read in `completeLaunch`.
        std::function<std::unique_ptr<ShellModel>()> makeModel;
        std::shared_ptr<SessionWindowModelFactory> sessions;
        std::shared_ptr<HomeDirectoryMove> homeMove;
        /// The panel's and the fallback window's content; placeholders without one.
        std::shared_ptr<PanelViewFactory> panelViews;
        /// The environment check and first-run windows' contents; placeholders without.
        std::shared_ptr<HealthWindowViews> health;
        /// Started when launch is about to finish; nothing by default.
        std::function<void()> startWatchdog;
        /// Where launch.log goes.
        std::filesystem::path logDirectory;
        /// The QA hook's value (ZENTROVA_QA_PANEL), empty when unset.
        std::string qaPanel;
        platform::NotificationCenter* notifications = nullptr;
        /// Gives back the memory that start-up, the panel and the windows left resident
        /// (`platform::WorkingSet::trim`); called once the tray has sat idle for
        /// `memoryReleaseDelay` after launch and after the last panel or window closed.
        std::function<void()> releaseIdleMemory;
        /// The main queue's executor, which the update checks and the usage window's model run on,
        /// and the update checks' waits (the graph's main queue and sleeper). Both required.
        std::optional<platform::Executor> mainExecutor;
        platform::Sleeper* sleeper = nullptr;
        /// Called first when a quit begins, before anything slow (the instance stops taking later
        /// starts' requests there); nothing by default.
        std::function<void()> quitBegins;
    };

    /// Throws `std::invalid_argument` without the main executor or the sleeper.
    static std::shared_ptr<AppLifecycleDelegate> make(Dependencies dependencies);
    ~AppLifecycleDelegate();

    // Launch.
    void prepareLaunch();
    void finishLaunch();
    /// The application was started again while it runs: shows the fallback window.
    void openedAgain();
    TerminateReply quitReply();
    /// Quits as "退出" does: at once before the model exists, else after the model's stop sequence.
    void requestQuit();

    // Tray icon, menu and panel.
    void installPendingStatusItem();
    void installStatusItem();
    void refreshStatusItemPresentation();
    void statusItemClicked();
    std::vector<ui::MenuItem> statusItemMenu();
    void showPopover();
    void togglePopover();
    void popoverDidClose();
    void scheduleStatusItemReachabilityCheck();
    bool statusItemIsReachable() const;
    void showFallbackWindow();

    // Windows.
    void showOnboarding();
    void showEnvironmentCheckWindow();
    void showSessionWindow();
    void showUsagePanelWindow(std::optional<UsageWindowPage> page);

    // State, for the host and for tests.
    bool modelReady() const { return modelReady_; }
    ShellModel* modelIfBuilt() const { return model_.get(); }
    bool fallbackShownThisLaunch() const { return fallbackShownThisLaunch_; }
    std::optional<UsageWindowPage> usageWindowPage() const { return usagePage_; }
    const std::shared_ptr<UsagePanelWindowModel>& usageWindowModel() const { return usageModel_; }
    const std::shared_ptr<SessionWindowModel>& sessionWindowModel() const { return sessionModel_; }
    bool hasWindow(const std::string& title) const;

private:
    explicit AppLifecycleDelegate(Dependencies dependencies);
    ShellModel& model();
    void completeLaunch();
    void applyQAHookIfRequested();
    void scheduleStatusRefresh();
    void onAccountChange();
    std::unique_ptr<ShellWindow> makeWindow(WindowSpec spec, ViewBody body,
                                            std::unique_ptr<ShellWindow> AppLifecycleDelegate::*field);
    void windowClosed(std::unique_ptr<ShellWindow> AppLifecycleDelegate::*field);
    void scheduleMemoryRelease();
    bool anyWindowOpen() const;
    bool anySurfaceOpen() const;
    PanelRoutes panelRoutes();
    std::weak_ptr<AppLifecycleDelegate> weak() { return weak_from_this(); }

    Dependencies deps_;
    ShellHost& host_;
    std::unique_ptr<ShellModel> model_;
    bool modelReady_ = false;
    bool reopenWhilePending_ = false;
    bool quitting_ = false;
    std::unique_ptr<ShellTray> tray_;
    std::unique_ptr<ShellPanel> panel_;
    PanelBehavior panelBehavior_ = PanelBehavior::transient;
    std::unique_ptr<ShellWindow> onboardingWindow_;
    std::unique_ptr<ShellWindow> fallbackWindow_;
    bool fallbackShownThisLaunch_ = false;
    bool fallbackIconReachable_ = false;
    std::shared_ptr<FallbackShowing> fallbackShowing_ = std::make_shared<FallbackShowing>();
    std::unique_ptr<ShellWindow> environmentWindow_;
    /// The environment window's current view; replaced by a fresh one at each reopening.
    std::shared_ptr<ViewBody> environmentContent_ = std::make_shared<ViewBody>();
    std::unique_ptr<ShellWindow> sessionWindow_;
    std::shared_ptr<SessionWindowModel> sessionModel_;
    std::unique_ptr<ShellWindow> usageWindow_;
    std::optional<UsageWindowPage> usagePage_;
    /// The usage window's model, made at the first opening and kept for the run.
    std::shared_ptr<UsagePanelWindowModel> usageModel_;
    std::uint64_t statusTimerGeneration_ = 0;
    std::uint64_t memoryReleaseGeneration_ = 0;
    std::vector<std::shared_ptr<void>> observers_;
    /// The daily update check; after the model, whose defaults it reads, so it ends first.
    std::shared_ptr<AppUpdater> updater_;
};

} // namespace zentrova::app
