#pragma once
// The state of one agent from its facts on every computer: installed somewhere online and ready
// anywhere wins, then a login to do, then any other trouble; installed only on offline computers is
// offline.

#include "store/Visibility/AgentComputerFact.hpp"
#include "store/Visibility/AgentRowState.hpp"

#include <optional>
#include <vector>

namespace zentrova::store {

struct AgentRowStateMerge {
    /// Never absent for one of the user's agents (`isMine`).
    static std::optional<AgentRowState> merge(const std::vector<AgentComputerFact>& facts, bool isMine);
};

} // namespace zentrova::store
