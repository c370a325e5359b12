#pragma once
// The install dry run: the switch ZENTROVA_INSTALL_DRYRUN=1, and the plan lines printed by
// "--print-install-plan <agent>" before the application starts.

#include "app/Agents/AgentCLI.hpp"

#include <optional>
#include <string>
#include <vector>

namespace zentrova::app {

struct AgentInstallDryRun {
    /// True exactly when the environment holds ZENTROVA_INSTALL_DRYRUN with the value "1"; read on every use.
    static bool enabled();
    static std::vector<std::string> planLines(AgentCLI agent, const std::string& home);
    /// The agent named after the first "--print-install-plan" in `arguments`, when the switch is on.
    static std::optional<AgentCLI> requestedAgent(const std::vector<std::string>& arguments);
};

} // namespace zentrova::app
