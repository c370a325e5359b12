#pragma once
// What the agents pages read and call of the central model: the two snapshots, the install center
// (whose reading registers observation of its statuses), hiding an agent, opening a terminal and the
// panel's way back. The application's is made over `ZentrovaModel`; tests give one of their own.

#include "app/Agents/DependencySnapshot.hpp"

#include <memory>
#include <string>

namespace zentrova::store {
struct VisibilitySnapshot;
}

namespace zentrova::app {

class AgentInstallCentering;
class ZentrovaModel;

class AgentPagesModel {
public:
    virtual ~AgentPagesModel() = default;
    /// This computer's visibility snapshot, built afresh at every read.
    virtual store::VisibilitySnapshot visibility() = 0;
    virtual DependencySnapshot dependencies() = 0;
    virtual std::shared_ptr<AgentInstallCentering> installCenter() = 0;
    /// Writes the hide override of the agent; nothing without an open account store.
    virtual void hideAgent(const std::string& agentID) = 0;
    /// Runs the command line in a terminal and reports the outcome in the panel's messages.
    virtual void openTerminalLogin(const std::string& command) = 0;
    /// Moves the panel to the parent of the page it shows.
    virtual void showParentPage() = 0;
};

/// The pages' view of the central model.
std::shared_ptr<AgentPagesModel> makeLiveAgentPagesModel(std::shared_ptr<ZentrovaModel> model);

} // namespace zentrova::app
