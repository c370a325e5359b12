#pragma once
// The tray application's central model: one per process, confined to the main queue. It owns every
// long-lived service of the application for the whole run, shares access.key and settings.json with
// the daemon, starts, watches and stops the daemon, binds and unbinds this computer, and publishes
// what the tray icon, the panel and the windows show. Observers are told only when a published value
// changes (app/Observation/ModelObservation.hpp).
//
// The members are defined in file pairs by area:
//   ZentrovaModel.cpp              construction from its parts (app/AppMain/ApplicationGraph fills them)
//   ZentrovaModelState.cpp         screens, messages, the activity log, quitting
//   ZentrovaModelCredentials.cpp   access.key and settings.json
//   ZentrovaModelDaemon.cpp        the daemon's launch, stop and restart
//   ZentrovaModelDaemonState.cpp   the daemon's state, problems and the settings repair
//   ZentrovaModelLogin.cpp         login, sign-out and the paired-devices model
//   ZentrovaModelSettings.cpp      the background service's status text for the settings pages
//   ZentrovaModelKeepAwake.cpp     keeping the computer awake while agents work
//   ZentrovaModelRefresh.cpp       the system-state refresh, the agent rescan, the setup rules
//   ZentrovaModelRecovery.cpp      connection recovery, server latency, live sessions
//   ZentrovaModelInstalls.cpp      installing the setup flow's components
//   ZentrovaModelUsage.cpp         usage collection, its switches and status, the legacy usage import
//   ZentrovaModelMirror.cpp        the terminal mirror and the inject controller
//   ZentrovaModelPhoneFiles.cpp    phone files, the MCP server and the handoff command
//   ZentrovaModelHealth.cpp        permissions, the login item, the environment check, the first-run guide
//   ZentrovaModelDashboard.cpp     the tray panel's dashboard data and the visibility snapshot

#include "app/Agents/DependencySnapshot.hpp"
#include "app/Daemon/DaemonExitRecord.hpp"
#include "app/Daemon/DaemonLaunchSpec.hpp"
#include "app/Daemon/DaemonStartBlock.hpp"
#include "app/Daemon/DaemonState.hpp"
#include "app/Daemon/SettingsFileHealth.hpp"
#include "app/Dashboard/MenuBarDashboardData.hpp"
#include "app/Dashboard/PanelPage.hpp"
#include "app/Inject/Handoff/HandoffPeltoCommand.hpp"
#include "app/Observation/ModelObservation.hpp"
#include "app/Sessions/UsageAccountContext.hpp"
#include "app/System/BundledPeltoRuntime.hpp"
#include "app/System/EnvironmentCheck.hpp"
#include "app/System/LoginItemManager.hpp"
#include "app/System/OnboardingFlow.hpp"
#include "app/System/PermissionModel.hpp"
#include "app/Usage/UsageReportStatus.hpp"
#include "app/ZentrovaModelParts.hpp"
#include "kit/Usage/UsageMenuBarPresentation.hpp"
#include "kit/Usage/UsageMenuBarTextMode.hpp"
#include "kit/Usage/UsagePanelData.hpp"
#include "kit/Usage/UsageSpendPeriod.hpp"
#include "platform/Url.hpp"
#include "platform/runtime/Async.hpp"
#include "platform/runtime/Clock.hpp"
#include "platform/runtime/Runtime.hpp"

#include <chrono>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

namespace zentrova::db {
class KXDB;
}
namespace zentrova::store {
struct VisibilitySnapshot;
}
namespace zentrova::kit {
struct Credentials;
class SecureSecret;
} // namespace zentrova::kit

