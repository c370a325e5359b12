#include "app/ZentrovaModel.hpp"

#include "app/Agents/DependencyProbe.hpp"
#include "app/Daemon/DaemonControlAuth.hpp"
#include "app/Daemon/DaemonStatusProbe.hpp"
#include "app/Daemon/DaemonSupervisor.hpp"
#include "app/Daemon/LaunchAgentMigration.hpp"
#include "app/Daemon/SignOutTeardown.hpp"
#include "app/Daemon/SupervisorEventLog.hpp"
#include "app/Inject/Handoff/HandoffCommandBox.hpp"
#include "app/Localization/AppResources.hpp"
#include "app/Migration/HomeDirMigration.hpp"
#include "app/Migration/LegacySendToPhoneCleanup.hpp"
#include "app/System/TerminalShellIntegration.hpp"
#include "app/Usage/UsageSettings.hpp"
#include "domain/Migration/LegacyIdentityMigration.hpp"
#include "domain/Security/FileLocationGuard.hpp"
#include "kit/Diagnostics/PeltoDiagnostics.hpp"
#include "kit/Endpoints/ServerEndpoints.hpp"
#include "platform/DefaultsStore.hpp"
#include "platform/process/CommandRunner.hpp"
#include "platform/runtime/MainQueue.hpp"
#include "platform/runtime/Sleeper.hpp"

#include <boost/asio/post.hpp>

#include <cstdlib>
#include <stdexcept>
#include <unistd.h>

// g++ 12 misreads asio's coroutine frame allocator as a mismatched new/delete pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace zentrova::app {

namespace fs = std::filesystem;
using platform::Async;

namespace {

std::optional<std::string> environmentValue(const char* name) {
    const char* value = std::getenv(name);
    if (!value || !*value)
        return std::nullopt;
    return std::string(value);
}

/// "~" and "~/…" inside the user's home; every other path as it is.
fs::path expandingTilde(const std::string& path) {
    if (path == "~")
        return fs::path(domain::FileLocationGuard::readOnlyHomePath());
    if (path.rfind("~/", 0) == 0)
        return fs::path(domain::FileLocationGuard::readOnlyHomePath()) / path.substr(2);
    return fs::path(path);
}

std::optional<bool> storedBool(const platform::DefaultsStore& defaults, std::string_view key) {
    auto value = defaults.value(key);
    if (!value)
        return std::nullopt;
    if (const bool* b = value->asBool())
        return *b;
    return std::nullopt;
}

} // namespace

std::string_view ZentrovaModel::rawValue(Screen screen) {
    switch (screen) {
    case Screen::status:
        return "status";
    case Screen::setup:
        return "setup";
    case Screen::agents:
        return "agents";
    case Screen::permissions:
        return "permissions";
    }
    return "status";
}

std::optional<ZentrovaModel::Screen> ZentrovaModel::screenFromRawValue(std::string_view raw) {
    for (Screen screen : {Screen::status, Screen::setup, Screen::agents, Screen::permissions})
        if (rawValue(screen) == raw)
            return screen;
    return std::nullopt;
}

std::shared_ptr<ZentrovaModel> ZentrovaModel::make(ZentrovaModelParts parts) {
    std::shared_ptr<ZentrovaModel> model(new ZentrovaModel(std::move(parts)));
    model->construct();
    return model;
}

ZentrovaModel::ZentrovaModel(ZentrovaModelParts parts)
    : parts_(std::move(parts)) {
    if (!parts_.mainQueue || !parts_.clock || !parts_.sleeper || !parts_.storeProvider || !parts_.pool ||
        !parts_.relaySession)
        throw std::invalid_argument(
            "the model needs its main queue, clock, sleeper, pool, store provider and relay session");
    if (parts_.diagnostics == nullptr || !parts_.processListing)
        throw std::invalid_argument("the model needs the relay's diagnostics ring and a process listing");
    requireParts();
    if (!parts_.mainExecutor)
        parts_.mainExecutor = parts_.mainQueue->executor();
    mainExecutor_ = *parts_.mainExecutor;
    handoffCommandBox_ = std::make_shared<HandoffCommandBox>();
}

ZentrovaModel::~ZentrovaModel() {
    // keep-awake, refresh, recovery, installs
    endSystemServices();
}

std::shared_ptr<ZentrovaModel> ZentrovaModel::self() {
    return shared_from_this();
}

