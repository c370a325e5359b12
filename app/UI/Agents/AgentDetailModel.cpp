/*
 * Builds the agent page's value by joining, under one id, the parsed CLI with its dependency
 * state, the verified setup and the catalog entry. Each may be absent, so an unknown id still
 * yields a model. The install command and its verified flag are settled before the state switch,
 * which reads them to choose the primary action.
 */
#include "app/UI/Agents/AgentDetailModel.hpp"

#include "kit/Agents/AgentCatalog.hpp"
#include "kit/Agents/VerifiedAgentCommands.hpp"
#include "platform/Url.hpp"
#include "store/Visibility/VisibilitySnapshot.hpp"

namespace zentrova::app {

AgentDetailModel AgentDetailModel::make(const std::string& agentID, const store::VisibilitySnapshot& snapshot,
                                        const DependencySnapshot& dependencies) {
    const auto tool = AgentCLIs::parse(agentID);
    const auto setup = kit::VerifiedAgentCommands::setup(agentID);
    const auto entry = kit::AgentCatalog::entry(agentID);

    AgentDetailModel detail;
    detail.agentID = agentID;
    detail.displayName = kit::AgentCatalog::displayName(agentID);
    // An id without a CLI has no dependency to look up, so it counts as notInstalled and can get
    // no primary but openTerminal.
    detail.state = tool ? AgentsPageRowStates::from(dependencies[*tool]) : AgentsPageRowState::notInstalled;
    if (tool)
        detail.loginCommand = AgentCLIs::loginCommand(*tool);

    const auto pathInstall = setup ? setup->pathInstall() : std::nullopt;
    // A path install from the setup wins over the catalog's first install and counts as verified
    // whatever the catalog says.
    if (pathInstall) {
        detail.installCommand = pathInstall->command;
        detail.installCommandVerified = true;
    } else {
        if (entry && !entry->installs.empty())
            detail.installCommand = entry->installs.front().command;
        detail.installCommandVerified =
            entry ? entry->installVerified : kit::AgentCatalog::custom(agentID).installVerified;
    }

    switch (detail.state) {
    case AgentsPageRowState::needsLogin:
        if (detail.loginCommand)
            detail.primary = Primary::login;
        break;
    case AgentsPageRowState::needsAttention:
    case AgentsPageRowState::notInstalled:
        // A terminal runs the command at once, so only a command checked against the tool's own page
        // is offered that way; any other stays in the command card for the user to read and run.
        if (tool && setup)
            detail.primary = Primary::install;
        else if (detail.installCommand && detail.installCommandVerified)
            detail.primary = Primary::openTerminal;
        break;
    case AgentsPageRowState::ready:
    case AgentsPageRowState::checking:
        break;
    }

    if (tool) {
        detail.guideURL = AgentCLIs::guideURL(*tool);
    } else if (entry && platform::Url::parse(entry->docsUrl)) {
        detail.guideURL = entry->docsUrl;
    }

    // The first match decides; an agent absent from the snapshot keeps `mine` false.
    for (const auto& agent : snapshot.allAgents) {
        if (agent.agentID != agentID)
            continue;
        detail.mine = agent.visible();
        break;
    }
    return detail;
}

} // namespace zentrova::app
