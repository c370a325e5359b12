#pragma once
// Reads a selection menu at the bottom of an agent's screen (a numbered list, an unnumbered list worked
// with a cursor, with or without check boxes, or a one-line text prompt) into the menu the phone shows
// and answers. A pure function of the screen lines; only the last 50 lines are read.

#include "kit/Inject/TerminalSelectionMenu.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zentrova::app {

class TerminalMenuParser {
public:
    TerminalMenuParser() = delete;

    struct Row {
        std::string raw;
        int indent = 0;
        std::string text;
        bool isRule = false;
    };
    struct OptionLine {
        std::optional<int> number;
        std::string label;
        std::optional<std::string> detail;
        bool cursor = false;
        std::optional<bool> checked;
        int indent = 0;
        int labelColumn = 0;
    };
    struct Title {
        std::string text;
        bool truncated = false;
    };

    /// The screen lines top to bottom, untrimmed; nothing when no menu ends the screen.
    static std::optional<kit::TerminalSelectionMenu> parse(const std::vector<std::string>& lines);
    /// A footer that names a way out (escape) and a way to pick (enter, navigate, space).
    static bool isMenuFooter(std::string_view line);

    static Row row(std::string_view line);
    static std::optional<OptionLine> option(const Row& row, bool allowEmpty);
};

} // namespace zentrova::app
