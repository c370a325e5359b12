/*
 * Runs one voice attempt as a small state machine: begin starts listening, hear replaces the
 * transcript and notes when words arrived, and tick or finish can end the attempt. Text to be sent
 * passes through complete, which picks cancelled, discarded or sent. Once the phase has left
 * listening, further events change nothing until begin is called again.
 */
#include "watchkit/WatchVoiceMachine.hpp"

#include "platform/text/Text.hpp"
#include "watchkit/WatchKitResources.hpp"
#include "watchkit/WatchSceneRules.hpp"

#include <chrono>

namespace zentrova::watch {

namespace text = platform::text;

namespace {

double watchVoiceSeconds(WatchTime from, WatchTime to) {
    return std::chrono::duration<double>(to - from).count();
}

} // namespace

// Resets the whole object first, so no transcript or word time survives from an earlier attempt.
// The arguments are taken by value, so they outlive the reset even if they came from this object's
// own fields.
void WatchVoiceMachine::begin(std::string session, std::string agent, std::optional<std::string> title,
                              std::optional<std::string> computer, WatchTime at) {
    *this = WatchVoiceMachine();
    sessionId = std::move(session);
    agentName = std::move(agent);
    sessionTitle = std::move(title);
    computerLabel = std::move(computer);
    phase = Phase::of(Phase::Kind::listening);
    startedAt_ = at;
}

void WatchVoiceMachine::hear(std::string heard, WatchTime at) {
    if (!isListening())
        return;
    transcript = std::move(heard);
    // White space alone does not move the word time, but a repeated transcript with words does and
    // so restarts the pause.
    if (!text::trim(transcript, text::isWhiteSpace).empty())
        lastWordAt_ = at;
}

std::optional<std::string> WatchVoiceMachine::tick(WatchTime at) {
    if (!isListening())
        return std::nullopt;
    // Before the first word only the idle limit counts: started at 0 s, a tick at 19 s keeps
    // listening and one at 20 s cancels.
    if (!lastWordAt_) {
        if (startedAt_ && watchVoiceSeconds(*startedAt_, at) >= idleTimeout)
            phase = Phase::of(Phase::Kind::cancelled);
        return std::nullopt;
    }
    if (watchVoiceSeconds(*lastWordAt_, at) >= silence)
        return complete();
    return std::nullopt;
}

std::optional<std::string> WatchVoiceMachine::finish(std::string finalText) {
    if (!isListening())
        return std::nullopt;
    transcript = std::move(finalText);
    return complete();
}

void WatchVoiceMachine::cancel() {
    if (isListening())
        phase = Phase::of(Phase::Kind::cancelled);
}

std::optional<std::string> WatchVoiceMachine::complete() {
    auto trimmed = text::trim(transcript, text::isWhiteSpace);
    if (trimmed.empty()) {
        phase = Phase::of(Phase::Kind::cancelled);
        return std::nullopt;
    }
    if (!WatchTranscriptRule::isSendable(trimmed)) {
        phase = Phase::of(Phase::Kind::discarded);
        return std::nullopt;
    }
    phase = Phase::sent(trimmed);
    return trimmed;
}

std::string WatchVoiceMachine::targetLine() const {
    if (sessionId.empty())
        return trWatch("新建任务");
    std::string line = trvWatch("发给 %@", {agentName});
    for (const auto& part : {sessionTitle, computerLabel})
        if (part && !part->empty())
            line += " · " + *part;
    return line;
}

} // namespace zentrova::watch