platform::TaskHandle ZentrovaModel::spawnOnMain(std::function<Async<void>()> body) {
    return platform::Runtime::spawn(mainExecutor_, std::move(body));
}

void ZentrovaModel::requireParts() const {
    const auto& p = parts_;
    const std::pair<bool, std::string_view> required[] = {
        {p.defaults != nullptr, "defaults"},
        {p.accountKeys != nullptr, "account key memo"},
        {p.accountClient != nullptr, "account client"},
        {p.terminalCommandOpener != nullptr, "terminal command opener"},
        {p.terminalInjector != nullptr, "terminal injector"},
        {p.desktopOpener != nullptr, "desktop opener"},
        {static_cast<bool>(p.daemonEnvironmentProvider), "daemon environment provider"},
        {static_cast<bool>(p.processEnvironmentProvider), "process environment provider"},
        {p.installRunner != nullptr, "install runner"},
        {static_cast<bool>(p.commandLocator), "command locator"},
        {static_cast<bool>(p.pathCommandLocator), "path command locator"},
        {p.bundledPeltoGiven, "built-in runtime"},
        {p.runtimeChecker != nullptr, "runtime checker"},
        {static_cast<bool>(p.credentialFileWriter), "credential file writer"},
        {static_cast<bool>(p.credentialFileRemover), "credential file remover"},
        {p.loginItemManager != nullptr, "login-item service"},
        {p.permissionProbe != nullptr, "permission probe"},
        {p.permissionSetupActions != nullptr, "permission setup actions"},
        {static_cast<bool>(p.relaunchSpawner), "relaunch spawner"},
        {static_cast<bool>(p.terminationRequester), "termination requester"},
        {p.usageAlertNotifier != nullptr, "usage alert notifier"},
        {p.usagePendingWithdrawalsGiven, "usage pending withdrawals"},
        {p.networkPathObserver != nullptr || !p.services.periodicServices, "network path observer"},
    };
    std::string missing;
    for (const auto& [given, name] : required)
        if (!given)
            missing += (missing.empty() ? "" : ", ") + std::string(name);
    if (!missing.empty())
        throw std::invalid_argument("the model needs its parts: " + missing);
}

void ZentrovaModel::resolveDataHome() {
    if (parts_.homeURLOverride) {
        peltoHomeURL_ = *parts_.homeURLOverride;
        return;
    }
    if (auto custom = environmentValue("ZENTROVA_HOME_DIR")) {
        peltoHomeURL_ = expandingTilde(*custom);
        return;
    }
    // What the launch sequence resolved is handed over like an override, so it counts in a test
    // process too.
    if (parts_.resolvedDataHome) {
        peltoHomeURL_ = parts_.resolvedDataHome->home;
        homeMigrationOutcome_.set(parts_.resolvedDataHome->outcome);
        return;
    }
    if (!parts_.services.userDataHome) {
        if (auto singleton = domain::FileLocationGuard::singletonFile("zentrova-home"))
            peltoHomeURL_ = *singleton;
        else
            peltoHomeURL_ = fs::temp_directory_path() / ("zentrova-test-home-" + std::to_string(::getpid()));
        return;
    }
    // Not settled at launch (the model built on its own): the decision runs here, on the main queue,
    // and a legacy daemon still running is stopped on the system's time.
    auto [migration, log] =
        HomeDirMigration::live([clock = parts_.systemClock, sleeper = parts_.systemSleeper,
                                pool = parts_.pool](const fs::path& home) {
            ZentrovaModel::stopLegacyDaemonSynchronously(home, clock, sleeper, pool);
        });
    const auto result = migration.resolve();
    log->flush(result.homeURL);
    peltoHomeURL_ = result.homeURL;
    homeMigrationOutcome_.set(result.outcome);
}

void ZentrovaModel::readDefaults() {
    auto& store = defaults();
    accountEmailMasked_.set(store.stringValue("zentrova.account.email_masked"));
    preventSleep_.set(storedBool(store, "preventSleepWhileWorking").value_or(true));
    onboardingCompleted_.set(storedBool(store, "macOnboardingCompleted").value_or(false));
    onboarding_.set(OnboardingFlow{OnboardingStep::welcome, onboardingCompleted_.peek()});
    if (storedBool(store, "useOfficialPelto").value_or(false))
        store.set("useOfficialPelto", platform::DefaultsValue(false));
    useOfficialPelto_.set(false);
}

