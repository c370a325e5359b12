#pragma once
// The terminal session of a row that input can be typed into.

#include "app/Sessions/TerminalInjectTarget.hpp"

namespace zentrova::app {

struct SessionTerminalRef {
    TerminalInjectTarget target;
    friend bool operator==(const SessionTerminalRef& a, const SessionTerminalRef& b) {
        return a.target == b.target;
    }
};

} // namespace zentrova::app