namespace zentrova::app {

class DaemonSupervisor;
class DaemonStatusProbe;
class SignOutTeardown;
struct SelectedAccountTranscript;
class SupervisorEventLog;
class TerminalMirrorController;
class TerminalInjectController;
class PhoneInboxController;
class PhoneFileSendController;
class UsageCollector;
// mirror, phone files, MCP
class HandoffCommandBox;
class TerminalMirrorEngine;
class AgentInstallCenter;

// keep-awake, refresh, recovery, installs
class KeepAwakeController;
class ConnectionRecovery;
class SleepNoticeController;

class CCUsageRunner;
struct ZentrovaModelUsage;
class ZentrovaModelUsageHost;
namespace mcp {
class McpServerController;
}

/// Who asks for a daemon start: a person's request or a new sign-in gives a daemon that kept
/// crashing a fresh run of restarts; the model's own starts do not.
enum class DaemonStartCause { automatic, user, signIn };

/// The daemon to start: the runtime shipped with the application or a separately installed command.
struct PeltoLaunchPlan {
    bool usesInstalledCommand = false;
    std::string executablePath;
    std::vector<std::string> arguments;
    std::string version;
    friend bool operator==(const PeltoLaunchPlan&, const PeltoLaunchPlan&) = default;
};

class ZentrovaModel : public std::enable_shared_from_this<ZentrovaModel> {
public:
    /// The panel's screen selector.
    enum class Screen { status, setup, agents, permissions };
    static std::string_view rawValue(Screen screen);
    static std::optional<Screen> screenFromRawValue(std::string_view raw);

private:
    // The published state and the plain settings, first among the members so that they outlive
    // the services below them. Read through the accessors of the same name; changed only by the
    // model's own operations (a test reaches them through `ZentrovaModelTestPeer`).
    ObservationRegistrar observation_;
    Published<Screen> screen_{observation_, Screen::status};
    Published<bool> credentialsExist_{observation_, false};
    Published<std::string> accountFingerprint_{observation_};
    Published<std::optional<std::string>> errorMessage_{observation_};
    Published<std::string> statusMessage_{observation_};
    Published<DaemonState> daemonState_{observation_, DaemonState::stopped()};
    Published<std::optional<platform::Clock::WallTime>> daemonDownSince_{observation_};
    Published<std::optional<int>> activeSessionCount_{observation_};
    Published<std::string> machineID_{observation_};
    Published<DependencySnapshot> dependencies_{observation_};
    Published<bool> onboardingCompleted_{observation_, false};
    Published<bool> preventSleep_{observation_, true};
    Published<bool> isKeepingAwake_{observation_, false};
    Published<std::vector<std::string>> recentActivity_{observation_};
    Published<bool> isWorking_{observation_, false};
    Published<std::optional<platform::Clock::WallTime>> boundSince_{observation_};
    Published<std::int64_t> popoverOpenGeneration_{observation_, 0};
    Published<std::optional<int>> serverLatencyMs_{observation_};
    Published<std::optional<HomeDirMigrationOutcome>> homeMigrationOutcome_{observation_};
    Published<std::optional<std::string>> accountEmailMasked_{observation_};
    Published<std::shared_ptr<DaemonSupervisor>> daemon_{observation_};
    Published<std::uint64_t> signOutGeneration_{observation_, 0};
    Published<bool> daemonOwned_{observation_, false};
    Published<bool> daemonUserStopped_{observation_, false};
    Published<std::optional<DaemonStartBlock>> daemonStartBlock_{observation_};
    Published<std::optional<DaemonExitRecord>> daemonLastExit_{observation_};
    Published<SettingsFileHealth> settingsHealth_{observation_, SettingsFileHealth::ok()};
    std::function<void()> onDaemonNeedsAttention_;
    std::function<void()> onConversationAccountChange_;
    std::function<void()> onMenuBarUsageChanged_;
    Published<bool> useOfficialPelto_{observation_, false};
    Published<std::optional<std::string>> peltoRuntimeProblem_{observation_};
    Published<bool> setupDeferred_{observation_, false};
    Published<PanelPage> panelPage_{observation_, PanelPage{}};
    Published<std::set<std::string>> settingsOpenedFor_{observation_};
    Published<std::set<std::string>> liveAgentIDs_{observation_};
    Published<bool> usageReportingEnabled_{observation_, true};
    Published<bool> showUsageProjectNames_{observation_, true};
    Published<kit::UsageMenuBarTextMode> menuBarTextMode_{observation_, kit::UsageMenuBarTextMode::iconOnly};
    Published<std::shared_ptr<UsageCollector>> usageCollector_{observation_};
    Published<std::shared_ptr<TerminalMirrorController>> terminalMirror_{observation_};
    Published<std::shared_ptr<TerminalInjectController>> terminalInject_{observation_};
    Published<std::shared_ptr<PhoneInboxController>> phoneInbox_{observation_};
    Published<std::shared_ptr<PhoneFileSendController>> phoneSender_{observation_};
    Published<std::shared_ptr<mcp::McpServerController>> mcpServer_{observation_};
    platform::Url serverURL_;
    std::filesystem::path peltoHomeURL_;
    bool uiPreviewEnabled_ = false;
    bool autostartDaemon_ = true;
    bool automaticallyRegisterLoginItem_ = true;
    std::shared_ptr<DevicesModel> devicesModel_;
    std::shared_ptr<const TerminalShellIntegration> shellIntegration_;
    Published<bool> terminalClaudeSyncEnabled_{observation_, false};
    Published<std::optional<std::string>> terminalClaudeSyncProblem_{observation_};
    Published<UsageReportStatus> usageStatus_{observation_};
    Published<std::int64_t> usageSnapshotVersion_{observation_, 0};
    Published<PermissionSnapshot> permissions_{observation_};
    Published<bool> permissionRefreshInFlight_{observation_, false};
    Published<std::optional<platform::Clock::WallTime>> permissionRefreshStartedAt_{observation_};
    Published<std::int64_t> permissionRefreshGeneration_{observation_, 0};
    Published<bool> isAuthorizingAllPermissions_{observation_, false};
    Published<LoginItemStatus> loginItem_{observation_, LoginItemStatus::disabled()};
    Published<OnboardingFlow> onboarding_{observation_};
    Published<std::optional<std::string>> dshNodeVersionOutput_{observation_};
    Published<std::shared_ptr<KeepAwakeController>> keepAwake_{observation_};
    Published<std::optional<std::string>> dshNodeNotice_{observation_};
    Published<std::uint64_t> installStatusRevision_{observation_, 0};
    Published<std::shared_ptr<ConnectionRecovery>> connectionRecovery_{observation_};