void ZentrovaModel::buildDaemonSupervision() {
    // The probe, the log and the supervisor keep the system's time: their work outlives any one
    // caller, so nothing of theirs may lean on a clock or sleeper that a caller owns.
    DaemonStatusProbe::Options probeOptions;
    probeOptions.terminationGracePeriod = std::chrono::seconds(2);
    probeOptions.clock = parts_.systemClock.get();
    probeOptions.sleeper = parts_.systemSleeper.get();
    daemonStatusProbe_ = std::make_shared<DaemonStatusProbe>(
        peltoHomeURL_, DaemonControlAuth::sharedTransport(), probeOptions);
    supervisorEventLog_ = std::make_shared<SupervisorEventLog>(
        SupervisorEventLog::defaultURL(), SupervisorEventLog::supervisorMaxBytes, *parts_.systemClock);

    std::weak_ptr<ZentrovaModel> weak = weak_from_this();
    const platform::Executor main = mainExecutor_;
    DaemonSupervisor::Collaborators collaborators;
    collaborators.eventLog = supervisorEventLog_;
    collaborators.statusProbe = daemonStatusProbe_;
    collaborators.executor = parts_.daemonExecutor ? parts_.daemonExecutor : parts_.pool;
    collaborators.clock = parts_.systemClock.get();
    collaborators.sleeper = parts_.systemSleeper.get();
    // Both reports hop to the main queue and reach the model only while it exists.
    collaborators.exitHandler = [weak, main](const DaemonExitRecord& record) {
        boost::asio::post(main, [weak, record] {
            if (auto model = weak.lock())
                model->noteDaemonExit(record);
        });
    };
    collaborators.stateHandler = [weak, main](const DaemonState& state) {
        boost::asio::post(main, [weak, state] {
            if (auto model = weak.lock())
                model->handleDaemonState(state);
        });
    };
    // The configuration's defaults are the production settings: restarts after 2 s doubling to 60 s,
    // 5 failures, 30 s to become ready, a probe every 5 s, 2 failed probes, 60 s unresponsive, 300 s
    // mismatch back-off.
    daemon_.set(DaemonSupervisor::make(DaemonSupervisor::Configuration{}, std::move(collaborators)));

    signOutTeardown_ = makeSignOutTeardown();
}

std::shared_ptr<SignOutTeardown> ZentrovaModel::makeSignOutTeardown() const {
    // The sign-out steps touch main-queue services: they run there, each suspending on its own.
    return SignOutTeardown::make({.mainQueue = parts_.mainQueue,
                                  .sleeper = parts_.sleeper.get(),
                                  .clock = parts_.clock.get(),
                                  .workers = mainExecutor_});
}

void ZentrovaModel::construct() {
    platform::MainQueue::assertCurrent(mainExecutor_);
    serverURL_ = parts_.serverURLOverride ? *parts_.serverURLOverride : kit::ServerEndpoints::effectiveURL();
    resolveDataHome();
    if (!parts_.legacyLaunchAgentPlistPath && parts_.services.legacyCleanUps)
        parts_.legacyLaunchAgentPlistPath = LaunchAgentMigration::legacyPlistPath();
    // The account secret store is the login work's; a default one would be the keychain's, whose
    // items are renamed first.
    if (!parts_.accountSecretStore)
        domain::LegacyIdentityMigration::ensureKeychainMigrated();
    uiPreviewEnabled_ = environmentValue("ZENTROVA_UI_PREVIEW_STATE").has_value();
    autostartDaemon_ = parts_.autostartDaemon;
    // Only the real login-item manager exists yet: an isolated home never registers it by itself.
    automaticallyRegisterLoginItem_ = parts_.automaticallyRegisterLoginItem && !hasIsolatedPeltoHome();
    readDefaults();
    buildDaemonSupervision();
    buildDevicesModel();

    loadCredentials();
    if (const auto& outcome = homeMigrationOutcome_.peek()) {
        if (outcome->kind == HomeDirMigrationOutcome::Kind::migrated)
            appendActivity(AppResources::tr("已把数据目录迁移到 ~/.zentrova（登录状态保持不变）"));
        else if (outcome->kind == HomeDirMigrationOutcome::Kind::fellBack)
            appendActivity(AppResources::tr("数据目录迁移未完成，继续使用原目录（登录不受影响）"));
    }
    usageReportingEnabled_.set(UsageSettings::boolValue(
        UsageSettings::reportingSettingKey, UsageSettings::reportingLegacyKey, defaults(), storeProvider()));
    showUsageProjectNames_.set(storedBool(defaults(), "usageShowProjectNames").value_or(true));
    const auto style = defaults().stringValue("menuBarStyle");
    if (style == "tightest")
        menuBarTextMode_.set(kit::UsageMenuBarTextMode::tightest);
    else if (style == "per-agent")
        menuBarTextMode_.set(kit::UsageMenuBarTextMode::perAgent);
    else
        menuBarTextMode_.set(kit::UsageMenuBarTextMode::iconOnly);

    // The services (usage collector, terminal mirror, phone files, MCP server) are configured here by
    // their wiring; a preview runs without them.
    // usage
    if (!uiPreviewEnabled_ && parts_.buildUsageCollector)
        configureUsageCollector(parts_.usageRunner);
    // mirror, phone files, MCP
    if (!uiPreviewEnabled_) {
        if (parts_.services.terminalServices) {
            configureTerminalMirror();
            configureSleepNotice();
            configurePhoneFiles();
        }
        configureMcpServer();
    }
    startLegacyCleanUps();
    configureShellIntegration();
    refreshSystemState();
    if (!uiPreviewEnabled_)
        retryPendingRevoke();
    // keep-awake, refresh, recovery, installs
    configureSystemServices();
}

