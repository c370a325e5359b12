#include "app/AppMain/ApplicationGraph.hpp"

#include "app/Agents/DependencyProbe.hpp"
#include "app/Agents/InstalledCommand.hpp"
#include "app/Agents/ToolEnvironment.hpp"
#include "app/AppMain/AccountModelFactories.hpp"
#include "app/Daemon/DaemonEnvironment.hpp"
#include "app/Inject/Injector/TerminalInjector.hpp"
#include "app/Migration/HomeDirMigration.hpp"
#include "app/Sessions/UsageAccountContext.hpp"
#include "app/System/AppRelauncher.hpp"
#include "app/System/LoginItemManager.hpp"
#include "app/System/NetworkPathObserver.hpp"
#include "app/System/PeltoRuntimeChecker.hpp"
#include "app/System/PermissionSetup.hpp"
#include "app/System/SleepAssertion.hpp"
#include "app/System/TerminalCommandOpener.hpp"
#include "app/Usage/DesktopUsageAlertNotifier.hpp"
#include "app/Usage/UsagePendingWithdrawals.hpp"
#include "domain/Migration/KeychainGuard.hpp"
#include "domain/Migration/LegacyIdentityMigration.hpp"
#include "domain/Security/FileLocationGuard.hpp"
#include "kit/API/PeltoAPI.hpp"
#include "kit/Auth/AccountClient.hpp"
#include "kit/Crypto/PrivateFile.hpp"
#include "kit/Diagnostics/PeltoDiagnostics.hpp"
#include "kit/Endpoints/ServerEndpoints.hpp"
#include "platform/DefaultsStore.hpp"
#include "platform/Files.hpp"
#include "platform/TestRunnerMark.hpp"
#include "platform/desktop/SystemDesktopOpener.hpp"
#include "platform/http/SystemHttpSession.hpp"
#include "platform/keychain/SecretServiceKeychainBackend.hpp"
#include "platform/process/CommandRunner.hpp"
#include "platform/process/ProcessSnapshotCache.hpp"
#include "platform/runtime/Clock.hpp"
#include "platform/runtime/MainQueue.hpp"
#include "platform/runtime/Runtime.hpp"
#include "platform/runtime/Sleeper.hpp"
#include "platform/runtime/TransferBootClock.hpp"
#include "store/Conversation/KXStoreProvider.hpp"

#include <chrono>
#include <csignal>
#include <unistd.h>

