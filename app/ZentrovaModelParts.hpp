#pragma once
// What the central model is built from. The composition root (app/AppMain/ApplicationGraph) fills
// every collaborator with side effects that the model requires, and a test passes its own (the model
// tests' fixtures fill what they do not fake through app/tests/ModelPlatformParts.hpp); a model
// missing a required one is not built (`std::invalid_argument`). Plain settings (switches, paths,
// durations) keep the default written beside them, and a few parts mean "none" when empty (the
// dependency probe, the sleep lock, the latency session, the account screens' factories).
// Still made by the model where left empty: the keychain stores of the account secret and the
// device id (the keychain's items are migrated before their first use), the usage tool's runner
// (located in the application's resources) and the shell integration (over the data home the model
// resolves); the code identity, the system line and the executable path are reads of this process.
//
// The move of the data directory runs before the model in the launch sequence, which hands its
// result over as `resolvedDataHome`.

#include "app/Account/DevicesModel.hpp"
#include "app/Account/LoginViewModel.hpp"
#include "app/Account/ScanLoginViewModel.hpp"
#include "app/Migration/HomeDirectoryMove.hpp"
#include "app/System/BundledPeltoRuntime.hpp"
#include "app/System/PermissionDiagnosis.hpp"
#include "platform/Url.hpp"
#include "platform/runtime/Async.hpp"
#include "platform/runtime/Runtime.hpp"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zentrova::store {
class KXStoreProvider;
} // namespace zentrova::store
namespace zentrova::kit {
class AccountAPI;
class DeviceIDStorage;
class PeltoDiagnostics;
} // namespace zentrova::kit
namespace zentrova::platform {
class Clock;
class HttpSession;
class CommandRunning;
class DefaultsStore;
class DesktopOpening;
class MainQueue;
class NotificationCenter;
class ProcessListing;
class Sleeper;
} // namespace zentrova::platform

namespace zentrova::app {

class DependencyProbe;
// usage
class CCUsageRunner;
class UsageAlertNotifying;
class UsagePendingWithdrawals;
class AccountSecretStoring;
class PeltoRuntimeChecking;
class TerminalCommandOpening;
class TerminalInjector;
class AccountKeyMemo;
struct TerminalShellIntegration;
// health and permissions
class LoginItemManaging;
class PermissionProbing;
struct PermissionSetupActions;
// keep-awake, refresh, recovery, installs
class SleepAsserting;
class NetworkPathObserving;

/// Which of a user's application's services this process runs. The composition root fills it once
/// from the process's mode: all of them for the application (a `zentrova` binary that a test starts
/// included), none for a test binary's own process (`testRunnerProcess()`), where their work on the
/// pool or on the machine's desktop would outlive the test or reach the user's own session. A test
/// that builds a model turns on what its own wiring needs.
struct ProcessServices {
    /// The data home is the user's (resolved from the home move); off: a throw-away folder of this
    /// process, unless the test gives one.
    bool userDataHome = true;
    /// The terminal mirror, the inject controller and the phone files.
    bool terminalServices = true;
    /// The login manager's locks: the default keep-awake lock and the sleep notice's delay lock.
    bool loginManagerLocks = true;
    /// The MCP server.
    bool mcpServer = true;
    /// The shell integration of terminal claude over the user's home.
    bool shellIntegration = true;
    /// The agent rescan, the connection recovery, the latency measurement and the live-session poll.
    bool periodicServices = true;
    /// The clean-ups of the earlier application: its launch agent and its send-to-phone items.
    bool legacyCleanUps = true;
    /// The import of the earlier application's usage files (a test that gives their folder imports).
    bool legacyUsageImport = true;
    /// The phone files' desktop notifications.
    bool desktopNotifications = true;
    /// Usage collection's work on the machine: the store writer and its built-in prices, the
    /// price-list refresh, the wake notice, and the usage surface's refreshes, probes and alerts.
    bool usageSystemServices = true;
    /// The first-run setup opens at launch and the menus offer to continue it.
    bool onboarding = true;

    /// A test binary's own process: none of them.
    static constexpr ProcessServices testRunnerProcess() {
        return {.userDataHome = false,
                .terminalServices = false,
                .loginManagerLocks = false,
                .mcpServer = false,
                .shellIntegration = false,
                .periodicServices = false,
                .legacyCleanUps = false,
                .legacyUsageImport = false,
                .desktopNotifications = false,
                .usageSystemServices = false,
                .onboarding = false};
    }
    friend bool operator==(const ProcessServices&, const ProcessServices&) = default;
};

struct ZentrovaModelParts {
    using Environment = std::map<std::string, std::string>;
    using CommandLocator = std::function<std::optional<std::string>(const std::string&)>;

