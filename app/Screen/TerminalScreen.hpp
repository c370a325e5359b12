#pragma once
// What one agent screen shows, as every agent classifier reads it: the state, and what the injector
// needs to answer it (approval options, a draft, a choice, a menu).

#include "app/Screen/ChoiceSubmit.hpp"
#include "kit/Inject/TerminalInjectChoice.hpp"
#include "kit/Inject/TerminalInjectOption.hpp"
#include "kit/Inject/TerminalSelectionMenu.hpp"
#include "kit/TerminalScreen/TerminalInjectState.hpp"

#include <optional>
#include <string>
#include <vector>

namespace zentrova::app {

struct TerminalScreen {
    kit::TerminalInjectState state = kit::TerminalInjectState::unknown;
    /// The numbered options of an approval prompt, in screen order.
    std::vector<kit::TerminalInjectOption> options;
    /// The action an approval prompt asks about.
    std::optional<std::string> approvalPrompt;
    /// Typed and not sent; only in the draft state.
    std::optional<std::string> draft;
    /// The input box's text; absent when no box was recognised.
    std::optional<std::string> boxText;
    std::optional<kit::TerminalInjectChoice> choice;
    std::optional<std::string> submitDigit;
    std::optional<ChoiceSubmit> choiceSubmit;
    std::optional<kit::TerminalSelectionMenu> menu;
    /// A grey suggestion in the box.
    std::optional<std::string> suggestion;
    /// Background tasks announced under the box.
    int backgroundTasks = 0;

    /// The approval prompt text of a run of lines: trimmed, blank lines and the stock questions
    /// dropped, joined by line feeds; nothing when empty, over 600 characters or holding ESC.
    static std::optional<std::string> actionLines(const std::vector<std::string>& lines);

    friend bool operator==(const TerminalScreen&, const TerminalScreen&) = default;
};

} // namespace zentrova::app
