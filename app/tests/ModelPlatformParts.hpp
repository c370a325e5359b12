#pragma once
// What the composition root gives every model, for a test's model, where the test gave none of its
// own: the process's own main queue, clock, sleeper, pool, store provider and relay session; in-memory
// defaults, a terminal opener and a desktop opener that only record, a relaunch that starts nothing
// and a quit request that does nothing; and the process's own lookups, tool environment, install
// runner, shipped runtime and its checker, owner-only file writer, login item (the sandbox's
// autostart entry) and permission probe, which the model's tests read through as the application
// does.

#include "app/Agents/InstalledCommand.hpp"
#include "app/Agents/TerminalCommandOpening.hpp"
#include "app/Agents/ToolEnvironment.hpp"
#include "app/AppMain/ApplicationGraph.hpp"
#include "app/Daemon/DaemonEnvironment.hpp"
#include "app/Inject/Hosts/TerminalLauncher.hpp"
#include "app/Inject/Injector/TerminalInjector.hpp"
#include "app/Sessions/UsageAccountContext.hpp"
#include "app/System/LoginItemManager.hpp"
#include "app/System/PeltoRuntimeChecker.hpp"
#include "app/System/PermissionSetup.hpp"
#include "app/Usage/UsageAlertNotifying.hpp"
#include "app/ZentrovaModelParts.hpp"
#include "app/tests/SystemProcessListing.hpp"
#include "domain/Security/FileLocationGuard.hpp"
#include "kit/API/PeltoAPI.hpp"
#include "kit/Auth/AccountClient.hpp"
#include "kit/Crypto/PrivateFile.hpp"
#include "kit/Diagnostics/PeltoDiagnostics.hpp"
#include "kit/Endpoints/ServerEndpoints.hpp"
#include "platform/DefaultsStore.hpp"
#include "platform/Files.hpp"
#include "platform/process/CommandRunner.hpp"
#include "platform/runtime/Clock.hpp"
#include "platform/runtime/MainQueue.hpp"
#include "platform/runtime/Runtime.hpp"
#include "platform/runtime/Sleeper.hpp"
#include "platform/runtime/TransferBootClock.hpp"
#include "store/Conversation/KXStoreProvider.hpp"
#include "testing/FakeDesktopOpener.hpp"

#include <mutex>
#include <string>
#include <vector>

namespace zentrova::app::testsupport {

/// Records the commands a model would have opened a terminal for.
class RecordedTerminalOpener final : public TerminalCommandOpening {
public:
    void open(const std::string& command) override {
        std::lock_guard lock(mutex);
        opened.push_back(command);
    }
    std::mutex mutex;
    std::vector<std::string> opened;
};

/// Records the budget alerts a model would have posted.
class RecordedUsageAlerts final : public UsageAlertNotifying {
public:
    void requestAuthorization() override {}
    void post(const std::string& identifier, const std::string&, const std::string&) override {
        std::lock_guard lock(mutex);
        posted.push_back(identifier);
    }
    std::mutex mutex;
    std::vector<std::string> posted;
};

inline void fillPlatformParts(ZentrovaModelParts& parts) {
    if (parts.mainQueue == nullptr)
        parts.mainQueue = &platform::MainQueue::shared();
    if (!parts.clock)
        parts.clock = std::shared_ptr<const platform::Clock>(&platform::SystemClock::shared(),
                                                             [](const platform::Clock*) {});
    if (!parts.sleeper)
        parts.sleeper =
            std::shared_ptr<platform::Sleeper>(&platform::SystemSleeper::shared(), [](platform::Sleeper*) {});
    if (!parts.pool)
        parts.pool = platform::Runtime::pool();
    if (!parts.systemClock)
        parts.systemClock = std::shared_ptr<const platform::Clock>(&platform::SystemClock::shared(),
                                                                   [](const platform::Clock*) {});
    if (!parts.systemSleeper)
        parts.systemSleeper =
            std::shared_ptr<platform::Sleeper>(&platform::SystemSleeper::shared(), [](platform::Sleeper*) {});
    if (!parts.transferClock)
        parts.transferClock = std::shared_ptr<const platform::Clock>(&platform::TransferBootClock::shared(),
                                                                     [](const platform::Clock*) {});
    if (parts.storeProvider == nullptr)
        parts.storeProvider = &store::KXStoreProvider::shared();
    if (!parts.relaySession)
        parts.relaySession = kit::PeltoAPI::defaultSession();
    if (parts.diagnostics == nullptr)
        parts.diagnostics = &kit::PeltoDiagnostics::shared();
    if (!parts.processListing)
        parts.processListing = systemProcessListing();
    if (!parts.accountKeys)
        parts.accountKeys = std::make_shared<AccountKeyMemo>();
    if (!parts.defaults)
        parts.defaults = std::make_shared<platform::InMemoryDefaultsStore>();
    if (!parts.accountClient)
        parts.accountClient = std::make_shared<kit::AccountClient>(
            parts.serverURLOverride ? *parts.serverURLOverride : kit::ServerEndpoints::effectiveURL(),
            parts.relaySession, *parts.diagnostics);
    if (!parts.terminalCommandOpener)
        parts.terminalCommandOpener = std::make_shared<RecordedTerminalOpener>();
    if (!parts.terminalInjector) {
        auto configuration =
            TerminalInjector::production(domain::FileLocationGuard::readOnlyHomePath(), parts.processListing);
        configuration.launcher = std::dynamic_pointer_cast<TerminalLauncher>(parts.terminalCommandOpener);
        configuration.executor = parts.pool;
        configuration.clock = parts.clock.get();
        configuration.sleeper = parts.sleeper.get();
        parts.terminalInjector = std::make_shared<TerminalInjector>(std::move(configuration));
    }
    if (!parts.desktopOpener)
        parts.desktopOpener = std::make_shared<testing::FakeDesktopOpener>();
    if (!parts.runtimeChecker)
        parts.runtimeChecker = PeltoRuntimeChecker::withOwnRunner();
    ApplicationGraph::fillProcessToolParts(parts);
    // A relaunch starts nothing and a quit asks nothing of this process.
    if (!parts.relaunchSpawner)
        parts.relaunchSpawner = [](const std::string&,
                                   const std::vector<std::string>&) -> std::optional<std::int32_t> {
            return std::nullopt;
        };
    if (!parts.terminationRequester)
        parts.terminationRequester = [] {};
    // Budget alerts are recorded, and no withdrawals are kept unless the test gives its own.
    if (!parts.usageAlertNotifier)
        parts.usageAlertNotifier = std::make_shared<RecordedUsageAlerts>();
    parts.usagePendingWithdrawalsGiven = true;
}

} // namespace zentrova::app::testsupport
