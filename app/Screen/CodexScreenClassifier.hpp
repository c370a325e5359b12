#pragma once
// Reads the Codex interface from the bottom of its screen into the shared screen value. A pure function
// of the text.

#include "app/Screen/TerminalScreen.hpp"

#include <optional>
#include <string_view>

namespace zentrova::app {

class CodexScreenClassifier {
public:
    CodexScreenClassifier() = delete;

    static TerminalScreen classify(std::string_view screen);

    using ParsedOption = TerminalScreenOption;
    /// A numbered option row, "›" marking the selected one; rows numbered 10 and up are no rows.
    static std::optional<ParsedOption> parseOption(std::string_view line);
    /// Some blank-separated piece is a single braille spinner glyph.
    static bool hasSpinner(std::string_view line);
};

} // namespace zentrova::app