    friend struct ZentrovaModelTestPeer;

public:
    /// Builds the model and its object graph on the main queue; each step that can fail degrades in
    /// place. Parts without a required collaborator are refused (`std::invalid_argument`, see
    /// ZentrovaModelParts.hpp); a part left empty that is a plain setting keeps its default.
    static std::shared_ptr<ZentrovaModel> make(ZentrovaModelParts parts);
    ZentrovaModel(const ZentrovaModel&) = delete;
    ZentrovaModel& operator=(const ZentrovaModel&) = delete;
    ~ZentrovaModel();

    ObservationRegistrar& observation() { return observation_; }

    // ---- Published state (each observed through `observation()`) ---------------------------
    const Published<Screen>& screen() const { return screen_; }
    const Published<bool>& credentialsExist() const { return credentialsExist_; }
    const Published<std::string>& accountFingerprint() const { return accountFingerprint_; }
    const Published<std::optional<std::string>>& errorMessage() const { return errorMessage_; }
    const Published<std::string>& statusMessage() const { return statusMessage_; }
    const Published<DaemonState>& daemonState() const { return daemonState_; }
    const Published<std::optional<platform::Clock::WallTime>>& daemonDownSince() const {
        return daemonDownSince_;
    }
    const Published<std::optional<int>>& activeSessionCount() const { return activeSessionCount_; }
    const Published<std::string>& machineID() const { return machineID_; }
    const Published<DependencySnapshot>& dependencies() const { return dependencies_; }
    /// Whether the first-run guide was finished ("macOnboardingCompleted").
    const Published<bool>& onboardingCompleted() const { return onboardingCompleted_; }
    const Published<bool>& preventSleep() const { return preventSleep_; }
    const Published<bool>& isKeepingAwake() const { return isKeepingAwake_; }
    const Published<std::vector<std::string>>& recentActivity() const { return recentActivity_; }
    const Published<bool>& isWorking() const { return isWorking_; }
    const Published<std::optional<platform::Clock::WallTime>>& boundSince() const { return boundSince_; }
    const Published<std::int64_t>& popoverOpenGeneration() const { return popoverOpenGeneration_; }
    const Published<std::optional<int>>& serverLatencyMs() const { return serverLatencyMs_; }
    const Published<std::optional<HomeDirMigrationOutcome>>& homeMigrationOutcome() const {
        return homeMigrationOutcome_;
    }
    const Published<std::optional<std::string>>& accountEmailMasked() const { return accountEmailMasked_; }
    const Published<std::shared_ptr<DaemonSupervisor>>& daemon() const { return daemon_; }
    const Published<std::uint64_t>& signOutGeneration() const { return signOutGeneration_; }
    const Published<bool>& daemonOwned() const { return daemonOwned_; }
    const Published<bool>& daemonUserStopped() const { return daemonUserStopped_; }
    const Published<std::optional<DaemonStartBlock>>& daemonStartBlock() const { return daemonStartBlock_; }
    const Published<std::optional<DaemonExitRecord>>& daemonLastExit() const { return daemonLastExit_; }
    const Published<SettingsFileHealth>& settingsHealth() const { return settingsHealth_; }
    const Published<bool>& useOfficialPelto() const { return useOfficialPelto_; }
    const Published<std::optional<std::string>>& peltoRuntimeProblem() const { return peltoRuntimeProblem_; }
    const Published<bool>& setupDeferred() const { return setupDeferred_; }
    const Published<PanelPage>& panelPage() const { return panelPage_; }
    const Published<std::set<std::string>>& settingsOpenedFor() const { return settingsOpenedFor_; }
    const Published<std::set<std::string>>& liveAgentIDs() const { return liveAgentIDs_; }
    // Read from the defaults at construction; the usage wiring acts on them.
    const Published<bool>& usageReportingEnabled() const { return usageReportingEnabled_; }
    const Published<bool>& showUsageProjectNames() const { return showUsageProjectNames_; }
    const Published<kit::UsageMenuBarTextMode>& menuBarTextMode() const { return menuBarTextMode_; }
    // The services; none until the services' wiring builds them.
    const Published<std::shared_ptr<UsageCollector>>& usageCollector() const { return usageCollector_; }
    const Published<std::shared_ptr<TerminalMirrorController>>& terminalMirror() const {
        return terminalMirror_;
    }
    const Published<std::shared_ptr<TerminalInjectController>>& terminalInject() const {
        return terminalInject_;
    }
    const Published<std::shared_ptr<PhoneInboxController>>& phoneInbox() const { return phoneInbox_; }
    const Published<std::shared_ptr<PhoneFileSendController>>& phoneSender() const { return phoneSender_; }
    const Published<std::shared_ptr<mcp::McpServerController>>& mcpServer() const { return mcpServer_; }

