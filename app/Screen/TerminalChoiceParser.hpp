#pragma once
// Reads a question an agent asks with a numbered list of answers (single choice, or multiple choice
// with check boxes; one question or one step of several) into the choice the phone shows, with what
// is needed to submit the answer on screen. A pure function of the screen lines.

#include "app/Screen/ChoiceSubmit.hpp"
#include "kit/Inject/TerminalInjectChoice.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zentrova::app {

class TerminalChoiceParser {
public:
    TerminalChoiceParser() = delete;

    struct Row {
        int indent = 0;
        std::string text;
        bool isRule = false;
    };
    struct OptionLine {
        std::string digit;
        std::string label;
        bool cursor = false;
        std::optional<bool> checked;
    };
    struct SpecialRow {
        enum class Kind { submit, chat };
        Kind kind = Kind::submit;
        bool cursor = false;
    };
    struct Parsed {
        kit::TerminalInjectChoice choice;
        std::optional<std::string> submitDigit;
        std::optional<ChoiceSubmit> submit;

        friend bool operator==(const Parsed&, const Parsed&) = default;
    };

    /// The screen lines top to bottom, untrimmed; nothing when no choice prompt ends the screen.
    static std::optional<Parsed> parse(const std::vector<std::string>& lines);
    /// Holds "Esc to cancel" and also "Enter to select" or "to navigate".
    static bool isChoiceFooter(std::string_view line);

    static Row row(std::string_view line);
    static std::optional<OptionLine> parseOption(std::string_view text);
    static bool isTwoDigitRow(std::string_view text);
    static std::optional<SpecialRow> unnumberedSpecialRow(std::string_view text);
    static std::optional<std::string> chipHeader(std::string_view tabBar);
    static std::optional<std::string> step(std::string_view tabBar);
};

} // namespace zentrova::app
