#include "app/Inject/Handoff/TerminalHandoff.hpp"

#include "app/Inject/Handoff/HandoffResumeFlags.hpp"
#include "app/Inject/Handoff/HandoffShell.hpp"
#include "app/Inject/Handoff/SystemHandoffProcessInspector.hpp"
#include "app/Inject/Hosts/AppleScriptRunning.hpp"
#include "app/Inject/Hosts/TerminalHostAdapter.hpp"
#include "app/Inject/Injector/TerminalInjector.hpp"
#include "app/Inject/Injector/TerminalTakeoverIDs.hpp"
#include "app/Inject/Mac/OsaScriptRunner.hpp"
#include "app/Inject/Mac/TerminalAppAdapter.hpp"
#include "app/Sessions/HandoffDaemonSession.hpp"
#include "app/Sessions/PeltoDaemonControlClient.hpp"
#include "app/Sessions/PeltoDaemonListing.hpp"
#include "app/Sessions/SystemTerminalProcessProbe.hpp"
#include "app/Sessions/TerminalProcessParsing.hpp"
#include "app/Sessions/TerminalProcessProbing.hpp"
#include "platform/Log.hpp"
#include "platform/runtime/Runtime.hpp"
#include "platform/runtime/Sleeper.hpp"
#include "platform/text/Text.hpp"

#include <algorithm>
#include <csignal>
#include <exception>
#include <filesystem>
#include <signal.h>
#include <stdexcept>

// g++ 12 misreads asio's coroutine frame allocator as a mismatched new/delete pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace zentrova::app {

using kit::TerminalInjectState;
using platform::Async;