    /// None: the relay's effective URL.
    std::optional<platform::Url> serverURLOverride;
    /// None: the data home is resolved from ZENTROVA_HOME_DIR, the test location or the home move.
    std::optional<std::filesystem::path> homeURLOverride;
    /// What the launch sequence's move of the data directory resolved. None: the model takes the
    /// home data directory as it stands and never runs the move itself (the move holds a lock that a
    /// second resolution on the main queue would wait for).
    std::optional<ResolvedDataHome> resolvedDataHome;
    /// The account service on the relay (login, devices, revokes). Required.
    std::shared_ptr<kit::AccountAPI> accountClient;
    /// None until the login work gives the keychain store.
    std::shared_ptr<AccountSecretStoring> accountSecretStore;
    /// Where this computer's device id is kept. None: its keychain item (the credentials' service).
    std::shared_ptr<kit::DeviceIDStorage> deviceIDStorage;
    /// Answers for the developer tools. None: no probe (the composition root gives one; in a test
    /// runner's own process its commands would outlive the test).
    std::shared_ptr<DependencyProbe> dependencyProbe;
    /// The application's one terminal launcher. Required.
    std::shared_ptr<TerminalCommandOpening> terminalCommandOpener;
    /// The application's one terminal injector: phone replies, the choice probe, the open-status
    /// service and the sessions window all type and look through it. Required.
    std::shared_ptr<TerminalInjector> terminalInjector;
    /// The one HTTP session every relay client of the application's services uses; the composition
    /// root gives it, and a model without it is not built.
    std::shared_ptr<platform::HttpSession> relaySession;
    /// The relay client's diagnostics ring (its process-wide one), where the account and login
    /// clients, the mirror's presence and the inject service record; the composition root gives it,
    /// and a model without it is not built.
    kit::PeltoDiagnostics* diagnostics = nullptr;
    /// The process table every probe of the model's services reads: one reading shared by the looks
    /// of one moment. The composition root gives it, and a model without it is not built.
    std::shared_ptr<const platform::ProcessListing> processListing;
    /// The content key last derived from the account secret, which every reader of the account
    /// context shares. The composition root gives it, and a model without it is not built.
    std::shared_ptr<AccountKeyMemo> accountKeys;
    /// The process's one provider of the signed-in account's database; the composition root gives
    /// it, and a model without it is not built.
    store::KXStoreProvider* storeProvider = nullptr;
    /// Opens the log folder and the phone's files on the desktop. Required.
    std::shared_ptr<platform::DesktopOpening> desktopOpener;
    bool autostartDaemon = true;
    bool automaticallyRegisterLoginItem = true;
    bool migrateLegacyLaunchAgent = true;
    /// None: the old launch agent's property list where `services.legacyCleanUps`, else none.
    std::optional<std::string> legacyLaunchAgentPlistPath;
    std::optional<std::string> daemonCommandPath;
    /// The environment the daemon's PATH comes from, asked at each launch (the application: the
    /// augmented tool environment). Required.
    std::function<Environment()> daemonEnvironmentProvider;
    /// The application's own environment, the daemon environment's first layer (the application:
    /// this process's). Required.
    std::function<Environment()> processEnvironmentProvider;
    /// The user's defaults domain. Required.
    std::shared_ptr<platform::DefaultsStore> defaults;
    /// Runs the installs and the Node version check (the application: 600 s time-out). Required.
    std::shared_ptr<platform::CommandRunning> installRunner;
    /// An installed command by name, off the PATH. Required.
    CommandLocator commandLocator;
    /// The environment check's search, along the PATH. Required.
    CommandLocator pathCommandLocator;
    /// Quitting runs this instead of stopping the daemon through the supervisor.
    std::function<platform::Async<void>()> terminationStopper;
    /// The runtime shipped with the application; none when it is missing. Required to be given
    /// (`bundledPeltoGiven`, also when it is none): the application loads it from its resources.
    std::optional<BundledPeltoRuntime> bundledPelto;
    bool bundledPeltoGiven = false;
    /// Checks the runtime before each start (the application: over a runner with a 5 s time-out).
    /// Required.
    std::shared_ptr<PeltoRuntimeChecking> runtimeChecker;
    std::optional<std::filesystem::path> shellHomeOverride;
    std::chrono::milliseconds recoveryInterval = std::chrono::seconds(10);
    /// The main queue the model is confined to (its executor unless `mainExecutor` is given), and the
    /// clock and sleeper of its delays. The composition root gives all three; a model without them
    /// is not built.
    platform::MainQueue* mainQueue = nullptr;
    std::optional<platform::Executor> mainExecutor;
    /// The pool the model's blocking work runs on (files, probes, commands); the composition root
    /// gives it, and a model without it is not built.
    std::optional<platform::Executor> pool;
    /// Where the daemon supervisor's operations run. Default: a strand of its own on `pool`.
    std::optional<platform::Executor> daemonExecutor;
    /// The system's clock and sleeper, which the services whose work outlives any one caller keep
    /// whatever `clock` and `sleeper` are: the daemon's supervision, the agent installs, the usage
    /// collector and its report tool, the phone inbox's poll. The composition root gives both;
    /// without them those services are not built (`std::invalid_argument`).
    std::shared_ptr<const platform::Clock> systemClock;
    std::shared_ptr<platform::Sleeper> systemSleeper;
    std::shared_ptr<const platform::Clock> clock;
    std::shared_ptr<platform::Sleeper> sleeper;
    /// The boot-time clock that file uploads to the phone time their deadlines on; the composition
    /// root gives it, and the inject service and the phone file sends are not built without it.
    std::shared_ptr<const platform::Clock> transferClock;

