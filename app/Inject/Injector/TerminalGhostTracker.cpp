#include "app/Inject/Injector/TerminalGhostTracker.hpp"

#include "platform/text/Text.hpp"

namespace zentrova::app {

using kit::TerminalInjectState;

bool TerminalGhostTracker::update(TerminalInjectState state, const std::optional<std::string>& boxText,
                                  Time now, std::optional<Time> idleStamp) {
    if (boxText && boxText->empty())
        lastEmptyBoxAt = now;

    if (state == TerminalInjectState::busy) {
        if (boxText && boxText->empty()) {
            busyWithEmptyBox = true;
        } else {
            busyWithEmptyBox = false;
            sawTypeAhead = true;
        }
        armed = false;
        endedAt.reset();
        suggestion.reset();
        candidate.reset();
        return false;
    }

    if (busyWithEmptyBox) {
        busyWithEmptyBox = false;
        endedAt = idleStamp ? *idleStamp : now;
        armed = true;
    }
    if (idleStamp && idleStamp != consumedIdleStamp) {
        consumedIdleStamp = idleStamp;
        if (!armed && !sawTypeAhead && lastEmptyBoxAt && now - *idleStamp < window) {
            armed = true;
            endedAt = idleStamp;
        }
    }

    if (state == TerminalInjectState::idle) {
        sawTypeAhead = false;
        return false;
    }
    if (state == TerminalInjectState::draft && boxText) {
        if (suggestion) {
            if (*suggestion == *boxText)
                return true;
            suggestion.reset();
        }
        if (candidate) {
            const bool same = *candidate == *boxText;
            candidate.reset();
            armed = false;
            if (same) {
                suggestion = *boxText;
                return true;
            }
            return false;
        }
        if (armed && endedAt && now - *endedAt < window &&
            platform::text::characterCount(*boxText) <= maxLength)
            candidate = *boxText;
        return false;
    }
    armed = false;
    candidate.reset();
    return false;
}

} // namespace zentrova::app
