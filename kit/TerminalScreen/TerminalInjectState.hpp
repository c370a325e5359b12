#pragma once
// What the computer reads on an agent's terminal screen, as the inject status document and the screen
// snapshot carry it. A wire value outside the table does not decode.

#include "platform/WireEnum.hpp"

#include <optional>
#include <string_view>

namespace zentrova::kit {

enum class TerminalInjectState {
    idle,
    busy,
    waitingApproval,
    unsupportedDialog,
    draft,
    notAttached,
    shell,
    unsupported,
    unknown,
};

inline constexpr auto terminalInjectStateNames = platform::makeWireTable<TerminalInjectState>(
    std::pair{TerminalInjectState::idle, "idle"}, std::pair{TerminalInjectState::busy, "busy"},
    std::pair{TerminalInjectState::waitingApproval, "waiting-approval"},
    std::pair{TerminalInjectState::unsupportedDialog, "unsupported-dialog"},
    std::pair{TerminalInjectState::draft, "draft"},
    std::pair{TerminalInjectState::notAttached, "not-attached"},
    std::pair{TerminalInjectState::shell, "shell"},
    std::pair{TerminalInjectState::unsupported, "unsupported"},
    std::pair{TerminalInjectState::unknown, "unknown"});

} // namespace zentrova::kit
