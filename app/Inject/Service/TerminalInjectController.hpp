#pragma once
// The user's switch for typing from the phone into terminals here. Off until the user turns it on and
// agrees in the consent dialog; remembered in the user defaults; shared with the inject service only
// through an InjectEnabledBox. It builds the inject service and starts it whenever the credentials
// are bound (the service keeps running while the switch is off and publishes the switch itself), and
// stops it otherwise. A state file of the service that cannot be written (a full disk) is its
// `lastProblem` until the file is written again. Lives on the main queue; `onChange` hears every real
// change of `enabled` or `lastProblem`.

#include "app/Inject/Handoff/HandoffPeltoCommand.hpp"
#include "app/Inject/Service/InjectEnabledBox.hpp"
#include "app/Inject/Service/StateFileWrites.hpp"
#include "app/Sessions/UsageAccountContext.hpp"
#include "platform/runtime/Async.hpp"
#include "platform/runtime/Runtime.hpp"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace zentrova::platform {
class Clock;
class DefaultsStore;
class HttpSession;
class ProcessListing;
class Sleeper;
} // namespace zentrova::platform

namespace zentrova::kit {
class PeltoDiagnostics;
class PeltoRealtime;
} // namespace zentrova::kit

namespace zentrova::app {

class AppleScriptRunning;
class TerminalInjector;
class TerminalProcessProbing;

class TerminalInjectController final : public std::enable_shared_from_this<TerminalInjectController> {
public:
    /// What the controller needs of the inject service.
    class Service {
    public:
        virtual ~Service() = default;
        /// Replaces a running polling loop with a new one.
        virtual platform::Async<void> start() = 0;
        /// Cancels the polling loop and clears its handle.
        virtual platform::Async<void> stop() = 0;
        /// Tells the phone whether typing from the phone is possible here.
        virtual platform::Async<void> publishCapability(bool enabled) = 0;
    };

    /// What the inject service is built from.
    struct ServiceParts {
        std::shared_ptr<TerminalInjector> injector;
        std::function<std::optional<UsageAccountContext>()> context;
        /// Reads the box under its lock; callable from any thread.
        std::function<bool()> enabled;
        std::filesystem::path stateDirectory;
        std::function<std::optional<HandoffPeltoCommand>()> handoffCommand;
        std::function<platform::Async<void>(std::string sessionId)> onHandedOff;
        std::function<platform::Async<std::set<std::string>>()> daemonOwned;
        std::function<std::optional<std::filesystem::path>()> daemonStateFile;
        /// Required: the application's relay session, which the service's relay clients use.
        std::shared_ptr<platform::HttpSession> session;
        /// The account's realtime client (the mirror's shared one), whose announced inbox changes
        /// start a pass at once; the service only polls without it.
        std::function<platform::Async<std::shared_ptr<kit::PeltoRealtime>>()> realtime;
        /// Told, on the service's strand, of each change of the service's state file problem.
        std::function<void(const std::optional<StateFileWriteProblem>&)> onWriteProblem;
        /// The application's pool, clock and sleeper, and the relay client's diagnostics ring: the
        /// service's strand, times, pauses and slow-pass records. `makeService` requires all four.
        std::optional<platform::Executor> pool;
        std::shared_ptr<const platform::Clock> clock;
        std::shared_ptr<platform::Sleeper> sleeper;
        kit::PeltoDiagnostics* diagnostics = nullptr;
        /// Required by `makeService`: the clock of file uploads' deadlines (the application's
        /// boot-time clock).
        std::shared_ptr<const platform::Clock> transferClock;
        /// Required by `makeService`: the process table its bridge scan and hand-offs read (the
        /// application's shared reading of it).
        std::shared_ptr<const platform::ProcessListing> processes;
    };
    using ServiceFactory = std::function<std::shared_ptr<Service>(ServiceParts)>;

    struct Configuration {
        std::shared_ptr<platform::DefaultsStore> defaults;
        std::function<std::optional<UsageAccountContext>()> context;
        /// Whether the computer's credentials are bound, asked on the main queue.
        std::function<bool()> credentialsBound;
        std::shared_ptr<TerminalInjector> injector;
        /// Runs the desktop terminal's permission probe.
        std::shared_ptr<AppleScriptRunning> runner;
        std::shared_ptr<const TerminalProcessProbing> probe;
        /// The terminal mirror's state folder.
        std::filesystem::path stateDirectory;
        /// Asks the user's consent on the main queue and passes the answer on, there, when it comes
        /// (true to allow); the controller's own dialog when absent.
        std::function<void(std::function<void(bool)>)> confirm;
        std::function<std::optional<HandoffPeltoCommand>()> handoffCommand;
        std::function<platform::Async<void>(std::string sessionId)> onHandedOff;
        std::function<platform::Async<std::set<std::string>>()> daemonOwned;
        std::function<std::optional<std::filesystem::path>()> daemonStateFile;
        /// Required: the application's relay session, which the service's relay clients use.
        std::shared_ptr<platform::HttpSession> session;
        /// See ServiceParts::realtime.
        std::function<platform::Async<std::shared_ptr<kit::PeltoRealtime>>()> realtime;
        /// Builds the inject service from its parts; `makeService` when absent.
        ServiceFactory makeService;
        /// Required: the application's pool, where the desktop's permission probe runs; also the
        /// service's (ServiceParts::pool).
        std::optional<platform::Executor> pool;
        /// See ServiceParts::clock, sleeper, diagnostics and transferClock.
        std::shared_ptr<const platform::Clock> clock;
        std::shared_ptr<platform::Sleeper> sleeper;
        kit::PeltoDiagnostics* diagnostics = nullptr;
        std::shared_ptr<const platform::Clock> transferClock;
        /// See ServiceParts::processes.
        std::shared_ptr<const platform::ProcessListing> processes;
        /// Told on the main queue when the service's state folder stops taking writes (the text the
        /// user is shown) and when it takes them again (nothing).
        std::function<void(const std::optional<std::string>&)> onStateProblem;
    };

