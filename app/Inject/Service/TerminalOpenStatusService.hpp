#pragma once
// Tells the phone which mirrored Claude Code sessions are still open in a terminal here, whether it can
// type into them now and what their screens show: one sealed document per machine,
// "terminal.open." + machine id, rewritten only when an entry changed. An actor with a loop of its
// own (a pass, then 5 s); the terminal mirror controller starts and stops it. Every failure is
// silent and the next pass tries again.

#include "app/Sessions/TerminalObservation.hpp"
#include "app/Sessions/UsageAccountContext.hpp"
#include "kit/Inject/TerminalOpenSessions.hpp"
#include "kit/KeyValue/UsageKeyValueTransport.hpp"
#include "platform/runtime/Actor.hpp"
#include "platform/runtime/Async.hpp"
#include "platform/runtime/Runtime.hpp"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zentrova::platform {
class Clock;
class Sleeper;
} // namespace zentrova::platform

namespace zentrova::app {

class ClaudeSessionRegistryReading;
class TerminalInjector;

class TerminalOpenStatusService final : public platform::Actor,
                                        public std::enable_shared_from_this<TerminalOpenStatusService> {
public:
    using TransportFactory =
        std::function<std::shared_ptr<kit::UsageKeyValueTransport>(const UsageAccountContext&)>;
    using ContextProvider = std::function<std::optional<UsageAccountContext>()>;

    /// The functions may be called from any thread.
    struct Configuration {
        /// Looks at an open session's terminal while inject is on. None: the sessions are told open
        /// or closed, without a look at their screens.
        std::shared_ptr<TerminalInjector> injector;
        std::shared_ptr<ClaudeSessionRegistryReading> registry;
        /// Required: reaches the relay for the context.
        TransportFactory transportFactory;
        ContextProvider context;
        std::function<bool()> mirrorEnabled;
        std::function<bool()> injectEnabled;
        /// The folder of the Claude Code mirror's state files.
        std::filesystem::path stateDirectory;
        /// Required: the application's clock (a test's own), which must outlive the service, and its
        /// sleeper, which the loop holds as well since it may end a moment after the service.
        const platform::Clock* clock = nullptr;
        std::shared_ptr<platform::Sleeper> sleeper;
        /// Required: the executor the strand is made on (the application's pool, or a test's own).
        std::optional<platform::Executor> executor;
    };

    /// The pause after each pass of the loop, and the least time between two write attempts.
    static constexpr std::chrono::seconds passInterval{5};
    /// Writes per publication, the first included, before a run of version conflicts gives up.
    static constexpr int maxWrites = 3;

    struct Classification {
        kit::TerminalOpenState state = kit::TerminalOpenState::unknown;
        bool injectable = false;
        friend bool operator==(const Classification&, const Classification&) = default;
    };

    /// Throws `std::invalid_argument` without a clock, sleeper or executor.
    static std::shared_ptr<TerminalOpenStatusService> make(Configuration configuration);
    ~TerminalOpenStatusService() override;

    /// Starts the loop unless it runs; its first pass runs at once.
    platform::Async<void> start();
    /// Ends the loop; what was published survives, so a later start writes only changes.
    platform::Async<void> stop();
    /// One pass; true exactly when it wrote the document.
    platform::Async<bool> tick();
    /// Whether the loop runs.
    platform::Async<bool> isRunning();

    /// What the phone is told of one observed terminal.
    static Classification classify(const TerminalObservation& observation);
    /// "<server URL>|<base64 content public key>|<machine id>": another account, server or machine.
    static std::string identity(const UsageAccountContext& context);

private:
    explicit TerminalOpenStatusService(Configuration configuration);
    static platform::Async<void> loop(std::weak_ptr<TerminalOpenStatusService> weak,
                                      std::shared_ptr<platform::Sleeper> sleeper);
    platform::Async<bool> tickOnStrand();
    platform::Async<std::vector<kit::TerminalOpenSession>> entries(const UsageAccountContext& context,
                                                                   std::int64_t stamp);
    platform::Async<bool> put(std::vector<kit::TerminalOpenSession> sessions, UsageAccountContext context,
                              std::int64_t stamp);

    std::shared_ptr<TerminalInjector> injector_;
    std::shared_ptr<ClaudeSessionRegistryReading> registry_;
    TransportFactory transportFactory_;
    ContextProvider contextProvider_;
    std::function<bool()> mirrorEnabled_;
    std::function<bool()> injectEnabled_;
    std::filesystem::path stateDirectory_;
    const platform::Clock* clock_;
    std::shared_ptr<platform::Sleeper> sleeper_;
    platform::TaskHandle loop_;
    std::vector<kit::TerminalOpenSession> published_;
    bool hasPublished_ = false;
    std::optional<std::int64_t> version_;
    std::optional<std::chrono::system_clock::time_point> lastPut_;
    std::optional<std::string> publishedIdentity_;
};

} // namespace zentrova::app