    // ---- Plain settings, fixed at construction ------------------------------------------------
    const platform::Url& serverURL() const { return serverURL_; }
    const std::filesystem::path& peltoHomeURL() const { return peltoHomeURL_; }
    bool uiPreviewEnabled() const { return uiPreviewEnabled_; }
    bool autostartDaemon() const { return autostartDaemon_; }
    bool automaticallyRegisterLoginItem() const { return automaticallyRegisterLoginItem_; }
    /// The paired-devices page's model; none while no factory builds one.
    const std::shared_ptr<DevicesModel>& devicesModel() const { return devicesModel_; }
    /// The account's devices, once listed, hold no phone (the last one was signed out); read in a
    /// view, the devices list is observed.
    bool noPhoneSignedIn() const;
    /// The shell integration behind the terminal-sync switch; none where the model builds none.
    const std::shared_ptr<const TerminalShellIntegration>& shellIntegration() const {
        return shellIntegration_;
    }

    /// The parts the model was built with.
    const ZentrovaModelParts& parts() const { return parts_; }
    platform::DefaultsStore& defaults() const;

    // ---- Screens, messages, activity, quitting ----------------------------------------------
    void selectScreen(Screen screen);
    void clearError();
    void applyQAHook(const std::string& page);
    std::string statusTitle() const;
    std::string menuBarComputerName();
    /// Which services this process runs (the composition root decides them once from the process's
    /// mode, `ZentrovaModelParts::services`).
    const ProcessServices& services() const { return parts_.services; }
    /// The process's account-database provider, from the parts.
    store::KXStoreProvider& storeProvider() const { return *parts_.storeProvider; }
    /// Where the model's blocking work runs, from the parts.
    platform::Executor backgroundPool() const { return *parts_.pool; }
    static std::string redactingAddresses(const std::string& text);
    void appendActivity(const std::string& text);
    /// Stops the services in order and calls `completion` once on the main queue.
    void stopForApplicationTermination(std::chrono::milliseconds timeout,
                                       std::chrono::milliseconds settleTimeout,
                                       std::function<void()> completion);

    // ---- access.key and settings.json ------------------------------------------------------
    void loadCredentials();
    void writeCredentials(const kit::Credentials& credentials);
    void persistSettings(const std::optional<std::string>& machineID, const platform::Url& serverURL,
                         bool clearMachineIdentity);
    std::string accountFingerprintDisplay() const;
    std::string boundDaysText() const;
    void syncLocalDatabase();

    // ---- The daemon: launch, stop, restart --------------------------------------------------
    bool hasBundledPelto() const;
    std::optional<PeltoLaunchPlan> launchPlan() const;
    platform::Async<bool> startDaemon(bool forceReplaceExisting,
                                      DaemonStartCause cause = DaemonStartCause::automatic);
    platform::Async<void> startDaemonReportingFailure(bool forceReplaceExisting,
                                                      DaemonStartCause cause = DaemonStartCause::automatic);
    /// What the daemon is launched with for `plan`: command line, environment, log file, identity.
    DaemonLaunchSpec launchSpecification(const PeltoLaunchPlan& plan, bool forceReplaceExisting) const;
    void stopDaemon();
    void restartDaemon();
    static std::string daemonPath(const std::string& base,
                                  const std::optional<std::string>& bundledDirectory);
    /// Runs `work` on the main queue and resumes when it ends or `timeout` passed (then cancels it).
    /// `sleeper` times the wait.
    static platform::Async<void> runWithTimeout(std::chrono::milliseconds timeout,
                                                std::function<platform::Async<void>()> work,
                                                platform::Sleeper& sleeper);
    /// Asks the daemon of `homeURL` to stop and waits for the answer (15 s at most). The stop's task
    /// runs on `pool`, timed by `clock` and `sleeper`, which it holds; all three are required
    /// (`std::invalid_argument`).
    static void stopLegacyDaemonSynchronously(const std::filesystem::path& homeURL,
                                              std::shared_ptr<const platform::Clock> clock,
                                              std::shared_ptr<platform::Sleeper> sleeper,
                                              std::optional<platform::Executor> pool);
    static bool hasIsolatedPeltoHome();
    std::string peltoSourceText() const;
    DependencySnapshot applyingPeltoSource(DependencySnapshot snapshot) const;
    void openLogs();
    /// The desktop's opener as the interface uses it (links, "打开", "在文件管理器中显示"): what it
    /// could not start (a desktop without xdg-open) sets the error line, which says so and, for a
    /// file, where it is, as the logs' opening does.
    std::shared_ptr<platform::DesktopOpening> desktopOpener();
    void openTerminalLogin(const std::string& command);
    /// The daemon's account identity from the data home's files, read afresh at each call (the
    /// identity every service that acts on the relay as this computer uses).
    std::optional<UsageAccountContext> daemonAccountContext(bool requireMatchingServer) const;
    /// The reader of the account's sessions for the sessions window: the daemon's identity only while
    /// its settings name this model's server (another server's sessions are never read with it, nor
    /// its token sent here), and the account secret from the model's secret store before the
    /// identity's own, as an access.key with the key block holds none.
    SelectedAccountTranscript selectedAccountTranscript();

