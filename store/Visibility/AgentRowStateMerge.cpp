/*
 * Folds an agent's facts into one state. Flags are gathered only from computers that are both
 * online and have the agent, then tested in a fixed order, so the order of the facts never
 * matters.
 */
#include "store/Visibility/AgentRowStateMerge.hpp"

#include <algorithm>

namespace zentrova::store {

std::optional<AgentRowState> AgentRowStateMerge::merge(const std::vector<AgentComputerFact>& facts,
                                                       bool isMine) {
    using kit::AgentReadinessStatus;
    const bool installed = std::any_of(facts.begin(), facts.end(), [](const auto& f) { return f.installed; });
    // An empty fact list lands here too: `notInstalled` for one of the user's agents, no state for
    // another.
    if (!installed)
        return isMine ? std::optional(AgentRowState::notInstalled) : std::nullopt;
    bool online = false;
    bool ready = false;
    bool login = false;
    for (const auto& f : facts) {
        if (!f.installed || !f.isOnline)
            continue;
        online = true;
        ready = ready || f.status == AgentReadinessStatus::ready;
        login = login || f.status == AgentReadinessStatus::needsLogin;
    }
    if (!online)
        return AgentRowState::offline;
    if (ready)
        return AgentRowState::ready;
    return login ? AgentRowState::needsLogin : AgentRowState::needsAttention;
}

} // namespace zentrova::store
