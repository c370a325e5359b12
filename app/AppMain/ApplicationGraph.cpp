#include "app/AppMain/ApplicationGraph.hpp"

#include "app/Account/AccountModelFactories.hpp"
#include "app/Agents/DependencyProbe.hpp"
#include "app/Inject/Injector/TerminalInjector.hpp"
#include "app/Migration/HomeDirMigration.hpp"
#include "app/System/PeltoRuntimeChecker.hpp"
#include "app/System/TerminalCommandOpener.hpp"
#include "domain/Migration/KeychainGuard.hpp"
#include "domain/Security/FileLocationGuard.hpp"
#include "kit/API/PeltoAPI.hpp"
#include "kit/Diagnostics/PeltoDiagnostics.hpp"
#include "kit/Endpoints/ServerEndpoints.hpp"
#include "platform/TestRunnerMark.hpp"
#include "platform/process/ProcessSnapshotCache.hpp"
#include "platform/runtime/Clock.hpp"
#include "platform/runtime/MainQueue.hpp"
#include "platform/runtime/Runtime.hpp"
#include "platform/runtime/Sleeper.hpp"
#include "platform/runtime/TransferBootClock.hpp"
#include "store/Conversation/KXStoreProvider.hpp"

#include <chrono>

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

} // namespace

ApplicationGraph::Options ApplicationGraph::applicationOptions() {
    return {.testRunnerProcess = platform::TestRunnerMark::isSet(),
            .mainQueue = &platform::MainQueue::shared()};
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
    , storeProvider(store::KXStoreProvider::shared())
    , terminalOpener(std::make_shared<TerminalCommandOpener>())
    , terminalInjector(makeInjector(terminalOpener, pool, *clock, *sleeper, processListing))
    , relaySession(kit::PeltoAPI::defaultSession())
    , diagnostics(kit::PeltoDiagnostics::shared())
    , probeRunner_(std::chrono::seconds(4))
    , probeTools_(probeRunner_)
    , runtimeCheckRunner_(std::chrono::seconds(5)) {
    // The process's relay is decided here, once: the diagnostics name it (making a relay client
    // records nothing process-wide).
    diagnostics.setServerURL(kit::ServerEndpoints::effectiveURL());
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
    // In a test runner's own process the probe's commands would block the pool's threads past the
    // test's end; a test that wants the probe passes one.
    if (!parts.dependencyProbe && !testRunnerProcess)
        parts.dependencyProbe = std::make_shared<DependencyProbe>(probeTools_);
    if (!parts.runtimeChecker)
        parts.runtimeChecker = std::make_shared<PeltoRuntimeChecker>(runtimeCheckRunner_);
    installAccountModelFactories(parts);
    // A test process (the tests' binary, the one-machine run) keeps no keychain items.
    installKeychainStores(parts, domain::KeychainGuard::isActive());
    if (!parts.resolvedDataHome)
        if (const auto& settled = HomeDirStartup::preResolved())
            parts.resolvedDataHome = ResolvedDataHome{settled->homeURL, settled->outcome};
}

} // namespace zentrova::app
