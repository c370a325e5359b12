/*
 * The first matching rule decides, so the order of the checks is their ranking: waiting for the
 * user, background reason, activity or user text, then a zero count.
 */
#include "domain/SessionListClassifier.hpp"

namespace zentrova::domain {

bool SessionListClassifier::isInferredBackground(const std::optional<std::string>& reason) {
    return reason && (*reason == "temp-dir" || *reason == "single-run");
}

SessionListClass SessionListClassifier::classify(const SessionListFacts& f) {
    if (f.needsUser)
        return SessionListClass::normal();
    if (f.backgroundReason) {
        // "temp-dir" with 2 user messages is normal; with 1, or an unknown count, it stays
        // background.
        if (isInferredBackground(f.backgroundReason) && f.userMessageCount && *f.userMessageCount >= 2)
            return SessionListClass::normal();
        return SessionListClass::background(f.backgroundReason->empty() ? "background" : *f.backgroundReason);
    }
    if (f.active || f.isThinking || f.hasUserText)
        return SessionListClass::normal();
    // A known user count wins even at 0: with messageSeq 5 the session is still empty.
    auto count = f.userMessageCount ? f.userMessageCount : f.messageSeq;
    if (count && *count == 0)
        return SessionListClass::empty();
    return SessionListClass::normal();
}

} // namespace zentrova::domain
