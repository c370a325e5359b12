// The road of one typed message: text preparation, the delivery decisions over the screen seen just
// before, and reopening a closed session in a new terminal window before typing into it.
// GCC takes the coroutine frames' own allocation for a mismatch.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include "app/Inject/Hosts/TerminalHostAdapter.hpp"
#include "app/Inject/Hosts/TerminalLauncher.hpp"
#include "app/Inject/Hosts/TerminalScriptError.hpp"
#include "app/Inject/Injector/TerminalInjector.hpp"
#include "app/Screen/TerminalCursorAnalysis.hpp"
#include "app/Screen/TerminalNotices.hpp"
#include "app/Screen/TerminalScreenClassifier.hpp"
#include "app/Sessions/TerminalProcessParsing.hpp"
#include "kit/Inject/TerminalInjectAck.hpp"
#include "platform/Log.hpp"
#include "platform/runtime/Sleeper.hpp"
#include "platform/text/Text.hpp"

namespace zentrova::app {

using kit::TerminalInjectState;
using platform::Async;
using std::chrono::milliseconds;
namespace text = platform::text;

namespace {

const platform::Logger& logger() {
    static const platform::Logger log(platform::logSubsystem, "terminal-inject");
    return log;
}

std::string stateReason(TerminalInjectState state) {
    return "state:" + std::string(kit::terminalInjectStateNames.name(state));
}

bool inputState(TerminalInjectState state) {
    return state == TerminalInjectState::idle || state == TerminalInjectState::draft;
}

bool isStillInBox(const TerminalInjectOutcome& outcome) {
    return outcome.kind == TerminalInjectOutcome::Kind::failed && outcome.reason == "still-in-box";
}

/// Claude Code sessions reopened by their resume command may come up without the wrapper.
bool reopensPlainClaude(const TerminalAgent& agent) {
    return agent.injectionVerified && agent.resumeCommand && agent.resumeCommand("x") &&
           agent.id == TerminalAgent::claude().id;
}

} // namespace

std::optional<TerminalInjectOutcome> TerminalInjector::prepareText(std::string_view value,
                                                                   std::string& prepared) {
    prepared = text::trim(sanitize(value), text::isSpaceOrNewline);
    if (prepared.empty())
        return Outcome::refused("empty");
    if (tooLong(prepared))
        return Outcome::refused("too-long");
    return std::nullopt;
}

bool TerminalInjector::tooLong(std::string_view value) {
    // The byte bound first: it also spares counting the characters of a huge text.
    return value.size() > maxTextBytes || text::characterCount(value) > maxTextLength;
}

std::string TerminalInjector::reopenCommandLine(std::string_view cwd, std::string_view command) {
    std::string line = "cd '";
    for (const char c : cwd) {
        if (c == '\'')
            line += "'\\''";
        else
            line.push_back(c);
    }
    line += "' && ";
    line += command;
    return line;
}

// --- public operations ---

Async<TerminalInjectOutcome> TerminalInjector::send(std::string value, TerminalInjectTarget target, bool,
                                                    std::optional<std::string> resubmitMarker,
                                                    bool noteRoom) {
    return isolated<Outcome>([this, value = std::move(value), target = std::move(target),
                              marker = std::move(resubmitMarker), noteRoom]() -> Async<Outcome> {
        assertOnStrand();
        if (!target.agent.injectionVerified)
            co_return Outcome::refused("agent-read-only");
        std::string prepared;
        if (auto refusal = prepareText(value, prepared))
            co_return *refusal;
        TerminalObservation obs = co_await observeOnStrand(target);
        if (obs.state == TerminalInjectState::draft && !noteRoom)
            co_return Outcome::refused("draft-manual");
        co_return co_await deliverRecorded(prepared, std::move(obs), target.agent, marker);
    });
}

Async<TerminalInjectOutcome> TerminalInjector::send(std::string value, TerminalInjectTarget target) {
    // The phone's path without a resubmit marker; the person at this computer sees the draft the
    // reply replaces, so no draft stops it.
    return send(std::move(value), std::move(target), false, std::nullopt, true);
}

Async<TerminalInjectOutcome> TerminalInjector::deliverUnrecorded(std::string value,
                                                                 TerminalObservation before,
                                                                 TerminalAgent agent, bool,
                                                                 std::optional<std::string> resubmitMarker) {
    return isolated<Outcome>([this, value = std::move(value), before = std::move(before),
                              agent = std::move(agent),
                              marker = std::move(resubmitMarker)]() -> Async<Outcome> {
        co_return co_await deliverOnStrand(value, before, agent, marker);
    });
}

Async<void> TerminalInjector::forgetReplacedDraft(std::string tty) {
    return isolated([this, tty = std::move(tty)]() -> Async<void> {
        assertOnStrand();
        replacedDrafts_.erase(tty);
        co_return;
    });
}

Async<void> TerminalInjector::forgetOwnPasteNumber(std::string tty) {
    return isolated([this, tty = std::move(tty)]() -> Async<void> {
        assertOnStrand();
        ownPasteNumber_.erase(tty);
        co_return;
    });
}

Async<bool> TerminalInjector::takeUnwrappedReopen(std::string sessionId) {
    return isolated<bool>([this, sessionId = std::move(sessionId)]() -> Async<bool> {
        assertOnStrand();
        co_return unwrappedReopens_.erase(sessionId) > 0;
    });
}

Async<TerminalInjectOutcome> TerminalInjector::sendReopening(std::string value, TerminalInjectTarget target,
                                                             bool, int startupAttempts) {
    return isolated<Outcome>(
        [this, value = std::move(value), target = std::move(target), startupAttempts]() -> Async<Outcome> {
            assertOnStrand();
            const TerminalObservation obs = co_await observeOnStrand(target);
            if (obs.state == TerminalInjectState::shell || obs.state == TerminalInjectState::notAttached) {
                const ReopenResult result = co_await ensureTerminalOnStrand(target);
                switch (result.kind) {
                case ReopenResult::Kind::refuse:
                    co_return Outcome::refused(result.value);
                case ReopenResult::Kind::fail:
                    co_return Outcome::failed(result.value);
                case ReopenResult::Kind::open:
                case ReopenResult::Kind::reuse:
                    break;
                }
                const bool opened = result.kind == ReopenResult::Kind::open;
                Outcome outcome = co_await typeAfterStartupOnStrand(value, target, startupAttempts, opened);
                if (opened && outcome.kind == Outcome::Kind::sent && reopensPlainClaude(target.agent) &&
                    !runsUnderWrapperOnStrand(target))
                    unwrappedReopens_.insert(target.claudeSessionId);
                co_return outcome;
            }
            if (!target.agent.injectionVerified)
                co_return Outcome::refused("agent-read-only");
            std::string prepared;
            if (auto refusal = prepareText(value, prepared))
                co_return *refusal;
            TerminalObservation current = co_await observeOnStrand(target);
            co_return co_await deliverRecorded(prepared, std::move(current), target.agent, std::nullopt);
        });
}

// --- delivery ---

Async<TerminalInjectOutcome> TerminalInjector::deliverRecorded(std::string value, TerminalObservation obs,
                                                               TerminalAgent agent,
                                                               std::optional<std::string> marker) {
    assertOnStrand();
    const std::optional<std::string> tty = obs.tty;
    forget(replacedDrafts_, tty);
    Outcome outcome =
        co_await deliverOnStrand(std::move(value), std::move(obs), std::move(agent), std::move(marker));
    if (tty && !isStillInBox(outcome))
        ownPasteNumber_.erase(*tty);
    co_return outcome;
}

Async<TerminalInjectOutcome> TerminalInjector::verifiedWithPopupRule(std::int32_t pid, std::string tty,
                                                                     std::string value,
                                                                     std::optional<std::string> marker,
                                                                     bool recordPaste) {
    Outcome outcome = co_await verifyOnStrand(pid, tty, value, marker, recordPaste);
    if (isStillInBox(outcome) && popupBlocked_.contains(tty))
        outcome = Outcome::failed("popup-open");
    popupBlocked_.erase(tty);
    co_return outcome;
}

Async<TerminalInjectOutcome> TerminalInjector::deliverOnStrand(std::string value, TerminalObservation obs,
                                                               TerminalAgent agent,
                                                               std::optional<std::string> marker) {
    assertOnStrand();
    const auto lastTyped = [this](const std::string& tty) -> std::optional<std::string> {
        auto it = lastTypedText_.find(tty);
        return it != lastTypedText_.end() ? std::optional<std::string>(it->second) : std::nullopt;
    };

    // 1. Text this injector queued itself while the agent works.
    if (isOwnQueuedText(obs, obs.tty ? lastTyped(*obs.tty) : std::nullopt))
        co_return Outcome::refused("queued-ours");

    // 2. The box may already hold the message (an acknowledgement got lost): Return only.
    if (inputState(obs.state) && obs.tty && obs.pid && obs.screen) {
        const std::string& tty = *obs.tty;
        const auto candidates = boxCandidates(*obs.screen, agent);
        const auto someEquals = [](const std::vector<std::string>& list, const std::string& wanted) {
            const std::string c = compact(wanted);
            return std::any_of(list.begin(), list.end(), [&](const std::string& candidate) {
                const std::string cc = compact(candidate);
                return !cc.empty() && cc == c;
            });
        };
        std::optional<std::string> message;
        if (someEquals(candidates, value)) {
            message = value;
        } else {
            const std::string mine = normalizedOwn(value);
            const auto previous = lastTyped(tty);
            if (mine.ends_with("@INBOX") && previous && normalizedOwn(*previous).ends_with("@INBOX") &&
                normalizedOwn(*previous) == mine && someEquals(candidates, *previous)) {
                message = *previous;
            } else {
                for (const auto& candidate : candidates) {
                    if (!hasPlaceholder(candidate))
                        continue;
                    if (!ownsPlaceholderOnStrand(*obs.screen, value, tty, agent))
                        co_return Outcome::failed("placeholder-unverified");
                    message = value;
                    break;
                }
            }
        }
        if (message) {
            const TerminalObservation again = co_await look(*obs.pid, tty);
            if (!inputState(again.state) || !again.screen)
                co_return Outcome::refused(stateReason(again.state));
            if (!someEquals(boxCandidates(*again.screen, agent), *message) &&
                !ownsPlaceholderOnStrand(*again.screen, value, tty, agent))
                co_return Outcome::refused(stateReason(again.state));
            if (TerminalScreenClassifier::popupOpenOverBox(*again.screen)) {
                if (!co_await settleOnStrand(*obs.pid, tty, *message, marker, agent))
                    co_return Outcome::failed("popup-open");
            }
            TerminalHostAnswer reply;
            try {
                reply = co_await hostRunOnStrand(
                    TerminalHostRequest::send(TerminalHostRequest::devicePath(tty), {}));
            } catch (const std::exception&) {
                co_return Outcome::failed("script");
            }
            if (!reply.is(TerminalHostAnswer::Kind::sent))
                co_return Outcome::failed("send:Return");
            logger().info("deliver: the box already holds this message, Return only");
            lastTypedText_.insert_or_assign(tty, *message);
            const std::optional<std::string> verifyMarker = *message == value ? marker : std::nullopt;
            popupBlocked_.erase(tty);
            co_return co_await verifiedWithPopupRule(*obs.pid, tty, *message, verifyMarker, false);
        }
    }

    // 3. A draft in the box: replace it when that is safe, keeping the user's text for the phone.
    if (obs.state == TerminalInjectState::draft && obs.tty) {
        const std::string tty = *obs.tty;
        if (!obs.pid)
            co_return Outcome::refused(stateReason(TerminalInjectState::draft));
        if (obs.screenHash) {
            if (auto it = lastSendScreen_.find(tty);
                it != lastSendScreen_.end() && it->second == *obs.screenHash)
                co_return Outcome::refused("already-sent");
        }
        const std::string draft = obs.draft.value_or(std::string());
        const std::string screen = obs.screen.value_or(std::string());
        const auto previous = lastTyped(tty);
        const bool own = previous && normalizedOwn(*previous) == normalizedOwn(draft);
        if (!own && TerminalScreenClassifier::popupOpenOverBox(screen))
            co_return Outcome::refused("popup-open");
        if (!kit::TerminalInjectAck::replacedDraftFits(draft))
            co_return Outcome::refused("draft-too-long");
        const int rows = TerminalScreenClassifier::boxLineCount(screen);
        if (rows > 24)
            co_return Outcome::refused("draft-manual");
        if (!typesWithoutReturn(tty) && rows != 1 &&
            !TerminalScreenClassifier::textRowLeadsBoxWithOnlyTrailingPadding(screen)) {
            auto reading = co_await cursorReading(screen, tty);
            if (!reading || TerminalCursorAnalysis::cursorAtBoxEnd(*reading) != true)
                co_return Outcome::refused("draft-manual");
        }
        std::string clearKeys = agent.clearKeys;
        if (rows > 1 && agent.clearKeysMultiline) {
            for (int i = 1; i < rows; ++i)
                clearKeys += *agent.clearKeysMultiline;
        }
        if (!own) {
            if (auto kept = kit::TerminalInjectAck::boundedReplacedDraft(draft))
                replacedDrafts_.insert_or_assign(tty, *kept);
        }
        if (obs.screenHash)
            lastSendScreen_.insert_or_assign(tty, *obs.screenHash);
        else
            lastSendScreen_.erase(tty);
        ownPasteNumber_.erase(tty);
        bool reached = false;
        auto typed = co_await typeOnStrand(*obs.pid, tty, clearKeys, rows, value, agent, true, &reached);
        if (typed) {
            // The draft was replaced as soon as any key reached the terminal: on raw-key hosts the
            // clear and the paste are separate calls, so a failed paste follows an emptied box and the
            // draft must stay for the acknowledgement. Only a typing that sent nothing keeps the box.
            if (!reached && typed->kind == Outcome::Kind::failed &&
                (typed->reason == "script" || typed->reason.starts_with("send:")))
                replacedDrafts_.erase(tty);
            co_return *typed;
        }
        lastTypedText_.insert_or_assign(tty, value);
        popupBlocked_.erase(tty);
        co_return co_await verifiedWithPopupRule(*obs.pid, tty, value, marker, true);
    }

    // 4. A notice over the screen: one Return dismisses the allowlisted ones.
    if ((obs.state == TerminalInjectState::unknown || obs.state == TerminalInjectState::unsupportedDialog) &&
        obs.screen) {
        if (auto notice = TerminalNotices::detect(agent.id, *obs.screen)) {
            if (!notice->dismissable || !obs.tty || !obs.pid)
                co_return Outcome::refused("prompt-blocked");
            auto fresh = co_await dismissOnStrand(*obs.pid, *obs.tty);
            if (!fresh)
                co_return Outcome::refused("prompt-blocked");
            obs = std::move(*fresh);
        }
    }

    // 5. An idle box: type.
    if (obs.state != TerminalInjectState::idle || !obs.tty)
        co_return Outcome::refused(stateReason(obs.state));
    const std::string tty = *obs.tty;
    if (!obs.pid)
        co_return Outcome::refused(stateReason(TerminalInjectState::idle));
    if (obs.screenHash) {
        if (auto it = lastSendScreen_.find(tty); it != lastSendScreen_.end() && it->second == *obs.screenHash)
            co_return Outcome::refused("already-sent");
        lastSendScreen_.insert_or_assign(tty, *obs.screenHash);
    } else {
        lastSendScreen_.erase(tty);
    }
    ownPasteNumber_.erase(tty);
    if (auto typed = co_await typeOnStrand(*obs.pid, tty, std::string(), 1, value, agent, true))
        co_return *typed;
    lastTypedText_.insert_or_assign(tty, value);
    popupBlocked_.erase(tty);
    co_return co_await verifiedWithPopupRule(*obs.pid, tty, value, marker, true);
}

// --- reopen ---

Async<bool> TerminalInjector::launcherRunning() {
    bool running = false;
    std::function<void()> ask = [launcher = launcher_, &running] { running = launcher->isRunning(); };
    co_await offStrand(std::move(ask));
    co_return running;
}

TerminalInjector::ReopenResult TerminalInjector::logReopen(ReopenResult result,
                                                           const TerminalInjectTarget& target,
                                                           const std::optional<std::string>& reason) const {
    std::string decision;
    switch (result.kind) {
    case ReopenResult::Kind::open:
        decision = "open";
        break;
    case ReopenResult::Kind::refuse:
        decision = "refuse:" + result.value;
        break;
    case ReopenResult::Kind::fail:
        decision = "fail:" + result.value;
        break;
    case ReopenResult::Kind::reuse:
        decision = "reuse";
        break;
    }
    logger().notice("reopen decision session=" + target.claudeSessionId + " agent=" + target.agent.id +
                    " decision=" + decision + " reason=" + reason.value_or("-"));
    return result;
}

Async<TerminalInjector::ReopenResult> TerminalInjector::ensureTerminalOnStrand(TerminalInjectTarget target) {
    assertOnStrand();
    using Kind = ReopenResult::Kind;
    const std::string& session = target.claudeSessionId;
    if (!target.agent.injectionVerified)
        co_return logReopen({Kind::refuse, "cannot-resume"}, target, std::nullopt);
    const auto command = target.agent.resumeCommand ? target.agent.resumeCommand(session) : std::nullopt;
    if (!command)
        co_return logReopen({Kind::refuse, "cannot-resume"}, target, std::nullopt);
    if (reopensInFlight_.contains(session))
        co_return logReopen({Kind::reuse, {}}, target, "reopen-in-flight");
    reopensInFlight_.insert(session);
    // A guard with a constructor: g++ 12 mishandles an aggregate with a destructor that lives across a
    // suspension (the launcher's wait below).
    struct Leave {
        Leave(std::set<std::string>& s, std::string i)
            : set(s)
            , id(std::move(i)) {}
        Leave(const Leave&) = delete;
        Leave& operator=(const Leave&) = delete;
        ~Leave() { set.erase(id); }
        std::set<std::string>& set;
        std::string id;
    } leave(reopensInFlight_, session);

    if (auto opened = openedAt_.find(session);
        opened != openedAt_.end() && now() - opened->second < std::chrono::seconds(120))
        co_return logReopen({Kind::reuse, {}}, target, "opened-by-us-recently");
    const Resolution resolution = resolveOnStrand(target);
    if (resolution.kind == Resolution::Kind::found)
        co_return logReopen({Kind::reuse, {}}, target, "terminal-found");
    if (resolution.kind == Resolution::Kind::ambiguous)
        co_return logReopen({Kind::refuse, "ambiguous"}, target, std::nullopt);

    const auto check = TerminalProcessParsing::reopenCheck(
        session, TerminalProcessParsing::resumeScan(probe_->processTable()));
    switch (check.kind) {
    case TerminalProcessParsing::ReopenKind::alreadyRunning:
        co_return logReopen({Kind::fail, "already-running"}, target, "live-process-names-session");
    case TerminalProcessParsing::ReopenKind::scanUnavailable:
        co_return logReopen({Kind::fail, "scan-unknown"}, target, "scan-unavailable:" + check.detail);
    case TerminalProcessParsing::ReopenKind::scanClean:
        break;
    }
    if (!directoryExists_(target.cwd))
        co_return logReopen({Kind::refuse, "cwd-missing"}, target, std::nullopt);
    if (!launcher_)
        co_return logReopen({Kind::refuse, "terminal-not-running"}, target, "no-terminal-launcher");
    if (!co_await launcherRunning()) {
        std::function<void()> launch = [launcher = launcher_] { launcher->launch(); };
        co_await offStrand(std::move(launch));
        for (int wait = 0; wait < 10; ++wait) {
            if (!co_await launcherRunning())
                co_await sleeper_->sleep(milliseconds(500));
        }
        if (!co_await launcherRunning())
            co_return logReopen({Kind::refuse, "terminal-not-running"}, target, std::nullopt);
    }
    std::string tty;
    try {
        std::function<void()> open = [launcher = launcher_, &tty,
                                      line = reopenCommandLine(target.cwd, *command),
                                      cwd = target.cwd] { tty = launcher->open(line, cwd); };
        co_await offStrand(std::move(open));
    } catch (const TerminalScriptError& error) {
        if (error.code == TerminalScriptError::Code::notAuthorized)
            co_return logReopen({Kind::refuse, "not-authorized"}, target, std::nullopt);
        co_return logReopen({Kind::fail, "open-script"}, target, std::nullopt);
    } catch (const std::exception&) {
        co_return logReopen({Kind::fail, "open-script"}, target, std::nullopt);
    }
    openedAt_.insert_or_assign(session, now());
    co_return logReopen({Kind::open, tty}, target, "scan-clean-no-process-names-session");
}

Async<TerminalInjectOutcome> TerminalInjector::typeAfterStartupOnStrand(std::string value,
                                                                        TerminalInjectTarget target,
                                                                        int startupAttempts, bool opened) {
    assertOnStrand();
    if (startupAttempts <= 0)
        co_return Outcome::failed("reopen-timeout");
    co_await sleeper_->sleep(std::chrono::seconds(1));
    const TerminalAgent& agent = target.agent;
    const auto deliver = [&]() -> Async<Outcome> {
        if (!agent.injectionVerified)
            co_return Outcome::refused("agent-read-only");
        std::string prepared;
        if (auto refusal = prepareText(value, prepared))
            co_return *refusal;
        TerminalObservation current = co_await observeOnStrand(target);
        co_return co_await deliverRecorded(prepared, std::move(current), agent, std::nullopt);
    };
    for (int attempts = 0;;) {
        if (opened && reopensPlainClaude(agent)) {
            if (auto plain = plainReopenedProcess(target))
                co_return co_await typeUnwrappedOnStrand(value, target, *plain);
        }
        const TerminalObservation obs = co_await observeOnStrand(target);
        switch (obs.state) {
        case TerminalInjectState::unknown:
        case TerminalInjectState::unsupportedDialog:
            if (obs.screen && TerminalNotices::detect(agent.id, *obs.screen))
                co_return co_await deliver();
            break;
        default:
            break;
        }
        switch (obs.state) {
        case TerminalInjectState::busy:
        case TerminalInjectState::notAttached:
        case TerminalInjectState::shell:
        case TerminalInjectState::unknown:
            if (++attempts == startupAttempts)
                co_return Outcome::failed("reopen-timeout");
            co_await sleeper_->sleep(milliseconds(750));
            continue;
        case TerminalInjectState::idle:
            co_return co_await deliver();
        default:
            co_return Outcome::refused(stateReason(obs.state));
        }
    }
}

std::optional<ClaudeTerminalProcess>
TerminalInjector::plainReopenedProcess(const TerminalInjectTarget& target) const {
    for (const auto& process : probe_->claudeProcesses()) {
        if (process.viaPelto)
            continue;
        if (!process.tty.starts_with("ttys") && !process.tty.starts_with("pts/"))
            continue;
        if (process.command.find(target.claudeSessionId) != std::string::npos)
            return process;
    }
    return std::nullopt;
}

Async<TerminalInjectOutcome> TerminalInjector::typeUnwrappedOnStrand(std::string value,
                                                                     TerminalInjectTarget target,
                                                                     ClaudeTerminalProcess plain) {
    assertOnStrand();
    std::string prepared;
    if (auto refusal = prepareText(value, prepared))
        co_return *refusal;
    const std::string session = target.claudeSessionId;
    unwrappedReopens_.insert(session);
    co_await sleeper_->sleep(std::chrono::seconds(1));
    for (int attempt = 1;; ++attempt) {
        TerminalObservation obs = co_await observeProcessOnStrand(plain.pid, plain.tty, session, target.cwd);
        if (obs.state == TerminalInjectState::idle) {
            const std::optional<std::string> tty = obs.tty;
            forget(replacedDrafts_, tty);
            Outcome outcome = co_await deliverOnStrand(prepared, std::move(obs), target.agent, std::nullopt);
            if (tty && isStillInBox(outcome)) {
                unwrappedReopens_.erase(session);
                co_return outcome;
            }
            if (tty)
                ownPasteNumber_.erase(*tty);
            if (outcome.kind != Outcome::Kind::sent)
                unwrappedReopens_.erase(session);
            co_return outcome;
        }
        if (obs.state == TerminalInjectState::notAttached || obs.state == TerminalInjectState::unsupported ||
            attempt == 11) {
            unwrappedReopens_.erase(session);
            co_return Outcome::failed("unwrapped");
        }
        co_await sleeper_->sleep(milliseconds(750));
    }
}

} // namespace zentrova::app