    // ---- The daemon's state, problems, settings repair ---------------------------------------
    void handleDaemonState(const DaemonState& state);
    void noteDaemonState(const DaemonState& state);
    void noteDaemonExit(const DaemonExitRecord& record);
    std::optional<std::string> daemonProblem() const;
    bool daemonNeedsAttention() const;
    void refreshSettingsHealth();
    void repairDamagedSettings();
    platform::Async<void> performSettingsRepair();
    void retryPendingRevoke();

    // ---- Login and sign-out ------------------------------------------------------------------
    platform::Async<void> storeLogin(kit::Credentials credentials,
                                     std::shared_ptr<kit::SecureSecret> scanSecret,
                                     std::optional<std::string> maskedEmail);
    void signOutThisMac(bool revokeToken);
    /// The login screens' models, whose success stores the login; none without their factory. Every
    /// change of their state reaches the observers of `observation()` as well, so the windows that
    /// show them (which follow the central model) draw it.
    std::shared_ptr<LoginViewModel> makeLoginViewModel();
    /// One sign-in request at a time: while a scan login that has not ended exists, every sheet is
    /// handed that one (one code, one key pair); otherwise a fresh one, which asks for a new code.
    /// The pointer holds the model for one sheet (`ScanLoginViewModel::forSheet`).
    std::shared_ptr<ScanLoginViewModel> makeScanLoginViewModel();
    // settings, account
    /// The background service's state in one word for the status screen: "待绑定" without
    /// credentials, else by `daemonState`.
    std::string daemonStatusText() const;
    /// The page the back button of `page` leads to: the settings page from its sub-pages, the home
    /// page from the settings and send-files pages (and from home), the agents list from an agent.
    static PanelPage parentPage(const PanelPage& page);
    /// Moves `panelPage` to the parent of the current page.
    void showParentPage();
    /// Moves `panelPage` to `page`.
    void setPanelPage(PanelPage page);
    /// Counts one more opening of the panel (`popoverOpenGeneration`).
    void notePopoverOpened();
    /// The user put the setup off: the status screen stops asking for it (`setupDeferred`).
    void deferSetup();

    // ---- The shell's callbacks (main queue; an empty one clears) -------------------------------
    /// Called when the daemon newly needs the user's attention.
    void setOnDaemonNeedsAttention(std::function<void()> callback);
    /// Called when the signed-in account changes (login, sign-out).
    void setOnConversationAccountChange(std::function<void()> callback);
    /// Called when the menu bar's usage reading changed and its image is drawn again.
    void setOnMenuBarUsageChanged(std::function<void()> callback);

    // ---- The services' wiring (no-service paths until the services are wired) ----------------
    bool needsSetup() const;
    void refreshSystemState();
    /// True while a refresh runs.
    bool isRefreshing() const { return refreshRunning_; }
    void refreshPermissions(bool force);
    void measureServerLatency();
    void startLiveSessionPolling();
    void cancelLiveSessionPolling();
    void startPopoverQuotaProbing();
    void cancelPopoverQuotaProbing();
    void refreshUsageNow();
    kit::UsageMenuBarPresentation menuBarUsagePresentation(platform::Clock::WallTime now) const;
    void syncUsageCollector();
    void syncTerminalMirror();
    void refreshHandoffCommand();
    platform::Async<void> registerLoginItemAutomatically(bool force);
    void updateSleepAssertion();