namespace zentrova::app {

namespace {

std::shared_ptr<TerminalInjector> makeInjector(const std::shared_ptr<TerminalCommandOpener>& opener,
                                               const platform::Executor& pool, const platform::Clock& clock,
                                               platform::Sleeper& sleeper,
                                               std::shared_ptr<const platform::ProcessListing> processes) {
    // The injector types through tmux (the desktop's script runner answers at once that it cannot)
    // and reopens closed sessions through the application's one terminal launcher.
    auto configuration =
        TerminalInjector::production(domain::FileLocationGuard::readOnlyHomePath(), std::move(processes));
    configuration.launcher = opener;
    configuration.executor = pool;
    configuration.clock = &clock;
    configuration.sleeper = &sleeper;
    return std::make_shared<TerminalInjector>(std::move(configuration));
}

/// The user's own collaborators of the model: the defaults domain, the account service on the relay,
/// the desktop, the tool environment, the installers' runner and lookups, the shipped runtime and
/// the files shared with the daemon.
void fillSystemParts(ZentrovaModelParts& parts) {
    if (!parts.defaults)
        parts.defaults = std::make_shared<platform::SystemDefaultsStore>(
            domain::FileLocationGuard::defaultsDirectory(),
            std::string(domain::LegacyIdentityMigration::applicationDefaultsDomain));
    if (!parts.accountClient)
        parts.accountClient = std::make_shared<kit::AccountClient>(
            parts.serverURLOverride ? *parts.serverURLOverride : kit::ServerEndpoints::effectiveURL(),
            parts.relaySession, *parts.diagnostics);
    if (!parts.desktopOpener)
        parts.desktopOpener = std::make_shared<platform::SystemDesktopOpener>();
    ApplicationGraph::fillProcessToolParts(parts);
    if (!parts.relaunchSpawner)
        parts.relaunchSpawner = [](const std::string& executable, const std::vector<std::string>& arguments) {
            return AppRelauncher::spawnDetached(executable, arguments);
        };
    if (!parts.terminationRequester)
        parts.terminationRequester = [] { ::kill(::getpid(), SIGTERM); };
    // The login manager's sleep lock, the routing tables and the latency's own session only where
    // the process runs those services.
    if (!parts.sleepAssertion && parts.services.loginManagerLocks)
        parts.sleepAssertion = std::make_shared<SleepAssertion>();
    if (!parts.networkPathObserver && parts.services.periodicServices)
        parts.networkPathObserver = std::make_shared<NWPathObserver>();
    if (!parts.latencySession && parts.services.periodicServices)
        parts.latencySession = std::make_shared<platform::SystemHttpSession>();
    if (!parts.usageAlertNotifier)
        parts.usageAlertNotifier = std::make_shared<DesktopUsageAlertNotifier>();
    if (!parts.usagePendingWithdrawalsGiven) {
        parts.usagePendingWithdrawals =
            std::make_shared<UsagePendingWithdrawals>(UsagePendingWithdrawals::defaultFile());
        parts.usagePendingWithdrawalsGiven = true;
    }
}

} // namespace

ApplicationGraph::Options ApplicationGraph::applicationOptions() {
    return {.testRunnerProcess = platform::TestRunnerMark::isSet(),
            .mainQueue = &platform::MainQueue::shared()};
}

void ApplicationGraph::fillProcessToolParts(ZentrovaModelParts& parts) {
    if (!parts.daemonEnvironmentProvider)
        parts.daemonEnvironmentProvider = [] { return ToolEnvironment::augmentedEnvironment(); };
    if (!parts.processEnvironmentProvider)
        parts.processEnvironmentProvider = [] { return DaemonEnvironment::processEnvironment(); };
    if (!parts.installRunner)
        parts.installRunner = std::make_shared<platform::CommandRunner>(std::chrono::seconds(600));
    if (!parts.commandLocator)
        parts.commandLocator = [](const std::string& name) {
            return InstalledCommand::find(name, std::nullopt, false);
        };
    if (!parts.pathCommandLocator)
        parts.pathCommandLocator = [](const std::string& name) {
            return InstalledCommand::findForEnvironmentCheck(name);
        };
    if (!parts.bundledPeltoGiven) {
        parts.bundledPelto = BundledPeltoRuntime::load(BundledPeltoRuntime::defaultResourceDirectory());
        parts.bundledPeltoGiven = true;
    }
    if (!parts.credentialFileWriter)
        parts.credentialFileWriter = [](const std::filesystem::path& file, std::string_view bytes) {
            kit::PrivateFile::write(bytes, file, false);
        };
    if (!parts.credentialFileRemover)
        parts.credentialFileRemover = [](const std::filesystem::path& file) {
            platform::Files::remove(file);
        };
    // The login item is the autostart entry (the sandbox's in a test process); the permission probe
    // and the one-click setup act on the same one.
    if (!parts.loginItemManager)
        parts.loginItemManager = std::make_shared<LoginItemManager>();
    if (!parts.permissionProbe) {
        PermissionProbe::Readers readers;
        readers.loginItemManager = parts.loginItemManager;
        parts.permissionProbe = std::make_shared<PermissionProbe>(std::move(readers));
    }
    if (!parts.permissionSetupActions)
        parts.permissionSetupActions = std::make_shared<const PermissionSetupActions>(
            PermissionSetupActions::live(parts.loginItemManager));
}

ApplicationGraph::ApplicationGraph(Options options)
    : testRunnerProcess(options.testRunnerProcess)
    , mainQueue(options.mainQueue != nullptr ? *options.mainQueue : platform::MainQueue::shared())
    , clock(&platform::SystemClock::shared(), [](const platform::Clock*) {})
    , sleeper(&platform::SystemSleeper::shared(), [](platform::Sleeper*) {})
    , pool(platform::Runtime::pool())
    , transferClock(&platform::TransferBootClock::shared(), [](const platform::Clock*) {})
    , processListing(std::make_shared<platform::ProcessSnapshotCache>(
          std::make_shared<platform::SystemProcessTable>(), *clock))
    , accountKeys(std::make_shared<AccountKeyMemo>())
    , storeProvider(store::KXStoreProvider::shared())
    , terminalOpener(std::make_shared<TerminalCommandOpener>())
    , terminalInjector(makeInjector(terminalOpener, pool, *clock, *sleeper, processListing))
    , relaySession(kit::PeltoAPI::defaultSession())
    , keychain(std::make_shared<platform::SecretServiceKeychainBackend>())
    , diagnostics(kit::PeltoDiagnostics::shared())
    , probeRunner_(std::chrono::seconds(4))
    , probeTools_(probeRunner_)
    , runtimeCheckRunner_(std::chrono::seconds(5)) {
    // The process's relay is decided here, once: the diagnostics name it (making a relay client
    // records nothing process-wide).
    diagnostics.setServerURL(kit::ServerEndpoints::effectiveURL());
    // The keychain's wrappers are the process's one way to its items: without the backend every item
    // call would answer "not available" and no secret, device id or credential would ever be kept.
    domain::KeychainGuard::setSystemBackend(keychain);
}

ApplicationGraph::~ApplicationGraph() = default;

void ApplicationGraph::fillModelParts(ZentrovaModelParts& parts) const {
    parts.services = testRunnerProcess ? ProcessServices::testRunnerProcess() : ProcessServices{};
    if (parts.mainQueue == nullptr)
        parts.mainQueue = &mainQueue;
    if (!parts.clock)
        parts.clock = clock;
    if (!parts.sleeper)
        parts.sleeper = sleeper;
    if (!parts.pool)
        parts.pool = pool;
    if (!parts.systemClock)
        parts.systemClock = clock;
    if (!parts.systemSleeper)
        parts.systemSleeper = sleeper;
    if (!parts.transferClock)
        parts.transferClock = transferClock;
    if (parts.storeProvider == nullptr)
        parts.storeProvider = &storeProvider;
    if (!parts.terminalCommandOpener)
        parts.terminalCommandOpener = terminalOpener;
    if (!parts.terminalInjector)
        parts.terminalInjector = terminalInjector;
    if (!parts.relaySession)
        parts.relaySession = relaySession;
    if (parts.diagnostics == nullptr)
        parts.diagnostics = &diagnostics;
    if (!parts.processListing)
        parts.processListing = processListing;
    if (!parts.accountKeys)
        parts.accountKeys = accountKeys;
    // In a test runner's own process the probe's commands would block the pool's threads past the
    // test's end; a test that wants the probe passes one.
    if (!parts.dependencyProbe && !testRunnerProcess)
        parts.dependencyProbe = std::make_shared<DependencyProbe>(probeTools_);
    if (!parts.runtimeChecker)
        parts.runtimeChecker = std::make_shared<PeltoRuntimeChecker>(runtimeCheckRunner_);
    fillSystemParts(parts);
    installAccountModelFactories(parts);
    // A test process (the tests' binary, the one-machine run) keeps no keychain items; any other keeps
    // the account secret and the device id in the keychain.
    installKeychainStores(parts, domain::KeychainGuard::isActive());
    if (!parts.resolvedDataHome)
        if (const auto& settled = HomeDirStartup::preResolved())
            parts.resolvedDataHome = ResolvedDataHome{settled->homeURL, settled->outcome};
}

} // namespace zentrova::app
