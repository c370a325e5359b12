#pragma once
// Opens a new terminal window for a closed session: the terminal program that hosts it is asked
// whether it runs, started when it does not, and given the shell line that resumes the session.

#include <string>

namespace zentrova::app {

class TerminalLauncher {
public:
    virtual ~TerminalLauncher() = default;
    /// Whether the terminal program that opens windows runs (or can open one right away).
    virtual bool isRunning() const = 0;
    /// Asks the terminal program to start; returns without waiting for it.
    virtual void launch() = 0;
    /// Opens a window in `directory` that runs `commandLine`; answers the new terminal's device path.
    /// Throws TerminalScriptError (`notAuthorized` when the user has not allowed the control).
    virtual std::string open(const std::string& commandLine, const std::string& directory) = 0;
};

} // namespace zentrova::app
