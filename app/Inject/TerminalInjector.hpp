#pragma once
// The actor through which everything the phone or the sessions window does in an agent's terminal
// passes. Callers name a session by a TerminalInjectTarget; the injector finds the terminal (pid and
// short tty name) itself, every time, from the agent processes and the Claude Code session registry,
// and reaches it only through the host adapters. What it learns per terminal (agent, host) only breaks
// ties; nothing is persisted and several injectors share no state.
//
// Process probes and adapter runs block the strand while their child runs (bounded by the runners'
// time-outs), so no other operation of the same injector runs in the middle of a probe; waits go
// through the injected sleeper and times through the injected clock.

#include "app/Inject/AppleScriptRunning.hpp"
#include "app/Inject/TerminalAgent.hpp"
#include "app/Inject/TerminalCursorProbing.hpp"
#include "app/Inject/TerminalGhostTracker.hpp"
#include "app/Inject/TerminalHost.hpp"
#include "app/Inject/TerminalHostAdapter.hpp"
#include "app/Inject/TerminalInjectTarget.hpp"
#include "app/Inject/TerminalObservation.hpp"
#include "app/Inject/TerminalProcessProbing.hpp"
#include "app/Inject/TerminalScreen.hpp"
#include "app/Inject/TmuxCommandRunning.hpp"
#include "app/Inject/TranscriptTurnEnd.hpp"
#include "platform/runtime/Actor.hpp"
#include "platform/runtime/Async.hpp"

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace zentrova::platform {
class Clock;
class Sleeper;
} // namespace zentrova::platform

namespace zentrova::app {

class ClaudeSessionRegistryReading;

class TerminalInjector final : public platform::Actor {
public:
    struct Configuration {
        std::shared_ptr<ClaudeSessionRegistryReading> registry;
        std::shared_ptr<const TerminalCursorProbing> cursorProbe;
        std::shared_ptr<const TerminalProcessProbing> probe;
        std::shared_ptr<AppleScriptRunning> runner;
        /// The system sleeper when not given.
        platform::Sleeper* sleeper = nullptr;
        /// The system clock when not given.
        platform::Clock* clock = nullptr;
        int verifyAttempts = 8;
        std::chrono::milliseconds verifyInterval{500};
        /// A home whose .claude/commands is read for slash commands as well; only the project's when
        /// absent.
        std::optional<std::string> slashCommandHomeDirectory;
        /// Builds the tmux adapter. When absent: a SystemTmuxRunner with a 5-second time-out when
        /// `runner` is the production OsaScriptRunner, otherwise NoTmux, so an injector built with a
        /// test script runner never touches a real tmux server.
        std::shared_ptr<const TmuxCommandRunning> tmux;
        /// Defaults to: the path exists and is a directory.
        std::function<bool(const std::string&)> directoryExists;
        /// Where the agents' transcripts are read to tell a turn's end; ~/.claude/projects of the
        /// user's real home when not given.
        std::optional<std::filesystem::path> projectsDirectory;
        /// The executor the strand is made on; the shared pool when empty.
        std::optional<platform::Executor> executor;
    };

    /// The values every owner in the application uses: the registry over `home`/.claude/sessions, the
    /// system process probe, the script runner with an 8-second time-out, the tmux caret probe over
    /// the user's tmux servers, 8 verification attempts 0.5 s apart.
    static Configuration production(const std::filesystem::path& home);

    using GhostTracker = TerminalGhostTracker;
    using Time = std::chrono::system_clock::time_point;

    /// Slash commands found for an agent and project are reused for this long.
    static constexpr std::chrono::seconds slashCommandLifetime{60};
    /// The cache is emptied before it would hold more entries than this.
    static constexpr std::size_t slashCommandCacheLimit = 64;

    struct Resolution {
        enum class Kind { found, notFound, ambiguous };
        Kind kind = Kind::notFound;
        std::int32_t pid = 0;
        std::string tty;

        static Resolution found(std::int32_t pid, std::string tty) {
            return {Kind::found, pid, std::move(tty)};
        }
        static Resolution notFound() { return {}; }
        static Resolution ambiguous() { return {Kind::ambiguous, 0, {}}; }
        friend bool operator==(const Resolution&, const Resolution&) = default;
    };

    /// What resolution and host dispatch remembered, copied out for inspection.
    struct Memory {
        std::set<std::int32_t> viaPeltoPIDs;
        std::set<std::int32_t> nodeClaudePIDs;
        std::map<std::string, std::string> agentByTTY;
        std::map<std::string, TerminalHost> hostByTTY;
        std::map<std::string, GhostTracker> ghost;
        std::map<std::string, bool> agentBusyByTTY;
        std::map<std::string, std::string> sessionIdByTTY;
    };

    explicit TerminalInjector(Configuration configuration);
    ~TerminalInjector() override;

    /// Finds the target's terminal. Never fails: an unreadable registry, a failed listing or missing
    /// working directories end in `notFound` (or a scan without exclusions).
    platform::Async<Resolution> resolve(TerminalInjectTarget target);
    /// Runs one adapter command (device path, mode, text) on the host that shows the terminal, trying
    /// the host that last answered for it first.
    platform::Async<std::string> hostRun(std::vector<std::string> command);
    /// Raw keys to a terminal; a host without raw keys gets them as "send" (typed, then Return).
    platform::Async<std::string> hostKeys(std::string tty, std::string keys);
    /// Whether the target's agent runs through a wrapper; true when it cannot be found.
    platform::Async<bool> runsUnderWrapper(TerminalInjectTarget target);
    platform::Async<Memory> memory();

