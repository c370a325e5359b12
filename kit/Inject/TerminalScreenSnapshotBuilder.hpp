#pragma once
// Turns the raw text a screen reader got from a terminal into a screen snapshot: line endings made
// line feeds, control characters and escape sequences removed by the transcript rule, trailing spaces
// cut, blank lines at both ends dropped, and the bottom lines kept.

#include "kit/TerminalScreen/TerminalScreenSnapshot.hpp"
#include "platform/runtime/Clock.hpp"

#include <optional>
#include <string>

namespace zentrova::kit {

struct TerminalScreenSnapshotBuilder {
    /// Never fails: an absent, empty or all-blank screen gives the empty text, not truncated. A
    /// negative `maxLines` counts as 0.
    static TerminalScreenSnapshot make(const std::optional<std::string>& screen, TerminalInjectState state,
                                       platform::Clock::WallTime capturedAt,
                                       int maxLines = TerminalScreenSnapshot::maxLines);
};

} // namespace zentrova::kit