    // state, files, login
    /// Replaces one of the files shared with the daemon (access.key, settings.json) atomically and
    /// owner-only, and removes one (the application: `kit::PrivateFile::write` and
    /// `platform::Files::remove`). Both required.
    std::function<void(const std::filesystem::path&, std::string_view)> credentialFileWriter;
    std::function<void(const std::filesystem::path&)> credentialFileRemover;

    /// The services this process runs. The composition root fills it from the process's mode; a
    /// test fixture sets it.
    ProcessServices services;

    // mirror, phone files, MCP
    /// Where the MCP endpoint file is published. None: "mcp" in the application data directory.
    std::optional<std::filesystem::path> mcpDirectory;
    /// The shell integration of terminal claude runs. None: one over the user's home and the
    /// shipped runtime, except for an isolated home, in a preview or without
    /// `services.shellIntegration`, which have none.
    std::shared_ptr<TerminalShellIntegration> shellIntegration;
    /// Asked before the shell integration is installed; passes the answer on, on the main queue, when
    /// it comes (true to go on). None: the application's question.
    std::function<void(std::function<void(bool)>)> confirmTerminalClaudeSync;

    /// Builds the paired-devices model. None: the devices page does not exist yet, and the model
    /// builds no devices model.
    DevicesModel::Factory devicesModelFactory;
    /// Build the two login screens' models. None: the login screens do not exist yet, and the model
    /// builds none.
    LoginViewModel::Factory loginViewModelFactory;
    ScanLoginViewModel::Factory scanLoginViewModelFactory;

    // usage
    /// False leaves the model without a usage collector (tests of other areas, whose relay and
    /// account files the collector would otherwise reach on its own).
    bool buildUsageCollector = true;
    /// The usage report tool's runner. None: the located tool with a 90 s limit.
    std::shared_ptr<CCUsageRunner> usageRunner;
    /// Where the collector's wake notification arrives. None: the default centre.
    platform::NotificationCenter* usageNotifications = nullptr;
    /// The withdrawals still to confirm (the application: those of the default file). Required to be
    /// given (`usagePendingWithdrawalsGiven`, also when it is none: no withdrawals are kept).
    std::shared_ptr<UsagePendingWithdrawals> usagePendingWithdrawals;
    bool usagePendingWithdrawalsGiven = false;
    /// Where budget alerts go (the application: desktop notifications). Required.
    std::shared_ptr<UsageAlertNotifying> usageAlertNotifier;
    /// Where the earlier application's usage files are (under "Zentrova"). None: Application Support,
    /// and no import without `services.legacyUsageImport`.
    std::optional<std::filesystem::path> legacyUsageDirectory;

    // ---- health and permissions ----
    /// The login item's service, for every login-item operation of the model and the one-click
    /// setup (the application: the autostart entry, `LoginItemManager`, the sandbox's in a test
    /// process). Required.
    std::shared_ptr<LoginItemManaging> loginItemManager;
    /// The permission probe and the live setup actions (the application: over the login-item
    /// service above). Both required.
    std::shared_ptr<PermissionProbing> permissionProbe;
    std::shared_ptr<const PermissionSetupActions> permissionSetupActions;
    /// None: this build's identity (`CodeIdentity::current()`).
    std::optional<CodeIdentity> codeIdentity;
    /// The system line of the environment check. None: os-release's name and the kernel release.
    std::function<std::string()> systemVersionProvider;
    /// This executable, for a relaunch. None: /proc/self/exe.
    std::function<std::optional<std::string>()> executablePathProvider;
    /// Starts the relaunch command; its pid or none (the application: `AppRelauncher::spawnDetached`).
    /// Required.
    std::function<std::optional<std::int32_t>(const std::string&, const std::vector<std::string>&)>
        relaunchSpawner;
    /// Asks the application to quit through its normal path (the application: SIGTERM to this
    /// process). Required.
    std::function<void()> terminationRequester;
    // keep-awake, refresh, recovery, installs
    /// The sleep lock (the application: the login manager's inhibitor where
    /// `services.loginManagerLocks`). None: the model never keeps the computer awake.
    std::shared_ptr<SleepAsserting> sleepAssertion;
    /// The recovery's network updates (the application: the kernel's routing tables, rtnetlink).
    /// Required where `services.periodicServices`.
    std::shared_ptr<NetworkPathObserving> networkPathObserver;
    /// Carries the latency request (the application: a session of its own where
    /// `services.periodicServices`). None: no latency is measured.
    std::shared_ptr<platform::HttpSession> latencySession;
};

} // namespace zentrova::app