    /// Looks at the target's terminal. Never fails: every failure becomes a state.
    platform::Async<TerminalObservation> observe(TerminalInjectTarget target);
    /// Looks at a known terminal; every answer carries `pid` and `tty`.
    platform::Async<TerminalObservation> observe(std::int32_t pid, std::string tty,
                                                 std::optional<std::string> claudeSessionId,
                                                 std::optional<std::string> cwd);
    /// The draft in the box is the text this injector last typed there, queued while the agent works.
    platform::Async<bool> isOwnQueuedText(TerminalObservation observation);
    /// The user's draft that typing replaced in the session's terminal, handed out once.
    platform::Async<std::optional<std::string>> takeReplacedDraft(std::string sessionId);
    /// Presses Return on a notice and waits (at most 0.3 + 7 × 0.5 s) for the idle box.
    platform::Async<std::optional<TerminalObservation>> dismissNotice(std::int32_t pid, std::string tty);
    /// Tells a grey suggestion in the box from a draft, by the caret when it can be read, else by timing.
    platform::Async<TerminalScreen> resolveSuggestion(TerminalScreen screen, std::string contents,
                                                      std::int32_t pid, std::string tty,
                                                      std::optional<Time> idleStamp);
    /// Whether the caret sits at the end of the draft; nothing when it cannot be read.
    platform::Async<std::optional<bool>> cursorAtBoxEnd(std::string contents, std::string tty);

    /// An idle screen counts as busy while the registry reports the turn running and the transcript
    /// does not show its end; every other screen state stands.
    static kit::TerminalInjectState reconcile(kit::TerminalInjectState screen,
                                              const std::optional<std::string>& registry,
                                              std::optional<TranscriptTurnEnd::Verdict> turnEnded);
    /// The text without white space (no-break spaces included).
    static std::string compact(std::string_view text);
    /// The rule of `isOwnQueuedText` against the text last typed into the observation's terminal.
    static bool isOwnQueuedText(const TerminalObservation& observation,
                                const std::optional<std::string>& lastTyped);

    /// True when a "--resume"/"-r" option names a UUID-shaped session other than `mine`.
    static bool namesAnotherSession(std::string_view command, std::string_view mine);
    /// The first 8 bytes of the SHA-256 of the text, as 16 lower-case hexadecimal digits.
    static std::string hash(std::string_view text);
    /// The text without C0 controls other than tab and line feed, without DEL and C1 controls.
    static std::string sanitize(std::string_view text);

private:
    Resolution resolveOnStrand(const TerminalInjectTarget& target);
    Resolution foundProcess(const TerminalInjectTarget& target, const ClaudeTerminalProcess& process);
    std::string hostRunOnStrand(const std::vector<std::string>& command);
    std::string hostKeysOnStrand(const std::string& tty, const std::string& keys);
    bool runsUnderWrapperOnStrand(const TerminalInjectTarget& target);
    TerminalObservation observeOnStrand(const TerminalInjectTarget& target);
    TerminalObservation observeProcessOnStrand(std::int32_t pid, const std::string& tty,
                                               const std::optional<std::string>& sessionId,
                                               const std::optional<std::string>& cwd);
    TerminalObservation withSlashCommands(TerminalObservation observation,
                                          const TerminalInjectTarget& target);
    std::optional<std::string> hostAppName(std::int32_t pid) const;
    TerminalScreen resolveSuggestionOnStrand(TerminalScreen screen, const std::string& contents,
                                             const std::string& tty, std::optional<Time> idleStamp);
    std::optional<std::array<int, 4>> terminalBounds(const std::string& tty) const;
    Time now() const;

    std::shared_ptr<ClaudeSessionRegistryReading> registry_;
    std::shared_ptr<const TerminalProcessProbing> probe_;
    std::shared_ptr<AppleScriptRunning> runner_;
    platform::Sleeper* sleeper_;
    platform::Clock* clock_;
    int verifyAttempts_;
    std::chrono::milliseconds verifyInterval_;
    std::shared_ptr<const TerminalCursorProbing> cursorProbe_;
    std::set<std::int32_t> viaPeltoPIDs_;
    std::set<std::int32_t> nodeClaudePIDs_;
    std::map<std::string, TerminalAgent> agentByTTY_;
    std::map<std::string, TerminalHost> hostByTTY_;
    std::function<bool(const std::string&)> directoryExists_;
    std::optional<std::string> slashCommandHomeDirectory_;
    std::vector<std::shared_ptr<const TerminalHostAdapter>> adapters_;
    std::filesystem::path projectsDirectory_;
    std::map<std::string, GhostTracker> ghost_;
    std::map<std::string, std::string> lastTypedText_;
    std::map<std::string, bool> agentBusyByTTY_;
    std::map<std::string, std::string> sessionIdByTTY_;
    std::map<std::string, std::pair<Time, std::vector<kit::TerminalSlashCommand>>> slashCommandCache_;
    std::map<std::string, std::string> replacedDrafts_;
};

} // namespace zentrova::app
