/*
 * Gives uniform access to agent states that are stored partly in named fields and partly in a map.
 * The indexing operator hides that split, and the list and the usability test are built on it.
 */
#include "app/Agents/DependencySnapshot.hpp"

namespace zentrova::app {

InstallationState DependencySnapshot::operator[](AgentCLI agent) const {
    switch (agent) {
    case AgentCLI::claude:
        return claude;
    case AgentCLI::codex:
        return codex;
    case AgentCLI::dsh:
        return dsh;
    case AgentCLI::opencode:
        return opencode;
    case AgentCLI::hermes:
        return hermes;
    case AgentCLI::openclaw:
        return openclaw;
    // An agent without an entry reads as missing, whereas an unfilled named field still reads as
    // checking.
    default: {
        auto it = others.find(agent);
        return it == others.end() ? InstallationState::missing() : it->second;
    }
    }
}

std::vector<DependencySnapshot::AgentInstallation> DependencySnapshot::agents() const {
    std::vector<AgentInstallation> out;
    for (auto agent : AgentCLIs::all())
        out.push_back({agent, (*this)[agent]});
    return out;
}

// Only agent rows are examined, so an available runtime, git or developer tools do not count.
bool DependencySnapshot::hasUsableAgent() const {
    for (const auto& row : agents())
        if (row.state.isAvailable())
            return true;
    return false;
}

} // namespace zentrova::app
