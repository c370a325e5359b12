#pragma once
// What the application shares between its services, built once and in one order before the tray
// starts, and handed to them as inputs: the mode of the process, the main queue, the terminal
// launcher and injector, the runners whose commands outlive any one model. `ZentrovaApplication::run`
// builds it first and lets it go last, after the pools have ended, so nothing it hands out is
// destroyed under a service still at work.

#include "app/Agents/DeveloperToolsLocator.hpp"
#include "app/ZentrovaModelParts.hpp"
#include "platform/process/CommandRunner.hpp"

#include <memory>

namespace zentrova::platform {
class Clock;
class HttpSession;
class KeychainBackend;
class MainQueue;
class ProcessListing;
class Sleeper;
} // namespace zentrova::platform
namespace zentrova::kit {
class PeltoDiagnostics;
} // namespace zentrova::kit
namespace zentrova::store {
class KXStoreProvider;
} // namespace zentrova::store

namespace zentrova::app {

class TerminalCommandOpener;
class TerminalInjector;

class ApplicationGraph {
public:
    struct Options {
        /// A test binary's own process (the test main marks it); the `zentrova` binary never is,
        /// whatever the tests that start it ask of it.
        bool testRunnerProcess = false;
        platform::MainQueue* mainQueue = nullptr;
    };

    /// The application's graph: this process's mode and main queue.
    static Options applicationOptions();

    explicit ApplicationGraph(Options options);
    ApplicationGraph(const ApplicationGraph&) = delete;
    ApplicationGraph& operator=(const ApplicationGraph&) = delete;
    ~ApplicationGraph();

    /// Fills the central model's parts that are still empty: the graph's members, the user's own
    /// collaborators (the defaults domain, the account client, the desktop opener, the tool
    /// environment, the install runner and command lookups, the shipped runtime, the writer of the
    /// files shared with the daemon), the account screens' factories, the keychain stores a test
    /// process may use and the data home the launch settled. The services the process runs are
    /// always those of the graph's mode.
    void fillModelParts(ZentrovaModelParts& parts) const;
    /// Fills the parts that the model tests take from the process as the application does: the tool
    /// environment and the process's environment, the install runner and command lookups, the
    /// shipped runtime, the credential file's writer and remover, and the login item with the
    /// permission probe and setup that act on it.
    static void fillProcessToolParts(ZentrovaModelParts& parts);

    const bool testRunnerProcess;
    platform::MainQueue& mainQueue;
    /// The system's clock and sleeper, and the pool for blocking work.
    const std::shared_ptr<const platform::Clock> clock;
    const std::shared_ptr<platform::Sleeper> sleeper;
    const platform::Executor pool;
    /// The boot-time clock of the file transfers' deadlines, which counts the time the computer sleeps.
    const std::shared_ptr<const platform::Clock> transferClock;
    /// The one reading of the process table that every probe of the services shares (a snapshot
    /// cache over /proc on `clock`), so the looks of one moment walk /proc once.
    const std::shared_ptr<const platform::ProcessListing> processListing;
    /// The one memo of the account's content key, shared by every reader of the account context.
    const std::shared_ptr<AccountKeyMemo> accountKeys;
    /// The process's one provider of the signed-in account's database.
    store::KXStoreProvider& storeProvider;
    const std::shared_ptr<TerminalCommandOpener> terminalOpener;
    const std::shared_ptr<TerminalInjector> terminalInjector;
    /// The HTTP session of every relay client the services make (the relay client's own
    /// process-wide session, which its bulk transfers pair with).
    const std::shared_ptr<platform::HttpSession> relaySession;
    /// The system keychain (the Secret Service of the user's session), the backend of the keychain
    /// guard's wrappers for the whole process: the graph installs it when it is built, before anything
    /// reads a keychain item. The guard still refuses every item call in a test process.
    const std::shared_ptr<platform::KeychainBackend> keychain;
    /// The relay client's diagnostics ring: its process-wide one, which the relay client's contract
    /// names; the services the graph's parts build record there.
    kit::PeltoDiagnostics& diagnostics;

private:
    // The dependency probe's and the runtime check's commands may still run when the model that
    // asked for them is gone; the parts the graph hands out run commands through them.
    mutable platform::CommandRunner probeRunner_;
    mutable DeveloperToolsLocator probeTools_;
    mutable platform::CommandRunner runtimeCheckRunner_;
};

} // namespace zentrova::app