    // ---- mirror, phone files, MCP --------------------------------------------------------------
    /// Whether the shell integration for terminal Claude Code sessions is installed, and the last
    /// failure of its switch.
    const Published<bool>& terminalClaudeSyncEnabled() const { return terminalClaudeSyncEnabled_; }
    const Published<std::optional<std::string>>& terminalClaudeSyncProblem() const {
        return terminalClaudeSyncProblem_;
    }
    void setTerminalClaudeSync(bool enabled);
    /// Turns mirroring off at once and deletes the server copies of the mirrored sessions.
    void purgeTerminalMirrors();
    static std::string terminalPurgeText(int deleted, int failed);
    /// The daemon launch plan usable for a handoff, or none.
    std::optional<PeltoLaunchPlan> handoffLaunchPlan() const;
    /// `plan` when its executable is an executable file and, in the runtime form, the last script
    /// argument (".mjs") names an existing file.
    static std::optional<PeltoLaunchPlan> usableHandoffPlan(std::optional<PeltoLaunchPlan> plan);
    /// The handoff command of a usable plan: the runtime form's arguments without the trailing
    /// "daemon", "start-sync" (none when they do not end so), the command form's none.
    static std::optional<HandoffPeltoCommand> handoffCommandFor(const std::optional<PeltoLaunchPlan>& plan,
                                                                const std::filesystem::path& homeURL,
                                                                const platform::Url& serverURL);
    /// What the inject service's handoffs use now.
    std::optional<HandoffPeltoCommand> currentHandoffCommand() const;
    /// Answers one agent-install request (the phone's "agent-install" request format).
    platform::Async<std::string> handleAgentInstallRPC(std::string rawJSON);

    // usage
    /// The collector's last status; a new one is published only when it differs.
    const Published<UsageReportStatus>& usageStatus() const { return usageStatus_; }
    /// Raised at every status note: the usage views and the menu-bar image redraw.
    const Published<std::int64_t>& usageSnapshotVersion() const { return usageSnapshotVersion_; }
    void noteUsageStatus(const UsageReportStatus& status);
    /// The user's switches: the property, the defaults and the open account database's settings row.
    void setUsageReportingEnabled(bool enabled);
    void setShowUsageProjectNames(bool show);
    /// The status line of usage reporting.
    std::string usageReportText() const;
    static std::string compactTokens(std::int64_t tokens);
    kit::UsagePanelData usagePanelData(kit::UsageSpendPeriod spendPeriod,
                                       platform::Clock::WallTime now) const;
    /// Empties the local usage tables and withdraws what was published; the line that says how it went.
    std::string deleteLocalUsageData();
    /// An agent's usage switch: the defaults, the open account database's settings row, the activity line.
    void setUsageAgentEnabled(const std::string& agentID, bool enabled);
    bool isUsageQuotaSourceEnabled(const std::string& agentID) const;
    /// Whether the popover's quota probing runs.
    bool isPopoverQuotaProbing() const;
    /// The agents usage counts as installed: found tools, and agents with a working usage section.
    std::set<std::string> usageInstalledAgentIDs() const;

    // ---- dashboard --------------------------------------------------------------------------------
    /// The tray panel's dashboard, built afresh from the model's state (main queue).
    MenuBarDashboardData menuBarDashboardData(platform::Clock::WallTime now);
    /// Which agents, modules and usage rows this computer shows, built afresh at every read.
    store::VisibilitySnapshot visibility();

    // ---- health and permissions ----
    /// The annotated result of the last accepted probe; no items until the first.
    const Published<PermissionSnapshot>& permissions() const { return permissions_; }
    const Published<bool>& permissionRefreshInFlight() const { return permissionRefreshInFlight_; }
    const Published<std::optional<platform::Clock::WallTime>>& permissionRefreshStartedAt() const {
        return permissionRefreshStartedAt_;
    }
    /// Counts probe starts; only the latest start's result is stored.
    const Published<std::int64_t>& permissionRefreshGeneration() const {
        return permissionRefreshGeneration_;
    }
    const Published<bool>& isAuthorizingAllPermissions() const { return isAuthorizingAllPermissions_; }
    const Published<LoginItemStatus>& loginItem() const { return loginItem_; }
    /// Where the first-run guide is; `completed` follows `onboardingCompleted`.
    const Published<OnboardingFlow>& onboarding() const { return onboarding_; }
    /// The output of the Node version check made for dsh, when one was made.
    const Published<std::optional<std::string>>& dshNodeVersionOutput() const {
        return dshNodeVersionOutput_;
    }

    /// The first "fullDiskAccess" item, its state (`unknown` without it) and the "terminal" target's
    /// state of the automation item (`optional` without either).
    std::optional<PermissionItem> fullDiskAccessItem() const;
    PermissionState fullDiskAccessState() const;
    PermissionState terminalAutomationState() const;
    /// The environment verdict over the model's observed state, computed at each read.
    EnvironmentHealth environmentHealth() const;
    /// A new refresh pass (unless one runs) and a forced permission probe.
    void recheckEnvironment();
    void advanceOnboarding();
    void backOnboarding();
    void authorizeAllPermissions();
    void authorizeAccessibility();
    void authorizeFileAccess();
    void authorizeTerminalAutomation();
    void authorizeNotifications();
    void authorizeLoginItem();
    void toggleLoginItem();
    void relaunchApp();
    const CodeIdentity& codeIdentity() const;

