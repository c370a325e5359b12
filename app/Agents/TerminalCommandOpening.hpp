#pragma once
// Opens a command line in a new terminal window the user can see.

#include <string>

namespace zentrova::app {

class TerminalCommandOpening {
public:
    TerminalCommandOpening() = default;
    TerminalCommandOpening(const TerminalCommandOpening&) = delete;
    TerminalCommandOpening& operator=(const TerminalCommandOpening&) = delete;
    virtual ~TerminalCommandOpening() = default;

    /// Throws an error whose what() is the user-facing reason.
    virtual void open(const std::string& command) = 0;
};

} // namespace zentrova::app