void ZentrovaModel::startLegacyCleanUps() {
    if (uiPreviewEnabled_ || hasIsolatedPeltoHome() || !parts_.services.legacyCleanUps)
        return;
    if (parts_.migrateLegacyLaunchAgent && parts_.legacyLaunchAgentPlistPath) {
        std::weak_ptr<ZentrovaModel> weak = weak_from_this();
        const std::string plist = *parts_.legacyLaunchAgentPlistPath;
        platform::Runtime::spawn(
            backgroundPool(),
            [weak, plist, main = mainExecutor_, runner = parts_.installRunner]() -> Async<void> {
                auto removed = std::make_shared<bool>(false);
                std::function<void()> removal = [removed, plist, runner] {
                    *removed = LaunchAgentMigration::removeLegacyDaemon(*runner, plist);
                };
                co_await platform::Runtime::runBlocking(std::move(removal));
                if (!*removed)
                    co_return;
                boost::asio::post(main, [weak] {
                    if (auto model = weak.lock())
                        model->appendActivity(AppResources::tr("已迁移旧的独立 LaunchAgent"));
                });
            });
    }
    // The earlier product's send-to-phone registrations in the agents' configurations go once; the
    // answer is informational only.
    platform::Runtime::spawn(backgroundPool(), [defaults = parts_.defaults]() -> Async<void> {
        auto environment = std::make_shared<LegacySendToPhoneCleanup::Environment>();
        // Built on its own line: g++ 12 releases a temporary made inside a co_await operand twice.
        std::function<void()> reading = [environment] {
            *environment = LegacySendToPhoneCleanup::Environment::live();
        };
        co_await platform::Runtime::runBlocking(std::move(reading));
        const LegacySendToPhoneCleanup cleanup(*environment, std::make_shared<platform::CommandRunner>(
                                                                 LegacySendToPhoneCleanup::removalTimeout));
        co_await cleanup.runOnce(*defaults);
    });
}

void ZentrovaModel::configureShellIntegration() {
    std::shared_ptr<TerminalShellIntegration> shell = parts_.shellIntegration;
    // Only for the data home the shim uses (~/.zentrova), never in a preview or where the process
    // runs no shell integration.
    if (!shell && !uiPreviewEnabled_ && !hasIsolatedPeltoHome() && parts_.services.shellIntegration) {
        shell = std::make_shared<TerminalShellIntegration>();
        shell->homeDirectory = fs::path(domain::FileLocationGuard::homePath());
        if (parts_.bundledPelto) {
            shell->nodePath = (parts_.bundledPelto->directory / "node").string();
            shell->entryPath = parts_.bundledPelto->entryModule();
        }
        shell->dataHome = peltoHomeURL_;
    }
    if (!shell)
        return;
    // The earlier product's terminal integration becomes this one once; an installed one is brought up
    // to the current runtime paths and block text.
    shell->migrateOldInstallOnce(defaults(), std::chrono::system_clock::now());
    shell->refreshShimIfInstalled();
    shellIntegration_ = shell;
    terminalClaudeSyncEnabled_.set(shell->isInstalled());
}

platform::DefaultsStore& ZentrovaModel::defaults() const {
    return *parts_.defaults;
}

} // namespace zentrova::app
