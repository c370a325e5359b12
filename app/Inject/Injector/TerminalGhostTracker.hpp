#pragma once
// Tells by timing whether the text in an agent's input box is the grey prompt the agent suggests right
// after a turn ends (which reads like a draft) or text the user typed. One per terminal, changed only
// inside the injector.

#include "kit/TerminalScreen/TerminalInjectState.hpp"

#include <chrono>
#include <optional>
#include <string>

namespace zentrova::app {

struct TerminalGhostTracker {
    using Time = std::chrono::system_clock::time_point;

    /// A suggestion appears within this long after the turn's end (strict).
    static constexpr std::chrono::seconds window{8};
    /// Longer box texts are never suggestions.
    static constexpr std::size_t maxLength = 100;

    bool busyWithEmptyBox = false;
    std::optional<Time> endedAt;
    bool armed = false;
    std::optional<std::string> suggestion;
    std::optional<std::string> candidate;
    std::optional<Time> lastEmptyBoxAt;
    /// The user typed while the agent worked.
    bool sawTypeAhead = false;
    /// The registry's idle report already used.
    std::optional<Time> consumedIdleStamp;

    /// Takes one observation in; true when its box text is to be taken for a suggestion: the text
    /// appeared within the window after a turn ended and the next observation showed it again.
    bool update(kit::TerminalInjectState state, const std::optional<std::string>& boxText, Time now,
                std::optional<Time> idleStamp);

    friend bool operator==(const TerminalGhostTracker&, const TerminalGhostTracker&) = default;
};

} // namespace zentrova::app