namespace {

const platform::Logger& logger() {
    static const platform::Logger log(platform::logSubsystem, "terminal-handoff");
    return log;
}

platform::Executor baseExecutor(const TerminalHandoff::Configuration& c) {
    if (!c.executor)
        throw std::invalid_argument("TerminalHandoff needs an executor");
    if (c.sleeper == nullptr)
        throw std::invalid_argument("TerminalHandoff needs a sleeper");
    return platform::Runtime::makeStrand(*c.executor);
}

bool contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

std::string lowered(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
    return out;
}

std::string lastComponent(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string stateReason(TerminalInjectState state) {
    return "state:" + std::string(kit::terminalInjectStateNames.name(state));
}

} // namespace

const std::set<std::string>& TerminalHandoff::shellNames() {
    static const std::set<std::string> names{"zsh", "bash", "fish", "sh",    "dash",  "tcsh",
                                             "csh", "ksh",  "-zsh", "-bash", "-fish", "-sh"};
    return names;
}

const std::string& TerminalHandoff::exitCommand() {
    static const std::string text = "\x1b[200~/exit\x1b[201~";
    return text;
}

TerminalHandoff::Configuration
TerminalHandoff::production(std::shared_ptr<TerminalInjector> injector,
                            const std::filesystem::path& daemonStateFile, platform::Sleeper& sleeper,
                            platform::Executor executor,
                            std::shared_ptr<const platform::ProcessListing> processes) {
    Configuration c;
    c.injector = std::move(injector);
    c.sleeper = &sleeper;
    c.executor = std::move(executor);
    c.probe = std::make_shared<SystemTerminalProcessProbe>(processes);
    c.desktop = std::make_shared<TerminalAppAdapter>(
        std::make_shared<OsaScriptRunner>(std::chrono::seconds(8)), c.probe);
    c.inspector = std::make_shared<SystemHandoffProcessInspector>(std::move(processes));
    c.daemon = std::make_shared<PeltoDaemonControlClient>(daemonStateFile);
    return c;
}

TerminalHandoff::TerminalHandoff(Configuration c)
    : platform::Actor(baseExecutor(c))
    , injector_(std::move(c.injector))
    , probe_(std::move(c.probe))
    , desktop_(std::move(c.desktop))
    , inspector_(std::move(c.inspector))
    , daemon_(std::move(c.daemon))
    , timing_(c.timing)
    , sleeper_(c.sleeper)
    , signal_(c.signal ? std::move(c.signal)
                       : Signaller([](std::int32_t pid, int sig) { return ::kill(pid, sig) == 0; })) {}

TerminalHandoff::~TerminalHandoff() = default;

Async<HandoffResult> TerminalHandoff::perform(TerminalInjectTarget target, HandoffPeltoCommand command,
                                              bool waitForIdle, IsCancelled isCancelled, Progress progress) {
    return isolated<HandoffResult>([this, target = std::move(target), command = std::move(command),
                                    waitForIdle, isCancelled = std::move(isCancelled),
                                    progress = std::move(progress)]() mutable -> Async<HandoffResult> {
        co_return co_await performOnStrand(std::move(target), std::move(command), waitForIdle,
                                           std::move(isCancelled), std::move(progress));
    });
}

Async<HandoffResult> TerminalHandoff::performOnStrand(TerminalInjectTarget target,
                                                      HandoffPeltoCommand command, bool waitForIdle,
                                                      IsCancelled isCancelled, Progress progress) {
    assertOnStrand();
    if (!TerminalTakeoverIDs::looksLikeUUID(target.claudeSessionId))
        co_return HandoffResult::refused("invalid-session");
    if (!command.isSafe())
        co_return HandoffResult::refused("no-runtime");
    if (!isCancelled)
        isCancelled = []() -> Async<bool> { co_return false; };
    if (!progress)
        progress = [](std::optional<HandoffPhase>) -> Async<void> { co_return; };

    auto waiting = waitUntilIdle(target, waitForIdle, isCancelled, progress);
    Ready ready = co_await std::move(waiting);
    if (auto* refusal = std::get_if<std::string>(&ready)) {
        auto ending = progress(std::nullopt);
        co_await std::move(ending);
        co_return HandoffResult::refused(*refusal);
    }
    const ReadyAgent agent = std::get<ReadyAgent>(ready);
    const std::vector<std::string> flags = HandoffResumeFlags::safe(agent.command);
    logger().info("handoff start tty=" + agent.tty);

    // Ends the handoff with a result after reporting that no phase runs any more.
    auto finish = [&progress](HandoffResult result) -> Async<HandoffResult> {
        auto ending = progress(std::nullopt);
        co_await std::move(ending);
        co_return result;
    };

    {
        auto reporting = progress(HandoffPhase::exiting);
        co_await std::move(reporting);
    }
    auto exiting = type(exitCommand(), agent.tty);
    if (!co_await std::move(exiting)) {
        auto ended = finish(HandoffResult::refused("type-failed"));
        co_return co_await std::move(ended);
    }
    auto shell = waitForShell(agent.tty, agent.pid, timing_.exitTimeout);
    if (!co_await std::move(shell)) {
        const bool alive = processExists(agent.pid);
        auto ended =
            finish(alive ? HandoffResult::refused("exit-timeout") : HandoffResult::failed("no-shell", false));
        co_return co_await std::move(ended);
    }

    const ResumeScan scan = TerminalProcessParsing::resumeScan(probe_->processTable());
    const auto check = TerminalProcessParsing::reopenCheck(target.claudeSessionId, scan);
    const std::string subject =
        "reopen decision session=" + target.claudeSessionId + " agent=" + target.agent.id;
    switch (check.kind) {
    case TerminalProcessParsing::ReopenKind::scanClean:
        logger().notice(subject + " decision=open reason=handoff:scan-clean");
        break;
    case TerminalProcessParsing::ReopenKind::alreadyRunning: {
        logger().notice(subject + " decision=fail:already-running reason=handoff");
        auto ended = finish(HandoffResult::failed("already-running", false));
        co_return co_await std::move(ended);
    }
    case TerminalProcessParsing::ReopenKind::scanUnavailable: {
        logger().notice(subject + " decision=fail:scan-unknown reason=handoff:" + check.detail);
        auto ended = finish(HandoffResult::failed("scan-unknown", false));
        co_return co_await std::move(ended);
    }
    }

    {
        auto reporting = progress(HandoffPhase::starting);
        co_await std::move(reporting);
    }
    auto resuming = type(command.resumeLine(target.claudeSessionId, flags), agent.tty);
    if (!co_await std::move(resuming)) {
        auto restoring = restore(target, agent.tty, flags, command, "type-failed", progress);
        co_return co_await std::move(restoring);
    }
    auto starting = waitForPeltoSession(agent.tty, command);
    const StartOutcome started = co_await std::move(starting);
    if (!started.sessionId) {
        auto restoring = restore(target, agent.tty, flags, command, started.failure, progress);
        co_return co_await std::move(restoring);
    }
    logger().info("handoff done");
    auto ended = finish(HandoffResult::handedOff(*started.sessionId));
    co_return co_await std::move(ended);
}

Async<TerminalHandoff::Ready> TerminalHandoff::waitUntilIdle(const TerminalInjectTarget& target,
                                                             bool waitForIdle, const IsCancelled& isCancelled,
                                                             const Progress& progress) {
    assertOnStrand();
    std::chrono::milliseconds elapsed{0};
    std::chrono::milliseconds changedAt{0};
    bool baseline = true;
    std::optional<std::string> lastHash;
    bool reportedWaiting = false;
    for (;;) {
        auto looking = injector_->observe(target);
        const TerminalObservation observation = co_await std::move(looking);
        bool wait = false;
        switch (observation.state) {
        case TerminalInjectState::idle:
            if (!observation.pid || !observation.tty)
                break;
            if (baseline || observation.screenHash != lastHash) {
                if (timing_.idleStable <= std::chrono::milliseconds::zero())
                    co_return ReadyAgent{*observation.pid, *observation.tty, command(*observation.pid)};
                lastHash = observation.screenHash;
                changedAt = elapsed;
                baseline = false;
            } else if (elapsed - changedAt >= timing_.idleStable) {
                co_return ReadyAgent{*observation.pid, *observation.tty, command(*observation.pid)};
            }
            break;
        case TerminalInjectState::busy:
            if (!waitForIdle)
                co_return std::string("busy");
            wait = true;
            break;
        case TerminalInjectState::waitingApproval:
        case TerminalInjectState::unsupportedDialog:
            if (!waitForIdle)
                co_return stateReason(observation.state);
            wait = true;
            break;
        case TerminalInjectState::draft:
            co_return std::string("draft");
        case TerminalInjectState::notAttached:
        case TerminalInjectState::shell:
        case TerminalInjectState::unsupported:
        case TerminalInjectState::unknown:
            co_return stateReason(observation.state);
        }
        if (wait) {
            if (!reportedWaiting) {
                reportedWaiting = true;
                auto reporting = progress(HandoffPhase::waitingIdle);
                co_await std::move(reporting);
            }
            baseline = true;
            lastHash.reset();
            changedAt = std::chrono::milliseconds::zero();
        }
        auto asking = isCancelled();
        if (co_await std::move(asking))
            co_return std::string("cancelled");
        if (elapsed >= timing_.maxIdleWait)
            co_return std::string("wait-timeout");
        co_await pause();
        elapsed += timing_.poll;
    }
}

Async<bool> TerminalHandoff::type(std::string text, std::string tty) {
    assertOnStrand();
    auto request = TerminalHostRequest::send(TerminalHostRequest::devicePath(tty), std::move(text));
    // The desktop terminal's script first where it exists (never here), then the injector's hosts.
    if (desktop_ && desktop_->isAvailable()) {
        try {
            if (desktop_->run(request).is(TerminalHostAnswer::Kind::sent))
                co_return true;
        } catch (const std::exception&) {
            // The desktop terminal's script failed: the injector's hosts below try next.
        }
    }
    try {
        auto running = injector_->hostRun(std::move(request));
        co_return (co_await std::move(running)).is(TerminalHostAnswer::Kind::sent);
    } catch (const std::exception&) {
        co_return false;
    }
}

Async<bool> TerminalHandoff::waitForShell(const std::string& tty, std::int32_t claudePid,
                                          std::chrono::milliseconds timeout) {
    assertOnStrand();
    if (timeout < std::chrono::milliseconds::zero())
        co_return false;
    std::chrono::milliseconds elapsed{0};
    for (;;) {
        if (!processExists(claudePid) && shellIsForeground(tty))
            co_return true;
        co_await pause();
        elapsed += timing_.poll;
        if (elapsed > timeout)
            co_return false;
    }
}

Async<TerminalHandoff::StartOutcome>
TerminalHandoff::waitForPeltoSession(const std::string& tty, const HandoffPeltoCommand& command) {
    assertOnStrand();
    if (timing_.startTimeout < std::chrono::milliseconds::zero())
        co_return StartOutcome{std::nullopt, "session-timeout"};
    const std::string marker = command.processMarker();
    std::chrono::milliseconds elapsed{0};
    bool seen = false;
    for (;;) {
        const auto wrappers = peltoProcesses(tty, marker);
        if (!wrappers.empty()) {
            auto listing = daemon_->sessions();
            std::vector<HandoffDaemonSession> sessions;
            try {
                sessions = co_await std::move(listing);
            } catch (const std::exception&) {
                // A listing fails only by cancellation; the session did not show up in this pass.
            }
            for (const auto& session : sessions)
                for (const auto& wrapper : wrappers)
                    if (session.pid == wrapper.pid)
                        co_return StartOutcome{session.sessionId, {}};
            seen = true;
        } else {
            if (seen)
                co_return StartOutcome{std::nullopt, "helper-exited"};
            if (elapsed >= timing_.helperGrace && shellIsForeground(tty))
                co_return StartOutcome{std::nullopt, "helper-not-started"};
            seen = false;
        }
        co_await pause();
        elapsed += timing_.poll;
        if (elapsed > timing_.startTimeout)
            co_return StartOutcome{std::nullopt, "session-timeout"};
    }
}

Async<HandoffResult> TerminalHandoff::restore(const TerminalInjectTarget& target, const std::string& tty,
                                              const std::vector<std::string>& flags,
                                              const HandoffPeltoCommand& command, std::string reason,
                                              const Progress& progress) {
    assertOnStrand();
    {
        auto reporting = progress(HandoffPhase::restoring);
        co_await std::move(reporting);
    }
    logger().error("handoff failed (" + reason + "): restoring claude");
    for (const auto& wrapper : peltoProcesses(tty, command.processMarker()))
        if (wrapper.pid > 1)
            signal_(wrapper.pid, SIGTERM);

    auto end = [&progress](bool restored, const std::string& why) -> Async<HandoffResult> {
        auto ending = progress(std::nullopt);
        co_await std::move(ending);
        co_return HandoffResult::failed(why, restored);
    };

    std::chrono::milliseconds elapsed{0};
    bool shell = shellIsForeground(tty);
    while (!shell && elapsed < timing_.restoreShellTimeout) {
        co_await pause();
        elapsed += timing_.poll;
        shell = shellIsForeground(tty);
    }
    if (!shell)
        shell = shellIsForeground(tty);
    if (!shell) {
        auto ended = end(false, reason);
        co_return co_await std::move(ended);
    }
    auto typing = type(HandoffShell::plainResumeLine(target.claudeSessionId, flags), tty);
    if (!co_await std::move(typing)) {
        auto ended = end(false, reason);
        co_return co_await std::move(ended);
    }
    elapsed = std::chrono::milliseconds::zero();
    bool back = restoredAgentRuns(tty, target.claudeSessionId);
    while (!back && elapsed < timing_.restoreClaudeTimeout) {
        co_await pause();
        elapsed += timing_.poll;
        back = restoredAgentRuns(tty, target.claudeSessionId);
    }
    auto ended = end(back, reason);
    co_return co_await std::move(ended);
}

Async<void> TerminalHandoff::pause() {
    // A cancelled wait ends early; the loops still count it and reach their limits.
    auto sleeping = sleeper_->sleepUnlessCancelled(timing_.poll);
    co_await std::move(sleeping);
}

std::string TerminalHandoff::command(std::int32_t pid) const {
    for (const auto& process : probe_->claudeProcesses())
        if (process.pid == pid)
            return process.command;
    return {};
}

bool TerminalHandoff::shellIsForeground(const std::string& tty) const {
    for (const auto& row : probe_->rows(tty)) {
        if (row.pid != row.tpgid || !contains(row.stat, "+"))
            continue;
        // The executable is resolved; a login shell shows its dash only in its first argument.
        if (shellNames().contains(lastComponent(row.comm)) || shellNames().contains(lastComponent(row.argv0)))
            return true;
    }
    return false;
}

std::vector<HandoffTabProcess> TerminalHandoff::peltoProcesses(const std::string& tty,
                                                               const std::string& marker) const {
    std::vector<HandoffTabProcess> out;
    for (auto& process : inspector_->processes(tty))
        if (contains(process.command, marker) && contains(process.command, " claude"))
            out.push_back(std::move(process));
    return out;
}

bool TerminalHandoff::restoredAgentRuns(const std::string& tty, const std::string& sessionId) const {
    for (const auto& process : inspector_->processes(tty))
        if (contains(process.command, sessionId) && contains(process.command, "claude") &&
            !contains(process.command, "pelto") && !contains(lowered(process.command), "zentrova"))
            return true;
    return false;
}

bool TerminalHandoff::processExists(std::int32_t pid) const {
    return pid > 0 && signal_(pid, 0);
}

} // namespace zentrova::app
