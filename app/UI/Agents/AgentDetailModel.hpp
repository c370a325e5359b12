#pragma once
// What the agent detail page shows for one agent id: its name and state, whether it is the user's,
// the one primary action (one-click install, a terminal with the install command, or login), the
// login and install command lines, whether the install command was checked against the tool's own
// page, and its guide. A pure value built afresh on every render.

#include "app/Agents/DependencySnapshot.hpp"
#include "app/UI/Agents/AgentsPageListModel.hpp"

#include <optional>
#include <string>

namespace zentrova::store {
struct VisibilitySnapshot;
}

namespace zentrova::app {

struct AgentDetailModel {
    enum class Primary { install, openTerminal, login };

    std::string agentID;
    std::string displayName;
    AgentsPageRowState state = AgentsPageRowState::notInstalled;
    bool mine = false;
    std::optional<Primary> primary;
    std::optional<std::string> loginCommand;
    std::optional<std::string> installCommand;
    bool installCommandVerified = false;
    /// An absolute URL.
    std::optional<std::string> guideURL;

    static AgentDetailModel make(const std::string& agentID, const store::VisibilitySnapshot& snapshot,
                                 const DependencySnapshot& dependencies);

    friend bool operator==(const AgentDetailModel&, const AgentDetailModel&) = default;
};

} // namespace zentrova::app
