#pragma once
// What the inject service asks of the terminal injector: reading a session's screen, typing, answering
// prompts and menus, interrupting, reopening, and the two things typing leaves behind (a replaced
// draft, a reopen that ran without the daemon's wrapper). The application's adapter forwards to the
// TerminalInjector actor; tests script it.

#include "app/Inject/Injector/TerminalInjectOutcome.hpp"
#include "app/Sessions/ClaudeLiveStatus.hpp"
#include "app/Sessions/TerminalInjectTarget.hpp"
#include "app/Sessions/TerminalObservation.hpp"
#include "kit/Inject/TerminalMenuRequest.hpp"
#include "platform/runtime/Async.hpp"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace zentrova::app {

class TerminalInjectServiceInjector {
public:
    virtual ~TerminalInjectServiceInjector() = default;

    virtual platform::Async<TerminalObservation> observe(TerminalInjectTarget target) = 0;
    virtual platform::Async<bool> isOwnQueuedText(TerminalObservation observation) = 0;
    virtual platform::Async<TerminalInjectOutcome> send(std::string text, TerminalInjectTarget target,
                                                        bool clearDraft,
                                                        std::optional<std::string> resubmitMarker,
                                                        bool noteRoom) = 0;
    virtual platform::Async<TerminalInjectOutcome>
    sendReopening(std::string text, TerminalInjectTarget target, bool clearDraft, int startupAttempts) = 0;
    virtual platform::Async<TerminalInjectOutcome> answerMenu(kit::TerminalMenuRequest menu,
                                                              std::optional<std::string> text,
                                                              TerminalInjectTarget target) = 0;
    virtual platform::Async<TerminalInjectOutcome>
    answerChoice(std::string choiceID, std::optional<std::string> step, std::vector<std::string> digits,
                 std::optional<std::string> text, bool chat, TerminalInjectTarget target) = 0;
    virtual platform::Async<TerminalInjectOutcome> choose(std::string digit, std::string label,
                                                          TerminalInjectTarget target,
                                                          std::optional<std::string> expectedScreenHash) = 0;
    virtual platform::Async<TerminalInjectOutcome> interrupt(TerminalInjectTarget target, bool noteRoom) = 0;
    /// Reads the target's screen, typing nothing, for a message that an earlier run may have typed and
    /// submitted: `sent` when the transcript above the box shows it, `failed("still-in-box")` while the
    /// box still holds it, else `failed("interrupted")`.
    virtual platform::Async<TerminalInjectOutcome> lookForDelivered(std::string text,
                                                                    TerminalInjectTarget target) = 0;
    /// The user's draft that the last typing replaced for the agent session, handed out once.
    virtual platform::Async<std::optional<std::string>> takeReplacedDraft(std::string sessionId) = 0;
    /// True, once, when a reopen of the agent session ran without the daemon's wrapper.
    virtual platform::Async<bool> takeUnwrappedReopen(std::string sessionId) = 0;
    /// The live states of the Claude Code session registry; nothing when there is no registry or it
    /// cannot be read.
    virtual std::optional<std::map<std::string, ClaudeLiveStatus>> sessionStatuses() = 0;
};

} // namespace zentrova::app
