#pragma once
// Where the caret of a terminal reading stands relative to the agent's input box: at the start of the
// box text (a grey suggestion, not a draft) or at the end of the box (a draft that may be replaced).
// Offsets are UTF-16 units; a reading without a box gives no answer rather than false.

#include "app/Screen/TerminalCursorReading.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace zentrova::app {

class TerminalCursorAnalysis {
public:
    TerminalCursorAnalysis() = delete;

    /// Carriage returns removed, trailing spaces, tabs and no-break spaces stripped from every line,
    /// blank lines at both ends dropped.
    static std::string normalized(std::string_view text);
    static std::optional<bool> cursorAtBoxTextStart(const TerminalCursorReading& reading);
    static std::optional<bool> cursorAtBoxEnd(const TerminalCursorReading& reading);
};

} // namespace zentrova::app
