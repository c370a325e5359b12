#pragma once
// The text of a terminal's text area with the caret in it, counted in UTF-16 units from the start of
// the text.

#include <cstddef>
#include <string>

namespace zentrova::app {

struct TerminalCursorReading {
    std::string text;
    std::size_t caret = 0;

    friend bool operator==(const TerminalCursorReading&, const TerminalCursorReading&) = default;
};

} // namespace zentrova::app
