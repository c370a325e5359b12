#pragma once
// Builds the terminal mirror controller and everything below it: the settings box, realtime presence,
// notify publisher, the shared push limiter and background probe, the daemon state gate, the three
// engines with their settings providers and writer factories, the choice probe and, when the caller
// the open-status service. Nothing starts: engines run only after `sync()`.

#include "app/Mirror/Controller/MirrorEngineControl.hpp"
#include "app/Mirror/Controller/MirrorSettingsBox.hpp"
#include "app/Mirror/Controller/TerminalMirrorController.hpp"
#include "app/Mirror/Engines/TerminalMirrorEngine.hpp"
#include "app/Mirror/Probes/ClaudeProcessProbing.hpp"
#include "app/Mirror/Transcripts/CodexRolloutScanner.hpp"
#include "app/Mirror/Transcripts/DshSessionScanner.hpp"
#include "app/Mirror/Transcripts/TerminalSessionScanner.hpp"
#include "app/Sessions/ClaudeSessionRegistryReading.hpp"
#include "app/Sessions/TerminalInjectTarget.hpp"
#include "app/Sessions/TerminalObservation.hpp"
#include "app/Sessions/UsageAccountContext.hpp"
#include "kit/KeyValue/UsageKeyValueTransport.hpp"
#include "kit/Mirror/MirrorSessionWriter.hpp"
#include "platform/DefaultsStore.hpp"
#include "platform/runtime/Runtime.hpp"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

namespace zentrova::platform {
class Clock;
class HttpSession;
class ProcessListing;
class Sleeper;
} // namespace zentrova::platform
namespace zentrova::kit {
class PeltoDiagnostics;
} // namespace zentrova::kit

namespace zentrova::app {

class PeltoDaemonListing;
class CodexMirrorEngine;
class DshMirrorEngine;
class RealtimeMirrorPresence;
class TerminalNotifyPublisher;
class TerminalOpenStatusService;
class TerminalInjector;

struct TerminalMirrorControllerConstruction {
    using ContextProvider = std::function<std::optional<UsageAccountContext>()>;
    using TransportFactory =
        std::function<std::shared_ptr<kit::UsageKeyValueTransport>(const UsageAccountContext&)>;
    using Observe = std::function<platform::Async<TerminalObservation>(TerminalInjectTarget)>;

    static constexpr std::string_view codexWindowKey = "codexMirrorWindowDays";
    static constexpr std::string_view injectEnabledKey = "terminalInjectEnabled";

    struct Inputs {
        std::shared_ptr<platform::DefaultsStore> defaults;
        TerminalSessionScanner scanner;
        std::shared_ptr<ClaudeProcessProbing> probe;
        /// Absent: a registry over the real home's .claude/sessions with a 2 s cache.
        std::shared_ptr<ClaudeSessionRegistryReading> registry;
        /// Usually `defaultStateDirectory()`.
        std::filesystem::path stateDirectory;
        CodexRolloutScanner codexScanner;
        std::shared_ptr<ClaudeProcessProbing> codexProbe;
        DshSessionScanner dshScanner;
        std::shared_ptr<PeltoDaemonListing> daemonListing;
        ContextProvider context;
        std::function<bool()> credentialsBound;
        std::function<platform::Async<std::set<std::string>>()> daemonOwned;
        std::function<void(const std::string&)> onProblem;
        /// The main queue's executor.
        platform::Executor mainExecutor;
        /// Required: the application's pool (the engines', the open-status service's and the
        /// presence's work), clock and sleeper; the clock and sleeper must outlive what is built.
        std::optional<platform::Executor> pool;
        std::shared_ptr<const platform::Clock> clock;
        std::shared_ptr<platform::Sleeper> sleeper;
        /// Required: the process table the background-run probe reads (the application's shared
        /// reading of it).
        std::shared_ptr<const platform::ProcessListing> processes;
        /// Required: the relay's diagnostics ring, where the mirror's realtime client records.
        kit::PeltoDiagnostics* diagnostics = nullptr;
        /// The application's terminal injector: the open-status service looks at sessions through it,
        /// and so does the choice probe unless `observe` is given. None: neither looks at a screen.
        std::shared_ptr<TerminalInjector> injector;
        /// The choice probe's look at a terminal; the injector's when absent.
        Observe observe;
        /// Required: the application's relay session, which every relay client of the mirror uses.
        std::shared_ptr<platform::HttpSession> relaySession;
        /// The machine's name; gethostname's when empty.
        std::string hostName;
    };

    /// The controller and the pieces its callers and tests reach besides it.
    struct Built {
        std::shared_ptr<TerminalMirrorController> controller;
        std::shared_ptr<MirrorSettingsBox> box;
        std::shared_ptr<TerminalMirrorEngine> claude;
        std::shared_ptr<CodexMirrorEngine> codex;
        std::shared_ptr<DshMirrorEngine> dsh;
        std::shared_ptr<RealtimeMirrorPresence> presence;
        std::shared_ptr<TerminalNotifyPublisher> notifyPublisher;
        std::shared_ptr<TerminalOpenStatusService> openStatus;
    };

    /// Throws `std::invalid_argument` without the pool, clock, sleeper, process listing or diagnostics.
    static Built make(Inputs inputs);
    /// The terminal mirror state folder: `applicationDataDirectory()` / "terminal-mirror".
    static std::filesystem::path defaultStateDirectory();

    // The closures the graph hands out.
    /// The stored "codexMirrorWindowDays" (absent reads as 0): 0 or less gives 30, larger values stop at 365.
    static int codexWindowDays(const platform::DefaultsStore& defaults);
    /// The stored "terminalInjectEnabled" as a plain flag: only a stored true is on.
    static bool injectEnabled(const platform::DefaultsStore& defaults);
    static kit::MirrorSessionWriter writer(const UsageAccountContext& context, const platform::Bytes& keySeed,
                                           const std::shared_ptr<platform::HttpSession>& session,
                                           const std::shared_ptr<platform::Sleeper>& sleeper);
    /// Observes the Claude Code terminal of a session for a pending choice while inject is switched
    /// on; answers nothing without a working directory or with inject off (a missing setting is off).
    static TerminalMirrorEngine::ChoiceProbe choiceProbe(std::shared_ptr<platform::DefaultsStore> defaults,
                                                         Observe observe);
    /// This machine's host name as the operating system reports it.
    static std::string systemHostName();
};

} // namespace zentrova::app
