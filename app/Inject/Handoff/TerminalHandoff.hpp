#pragma once
// Hands a Claude Code session that runs in a terminal over to the daemon: waits until the agent is
// idle, types its exit command, waits for the shell, checks that nobody else resumes the session,
// types the resume line under the daemon's wrapper and waits until the daemon lists a session whose
// process runs on that terminal. When anything fails after the agent exited, it stops the wrapper and
// types a plain resume line, so the user gets the agent back where it was.
//
// Keystrokes go first through the desktop terminal's script, then through the injector's host
// adapters ("send" on the tmux pane whose tty is the terminal's). One actor per handoff; elapsed
// time in every wait is the number of completed sleeps times the poll interval, never the clock.

#include "app/Inject/Handoff/HandoffPeltoCommand.hpp"
#include "app/Inject/Handoff/HandoffTabProcess.hpp"
#include "app/Sessions/TerminalInjectTarget.hpp"
#include "kit/Inject/TerminalHandoffProgress.hpp"
#include "platform/runtime/Actor.hpp"
#include "platform/runtime/Async.hpp"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

namespace zentrova::platform {
class ProcessListing;
class Sleeper;
} // namespace zentrova::platform

namespace zentrova::app {

class TerminalHostAdapter;
class HandoffProcessInspecting;
class PeltoDaemonListing;
class TerminalInjector;
class TerminalProcessProbing;

/// The step a handoff is in, as the phone's status document names it.
using HandoffPhase = kit::TerminalHandoffProgress::Phase;

struct HandoffTiming {
    /// Interval of every polling loop and the unit elapsed time is counted in.
    std::chrono::milliseconds poll{500};
    /// How long an idle screen must stay unchanged.
    std::chrono::milliseconds idleStable{800};
    std::chrono::milliseconds maxIdleWait{600'000};
    /// For the shell after the exit command.
    std::chrono::milliseconds exitTimeout{25'000};
    /// For the daemon's session after the resume line.
    std::chrono::milliseconds startTimeout{75'000};
    std::chrono::milliseconds restoreShellTimeout{12'000};
    std::chrono::milliseconds restoreClaudeTimeout{30'000};
    /// Before this much of the start wait has passed, a shell without the wrapper is not yet a failure.
    std::chrono::milliseconds helperGrace{8'000};

    friend bool operator==(const HandoffTiming&, const HandoffTiming&) = default;
};

struct HandoffResult {
    enum class Kind {
        /// The daemon runs the session; `sessionId` is its relay session id.
        handedOff,
        /// Nothing in the terminal changed, or the agent did not exit.
        refused,
        /// The agent exited and the handoff did not complete; `restored` tells whether it runs again.
        failed,
    };
    Kind kind = Kind::refused;
    std::string sessionId;
    std::string reason;
    bool restored = false;

    static HandoffResult handedOff(std::string sessionId) {
        return {Kind::handedOff, std::move(sessionId), {}, false};
    }
    static HandoffResult refused(std::string reason) { return {Kind::refused, {}, std::move(reason), false}; }
    static HandoffResult failed(std::string reason, bool restored) {
        return {Kind::failed, {}, std::move(reason), restored};
    }
    friend bool operator==(const HandoffResult&, const HandoffResult&) = default;
};

class TerminalHandoff final : public platform::Actor {
public:
    using IsCancelled = std::function<platform::Async<bool>()>;
    using Progress = std::function<platform::Async<void>(std::optional<HandoffPhase>)>;
    /// Sends a signal to a process (0 only asks whether it exists); true when the call succeeded.
    using Signaller = std::function<bool(std::int32_t pid, int signal)>;

    struct Configuration {
        /// Observes the terminal and types through its host adapters.
        std::shared_ptr<TerminalInjector> injector;
        std::shared_ptr<const TerminalProcessProbing> probe;
        /// The desktop terminal's host, tried before the injector's hosts for every keystroke while it
        /// is available (never here); none: only the injector's hosts type.
        std::shared_ptr<const TerminalHostAdapter> desktop;
        std::shared_ptr<const HandoffProcessInspecting> inspector;
        std::shared_ptr<PeltoDaemonListing> daemon;
        HandoffTiming timing;
        /// Required: the polls' sleeper (the application's, a test's own); a cancelled wait ends early
        /// and is not an error. Must outlive the handoff.
        platform::Sleeper* sleeper = nullptr;
        /// kill(2) when not given.
        Signaller signal;
        /// Required: the executor the strand is made on (the application's pool, or a test's own).
        std::optional<platform::Executor> executor;
    };

    /// Shells whose foreground process means the agent is gone (a leading "-" marks a login shell).
    static const std::set<std::string>& shellNames();
    /// The exit command as one bracketed paste.
    static const std::string& exitCommand();

    /// What the inject service gives every handoff: its injector, the system process probe and the
    /// process-table inspector over `processes` (the application's shared reading of the table), the
    /// script runner with an 8-second time-out, the daemon's control client on `daemonStateFile`, the
    /// service's sleeper and executor and the production timing.
    static Configuration production(std::shared_ptr<TerminalInjector> injector,
                                    const std::filesystem::path& daemonStateFile, platform::Sleeper& sleeper,
                                    platform::Executor executor,
                                    std::shared_ptr<const platform::ProcessListing> processes);

    explicit TerminalHandoff(Configuration configuration);
    ~TerminalHandoff() override;

    /// The whole handoff of `target`'s session. With `waitForIdle` false a busy agent or an open
    /// approval or dialog refuses at once. `isCancelled` is asked once per pass while waiting for idle;
    /// `progress` hears each phase as it begins and no phase when a handoff that reported one ends.
    /// Never throws.
    platform::Async<HandoffResult> perform(TerminalInjectTarget target, HandoffPeltoCommand command,
                                           bool waitForIdle, IsCancelled isCancelled, Progress progress);

private:
    struct ReadyAgent {
        std::int32_t pid = 0;
        std::string tty;
        std::string command;
    };
    /// The agent, or the reason it cannot be handed off.
    using Ready = std::variant<ReadyAgent, std::string>;
    /// The daemon's session id, or why it did not appear.
    struct StartOutcome {
        std::optional<std::string> sessionId;
        std::string failure;
    };

    platform::Async<HandoffResult> performOnStrand(TerminalInjectTarget target, HandoffPeltoCommand command,
                                                   bool waitForIdle, IsCancelled isCancelled,
                                                   Progress progress);
    platform::Async<Ready> waitUntilIdle(const TerminalInjectTarget& target, bool waitForIdle,
                                         const IsCancelled& isCancelled, const Progress& progress);
    platform::Async<bool> type(std::string text, std::string tty);
    platform::Async<bool> waitForShell(const std::string& tty, std::int32_t claudePid,
                                       std::chrono::milliseconds timeout);
    platform::Async<StartOutcome> waitForPeltoSession(const std::string& tty,
                                                      const HandoffPeltoCommand& command);
    platform::Async<HandoffResult> restore(const TerminalInjectTarget& target, const std::string& tty,
                                           const std::vector<std::string>& flags,
                                           const HandoffPeltoCommand& command, std::string reason,
                                           const Progress& progress);
    platform::Async<void> pause();
    std::string command(std::int32_t pid) const;
    bool shellIsForeground(const std::string& tty) const;
    std::vector<HandoffTabProcess> peltoProcesses(const std::string& tty, const std::string& marker) const;
    bool restoredAgentRuns(const std::string& tty, const std::string& sessionId) const;
    bool processExists(std::int32_t pid) const;

    std::shared_ptr<TerminalInjector> injector_;
    std::shared_ptr<const TerminalProcessProbing> probe_;
    std::shared_ptr<const TerminalHostAdapter> desktop_;
    std::shared_ptr<const HandoffProcessInspecting> inspector_;
    std::shared_ptr<PeltoDaemonListing> daemon_;
    HandoffTiming timing_;
    platform::Sleeper* sleeper_;
    Signaller signal_;
};

} // namespace zentrova::app
