#pragma once
// Reads the caret of the terminal that shows a given screen text. Answers nothing when no terminal
// shows that text or the caret cannot be read; callers then fall back to their other evidence.

#include "app/Screen/TerminalCursorReading.hpp"

#include <array>
#include <functional>
#include <optional>
#include <string_view>

namespace zentrova::app {

class TerminalCursorProbing {
public:
    /// The window bounds of the terminal (left, top, right, bottom), when known.
    using Bounds = std::function<std::optional<std::array<int, 4>>()>;

    virtual ~TerminalCursorProbing() = default;
    virtual std::optional<TerminalCursorReading> reading(std::string_view matching,
                                                         const Bounds& bounds) const = 0;
};

} // namespace zentrova::app
