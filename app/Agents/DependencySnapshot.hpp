#pragma once
// What the computer has of each agent tool, the runtime command, git and the developer tools.

#include "app/Agents/AgentCLI.hpp"
#include "app/Agents/AgentLocation.hpp"
#include "app/Agents/InstallationState.hpp"

#include <map>
#include <string>
#include <vector>

namespace zentrova::app {

struct DependencySnapshot {
    InstallationState pelto = InstallationState::checking();
    InstallationState codex = InstallationState::checking();
    InstallationState claude = InstallationState::checking();
    InstallationState dsh = InstallationState::checking();
    InstallationState opencode = InstallationState::checking();
    InstallationState hermes = InstallationState::checking();
    InstallationState openclaw = InstallationState::checking();
    /// The thirteen tools after the first six.
    std::map<AgentCLI, InstallationState> others;
    InstallationState git = InstallationState::checking();
    InstallationState commandLineTools = InstallationState::checking();
    /// Where each found tool is; tools not found have no entry.
    std::map<AgentCLI, AgentLocation> locations;

    struct AgentInstallation {
        AgentCLI agent = AgentCLI::claude;
        InstallationState state;
        std::string id() const { return AgentCLIs::rawValue(agent); }
        friend bool operator==(const AgentInstallation&, const AgentInstallation&) = default;
    };

    /// The field of the tool; for the others their entry, missing when there is none.
    InstallationState operator[](AgentCLI agent) const;
    /// One row per tool, in case order.
    std::vector<AgentInstallation> agents() const;
    /// At least one tool is available (too old, too new or not logged in does not count).
    bool hasUsableAgent() const;

    friend bool operator==(const DependencySnapshot&, const DependencySnapshot&) = default;
};

} // namespace zentrova::app