    // ---- keep-awake, refresh, recovery, installs -------------------------------------------------
    /// The keep-awake controller, made the first time the computer must be kept awake.
    const Published<std::shared_ptr<KeepAwakeController>>& keepAwake() const { return keepAwake_; }
    /// The flip of the user's switch ("preventSleepWhileWorking").
    void toggleSleep();
    /// Whether an agent session runs on this computer: the daemon's sessions, else the mirror's.
    platform::Async<bool> anyAgentSessionRunning();

    // `loginItem` (above) is read afresh by every refresh from the model's login-item service.
    const Published<std::optional<std::string>>& dshNodeNotice() const { return dshNodeNotice_; }
    /// Starts the endless rescan (every `interval`: caches cleared, then a refresh unless one runs).
    void startAgentRescanning(std::chrono::nanoseconds interval);
    bool isAgentRescanning() const { return agentRescanTask_.isValid(); }
    std::optional<std::string> claudeGuidance() const;
    /// Hides an agent in the open account database; nothing without one.
    void hideAgent(const std::string& id);
    /// The one install center, made at its first use. Every write of its statuses counts
    /// `installStatusRevision` up, so a view that reads the revision is drawn again.
    std::shared_ptr<AgentInstallCenter> installCenter();
    const Published<std::uint64_t>& installStatusRevision() const { return installStatusRevision_; }
    /// Whether the refresh starts the daemon: automatic starts on, signed in, not stopped by the
    /// user, and either the credentials changed after the daemon's start or the daemon is down and
    /// not one this model is still bringing back.
    static bool refreshShouldStartDaemon(bool autostart, bool credentials, bool userStopped, bool owned,
                                         const DaemonState& state, bool credentialsChanged);
    /// Whether the refresh registers the login item by itself (only from `disabled`).
    static bool refreshShouldRegisterLoginItem(bool credentials, const InstallationState& pelto,
                                               const LoginItemStatus& status);

    /// The recovery (built at construction outside a preview).
    const Published<std::shared_ptr<ConnectionRecovery>>& connectionRecovery() const {
        return connectionRecovery_;
    }
    /// The recovery's offline test: signed in and the daemon does not answer.
    static bool recoveryConsidersOffline(bool credentials, const DaemonState& state);
    /// Rechecks the daemon, starts it again when it failed (with automatic starts), then refreshes.
    platform::Async<void> recheckConnection();
    bool isLiveSessionPolling() const { return liveSessionTask_.isValid(); }

    /// The setup flow's components, in installation order.
    enum class InstallableComponent { pelto, codex, claude, commandLineTools };
    static std::string title(InstallableComponent component);
    bool hasInstallableComponents() const;
    void installMissingComponents();
    void installComponents(std::vector<InstallableComponent> components);
    /// The components missing in `snapshot`, in installation order.
    static std::vector<InstallableComponent> missingComponents(const DependencySnapshot& snapshot);
    /// The component an install run is installing now; none between runs.
    const Published<std::optional<InstallableComponent>>& installingComponent() const {
        return installingComponent_;
    }

private:
    Published<std::optional<InstallableComponent>> installingComponent_{observation_};

    explicit ZentrovaModel(ZentrovaModelParts parts);
    void construct();

    // construction, daemon
    std::shared_ptr<ZentrovaModel> self();
    /// Starts `body` as a task on the main queue.
    platform::TaskHandle spawnOnMain(std::function<platform::Async<void>()> body);
    const platform::Clock& clock() const { return *parts_.clock; }
    platform::Sleeper& sleeper() const { return *parts_.sleeper; }
    /// Refuses parts without a collaborator that has side effects (`std::invalid_argument`).
    void requireParts() const;
    /// Installs or removes the shell integration, the user's answer given where one is asked.
    void changeTerminalClaudeSync(bool enabled);
    void resolveDataHome();
    void buildDaemonSupervision();
    void buildDevicesModel();
    LoginViewModelPreparation loginPreparation();
    /// Passes every change of a screen model's `screenState` on to the observers of `observation()`.
    void passOnChanges(ObservationRegistrar& screenState);
    void readDefaults();
    void startLegacyCleanUps();
    void configureShellIntegration();
    void followOfflineForRecovery();
    platform::Async<void> refreshBody();
    std::optional<std::string>
    locatedDaemonCommand(const std::function<std::optional<std::string>(const std::string&)>& locator) const;

    platform::Executor mainExecutor_;
    platform::TaskHandle refreshTask_;
    bool refreshRunning_ = false;

    ZentrovaModelParts parts_;
    std::optional<std::string> cachedComputerName_;
    std::shared_ptr<SignOutTeardown> signOutTeardown_;
    std::shared_ptr<DaemonStatusProbe> daemonStatusProbe_;
    /// Tells the phone before the computer sleeps; built with the terminal mirror.
    std::shared_ptr<SleepNoticeController> sleepNotice_;
    std::shared_ptr<SupervisorEventLog> supervisorEventLog_;
    platform::TaskHandle liveSessionTask_;

