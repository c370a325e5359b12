#pragma once
// What one look at a session's terminal gives: the reconciled state, where the agent runs, the screen
// and its hash, and what the state carries (approval options and prompt, the draft, a choice or menu,
// a grey suggestion). Every injector operation starts from one.

#include "app/Screen/ChoiceSubmit.hpp"
#include "kit/Inject/TerminalInjectChoice.hpp"
#include "kit/Inject/TerminalInjectOption.hpp"
#include "kit/Inject/TerminalSelectionMenu.hpp"
#include "kit/Inject/TerminalSlashCommand.hpp"
#include "kit/TerminalScreen/TerminalInjectState.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zentrova::app {

struct TerminalObservation {
    kit::TerminalInjectState state = kit::TerminalInjectState::unknown;
    std::vector<kit::TerminalInjectOption> options;
    /// Only while waiting for an approval.
    std::optional<std::string> approvalPrompt;
    std::optional<std::int32_t> pid;
    /// The short terminal name ("pts/3").
    std::optional<std::string> tty;
    std::optional<std::string> screenHash;
    /// The screen text as the host returned it.
    std::optional<std::string> screen;
    /// Only in the draft state.
    std::optional<std::string> draft;
    /// The next four only in the unsupported-dialog state.
    std::optional<kit::TerminalInjectChoice> choice;
    std::optional<std::string> submitDigit;
    std::optional<ChoiceSubmit> choiceSubmit;
    std::optional<kit::TerminalSelectionMenu> menu;
    std::optional<std::vector<kit::TerminalSlashCommand>> slashCommands;
    /// Only in the idle state.
    std::optional<std::string> suggestion;
    /// Absent when there are none.
    std::optional<int> backgroundTasks;
    /// The session registry last reported this terminal's session busy.
    bool agentBusy = false;
    /// The application that hosts the agent when no host adapter can drive it.
    std::optional<std::string> hostApp;

    friend bool operator==(const TerminalObservation&, const TerminalObservation&) = default;
};

} // namespace zentrova::app
