#pragma once
// The caret reader of the other platform's desktop terminal, which does not exist here: it is
// unavailable and never has a reading, so the caret of a tmux pane comes from the tmux probe instead.

#include "app/Screen/TerminalCursorProbing.hpp"

namespace zentrova::app {

class AXTerminalCursorProbe final : public TerminalCursorProbing {
public:
    std::optional<TerminalCursorReading> reading(std::string_view, const Bounds&) const override {
        return std::nullopt;
    }
};

} // namespace zentrova::app
