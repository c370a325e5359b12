#pragma once
// One row of the agents list: one of the user's agents with its state, or an agent to add.

#include "store/Visibility/AgentRowState.hpp"

#include <optional>
#include <string>

namespace zentrova::store {

struct AgentListItem {
    std::string agentID;
    std::string displayName;
    /// None for an agent to add.
    std::optional<AgentRowState> state{};

    const std::string& id() const { return agentID; }
    friend bool operator==(const AgentListItem&, const AgentListItem&) = default;
};

} // namespace zentrova::store
