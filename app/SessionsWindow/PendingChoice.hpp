#pragma once
// An approval prompt read from the selected session's terminal: the question, the numbered options on
// screen and the fingerprint of that screen, so an answer to a screen that changed since is refused.

#include "app/SessionsWindow/SessionTerminalRef.hpp"
#include "kit/Inject/TerminalInjectOption.hpp"

#include <string>
#include <vector>

namespace zentrova::app {

struct PendingChoice {
    SessionTerminalRef terminal;
    std::string prompt;
    std::vector<kit::TerminalInjectOption> options;
    std::string screen;
    friend bool operator==(const PendingChoice&, const PendingChoice&) = default;
};

} // namespace zentrova::app
