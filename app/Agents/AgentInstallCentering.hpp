#pragma once
// What the install sheet's host drives of the install center: the phone's operations and the three
// that only the computer's own pages use (the log file, the PATH line, closing a finished job).

#include "app/Agents/AgentInstallControlling.hpp"

#include <filesystem>

namespace zentrova::app {

class AgentInstallCentering : public AgentInstallControlling {
public:
    virtual platform::Async<std::optional<std::filesystem::path>> logFileURL(AgentCLI agent) = 0;
    /// Appends the job's PATH hint to the login shell's profile; true when the line is there now.
    virtual bool addPathLine(AgentCLI agent) = 0;
    /// Forgets a finished job; a running one stays.
    virtual void dismiss(AgentCLI agent) = 0;
};

} // namespace zentrova::app
