/*
 * Maps a phase and an event to the next phase without keeping any state, so a caller stores the
 * result and passes it back with the next event. An event that does not fit returns an equal
 * phase, which lets a caller see by comparison that nothing changed.
 */
#include "kit/Mirror/ContinueStateMachine.hpp"

#include "kit/Mirror/InPlaceContinue.hpp"

namespace zentrova::kit {

ContinuePhase ContinueStateMachine::reduce(const ContinuePhase& phase, const ContinueEvent& event,
                                           int maxAttempts) {
    using P = ContinuePhase::Kind;
    using E = ContinueEvent::Kind;
    switch (phase.kind) {
    case P::idle:
    case P::forked:
    case P::delivered:
    case P::failed:
    case P::cancelled:
        return event.kind == E::submit ? ContinuePhase::attempting(1) : phase;
    case P::busyRefused:
        if (event.kind == E::submit)
            return ContinuePhase::attempting(1);
        if (event.kind == E::forked)
            return ContinuePhase::forked(event.text);
        return phase;
    case P::attempting:
        switch (event.kind) {
        case E::attemptBusy:
            // The attempt number is kept through the wait, so the retry can count on from it. With
            // a maxAttempts of 40, a busy answer on attempt 39 queues and leads to attempt 40,
            // while one on attempt 40 fails.
            if (phase.attempt < maxAttempts)
                return ContinuePhase::busyQueued(phase.attempt);
            return ContinuePhase::failed(InPlaceContinue::neverStoppedText());
        case E::attemptRefused:
            return ContinuePhase::busyRefused(event.text, event.forkSupported);
        case E::attemptDelivered:
            return ContinuePhase::delivered(event.text);
        case E::attemptFailed:
            return ContinuePhase::failed(event.text);
        case E::cancel:
            return ContinuePhase::cancelled();
        default:
            return phase;
        }
    case P::busyQueued:
        if (event.kind == E::retryFired)
            return ContinuePhase::attempting(phase.attempt + 1);
        if (event.kind == E::cancel)
            return ContinuePhase::cancelled();
        return phase;
    }
    return phase;
}

} // namespace zentrova::kit