    static constexpr std::string_view enabledKey = "terminalInjectEnabled";
    static constexpr std::string_view consentedKey = "terminalInjectConsented";
    static constexpr std::string_view automationAskedKey = "terminalInjectAutomationAsked";
    /// The script whose first run makes the desktop ask for permission to control its terminal.
    static constexpr std::string_view automationScript = "tell application \"Terminal\" to count windows";

    /// Builds the service, starts nothing and does not sync; the creator calls `sync()` afterwards.
    /// `mainExecutor` is the main queue's. Throws `std::invalid_argument` without a defaults store or
    /// a pool.
    static std::shared_ptr<TerminalInjectController> make(Configuration configuration,
                                                          platform::Executor mainExecutor);

    bool enabled() const { return enabled_; }
    const std::optional<std::string>& lastProblem() const { return lastProblem_; }
    /// The service reads the switch here.
    const std::shared_ptr<InjectEnabledBox>& box() const { return box_; }
    const std::shared_ptr<Service>& service() const { return service_; }
    std::function<void()> onChange;

    /// The switch as the user turns it; turning it on asks consent unless it was given before, and
    /// then turns on once it is given.
    void setEnabled(bool on);
    /// Brings the service in line with the credentials and the switch.
    void sync();

    /// The application's inject service, not started: the shared injector behind its own registry
    /// reader, relay clients for the context on `session` for the key-value store and attachments, the
    /// attachment inbox with the application data directory's fallback, one TerminalHandoff per
    /// handoff, and choice pushes through the relay. Throws `std::invalid_argument` without the pool,
    /// clock, sleeper, transfer clock or diagnostics ring.
    static std::shared_ptr<Service> makeService(ServiceParts parts);

    /// The consent dialog; `answered` runs on the main queue with true when the user allows.
    static void askConsent(std::function<void(bool)> answered);
    static std::string consentTitle();
    static std::string consentMessage();
    /// The problem shown when the desktop refused the terminal's control.
    static std::string automationRefusedText();
    /// What the user is told of a state file that could not be written: the disk that is full, or
    /// the file and the error.
    static std::string stateProblemText(const StateFileWriteProblem& problem, bool diskFull);
    /// The Simplified Chinese texts the three above translate.
    static std::string_view consentTitleKey();
    static std::string_view consentMessageKey();
    static std::string_view automationRefusedKey();

private:
    TerminalInjectController(Configuration configuration, platform::Executor mainExecutor);
    bool consented() const;
    /// The switch turned, consent given or not needed.
    void applyEnabled(bool on);
    void setEnabledValue(bool value);
    void setLastProblem(std::optional<std::string> problem);
    void setStateProblem(std::optional<std::string> problem);
    void showProblem();
    void triggerAutomationPrompt();
    void onMain(std::function<platform::Async<void>(std::shared_ptr<TerminalInjectController>)> body);

    platform::Executor main_;
    platform::Executor pool_;
    bool enabled_ = false;
    std::optional<std::string> lastProblem_;
    /// The desktop's refusal of the terminal's control, and the state folder's problem; the latter
    /// shows first.
    std::optional<std::string> automationProblem_;
    std::optional<std::string> stateProblem_;
    /// Set once `make` owns the controller; the service's callbacks, which may come after the
    /// controller is gone, reach it only through this.
    std::shared_ptr<std::weak_ptr<TerminalInjectController>> self_ =
        std::make_shared<std::weak_ptr<TerminalInjectController>>();
    std::shared_ptr<platform::DefaultsStore> defaults_;
    std::shared_ptr<InjectEnabledBox> box_;
    std::shared_ptr<Service> service_;
    std::function<bool()> credentialsBound_;
    std::shared_ptr<AppleScriptRunning> runner_;
    std::shared_ptr<const TerminalProcessProbing> probe_;
    std::function<void(std::function<void(bool)>)> confirmProvider_;
    std::function<void(const std::optional<std::string>&)> onStateProblem_;
};

} // namespace zentrova::app