    // state, files, login
    /// The earlier bytes of access.key and settings.json, to put back when a login fails half-way.
    struct CredentialFilesSnapshot {
        struct File {
            /// False when the file could not be read: it is then left as it is.
            bool known = false;
            /// None: there was no file.
            std::optional<std::string> bytes;
        };
        File accessKey;
        File settings;
        std::string machineID;
    };
    CredentialFilesSnapshot snapshotCredentialFiles() const;
    void restoreCredentialFiles(const CredentialFilesSnapshot& snapshot);
    void writeCredentialFile(const std::filesystem::path& file, std::string_view bytes) const;
    void removeCredentialFile(const std::filesystem::path& file) const;
    AccountSecretStoring& accountSecretStore();
    /// Saves a login's account secret on the blocking pool and answers the save's failure, if any
    /// (a cancellation when the task was cancelled before the save started).
    platform::Async<std::exception_ptr> saveAccountSecret(std::span<const std::uint8_t> secret);
    /// The logins whose secret is being saved; a sign-out asked for meanwhile waits in
    /// `signOutAfterSave_` (true: revoking the token) and the login carries it out after the save.
    int accountSecretSaves_ = 0;
    std::optional<bool> signOutAfterSave_;
    /// The scan logins handed out, the last one last, while their sheets' pointers (or a running
    /// loop) hold them: a stored login ends every one of them.
    std::vector<std::weak_ptr<ScanLoginViewModel>> scanLogins_;
    kit::AccountAPI& accountService();
    SignOutTeardown& signOutTeardown();
    /// The sign-out's teardown over the model's queue, clock and sleeper; its steps run on the main
    /// queue, since they touch main-queue services.
    std::shared_ptr<SignOutTeardown> makeSignOutTeardown() const;
    const platform::Clock& modelClock() const;
    platform::Executor modelExecutor() const;

    // mirror, phone files, MCP
    void configureTerminalMirror();
    void configurePhoneFiles();
    void configureMcpServer();
    /// Loads the account context over copies of the data home and server URL; holds no model.
    std::function<std::optional<UsageAccountContext>()> accountContextLoader() const;
    std::shared_ptr<TerminalMirrorEngine> terminalMirrorEngine_;
    std::shared_ptr<HandoffCommandBox> handoffCommandBox_;
    std::shared_ptr<AgentInstallCenter> installCenter_;
    std::uint64_t handoffRefreshes_ = 0;
    static platform::Async<void>
    locateHandoffCommand(std::weak_ptr<ZentrovaModel> weak,
                         std::vector<ZentrovaModelParts::CommandLocator> locators, std::filesystem::path home,
                         platform::Url server, std::uint64_t generation);

    // usage
    friend struct ZentrovaModelUsage;
    friend class ZentrovaModelUsageHost;
    /// The usage area, made at its first use.
    ZentrovaModelUsage& usage() const;
    void configureUsageCollector(std::shared_ptr<CCUsageRunner> runner);
    /// The one-time import of the earlier application's usage data, off the main queue.
    void importLegacyUsageData(std::shared_ptr<db::KXDB> database);
    static platform::Async<void> switchOffUsage(std::weak_ptr<ZentrovaModel> weak,
                                                std::shared_ptr<UsageCollector> collector,
                                                std::uint64_t generation);
    /// The collector's parts, the usage surface and the hosts they reach the model through.
    mutable std::shared_ptr<ZentrovaModelUsage> usage_;
    /// Raised at every change of the reporting switch; a switch-off task that finds it moved steps back.
    std::uint64_t usageSwitchGeneration_ = 0;

    // health and permissions
    LoginItemManaging& loginItemService();
    PermissionProbing& permissionProbe();
    const PermissionSetupActions& permissionSetupActions();
    platform::Async<void> probePermissions(std::int64_t generation);
    std::optional<CodeIdentity> codeIdentity_;
    mutable std::optional<std::string> systemVersion_;
    std::shared_ptr<platform::DesktopOpening> sayingOpener_;
    /// Sets the error line `key` with `where` unless `opened`; gives `opened`.
    bool saidUnlessOpened(bool opened, std::string_view key, const std::string& where);

    // keep-awake, refresh, recovery, installs
    KeepAwakeController& keepAwakeController();
    void stopKeepAwake();
    /// The keep-awake poll, the rescan and the live-session poll sleep on this model's sleeper: they
    /// end with the model (which in the application lives as long as the process).
    void endSystemServices();
    platform::Async<std::optional<std::string>> dshNodeNoticeIfNeeded();
    platform::TaskHandle agentRescanTask_;
    /// The sleep lock's default, the connection recovery and the agent rescan.
    void configureSystemServices();
    void configureSleepNotice();
    /// The rescan, recovery, latency and live-session work of this process (`services.periodicServices`).
    bool runsPeriodicServices() const;
    platform::Async<void> installComponentsBody(std::vector<InstallableComponent> components,
                                                std::optional<std::string> npm);
};

} // namespace zentrova::app
