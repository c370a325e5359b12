#pragma once
// Reads the Claude Code text interface: its state from the last 14 non-blank lines of the screen, and
// the geometry of its input box that typing, send verification, interrupting and the cursor probe use.
// Every operation is a pure function of its text.

#include "app/Screen/TerminalScreen.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zentrova::app {

class TerminalScreenClassifier {
public:
    TerminalScreenClassifier() = delete;

    struct BoxSplit {
        std::vector<std::string> above;
        std::vector<std::string> box;
    };
    using ParsedOption = TerminalScreenOption;

    static TerminalScreen classify(std::string_view screen);
    /// A horizontal rule of the input box: starts at the line's first column, at least 20 characters,
    /// plain or with a label in its middle.
    static bool isRule(std::string_view line);
    /// Mends a prompt row that a shell's job notice about the agent overwrote; true when it changed
    /// `lines`.
    static bool repairJobNoticeBox(std::vector<std::string>& lines, std::size_t start);
    static std::optional<ParsedOption> parseOption(std::string_view line);
    static int backgroundTaskCount(const std::vector<std::string>& footer);
    /// The interface's grey example prompt, not text the user typed.
    static bool isTryPlaceholder(std::string_view text);
    static std::optional<BoxSplit> splitAtBox(std::string_view screen);
    static int boxLineCount(std::string_view screen);
    static bool textRowLeadsBoxWithOnlyTrailingPadding(std::string_view screen);
    static bool isPopupLine(std::string_view line);
    static bool popupOpenOverBox(std::string_view screen);
    /// The lines above the box as one text; the screen unchanged when it shows no box.
    static std::string transcript(std::string_view screen);

    /// The screen's lines as every operation reads them: cut at line feeds, carriage returns removed,
    /// trailing spaces and tabs stripped.
    static std::vector<std::string> screenLines(std::string_view screen);
};

} // namespace zentrova::app
