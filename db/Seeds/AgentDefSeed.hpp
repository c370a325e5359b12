#pragma once
// The agent tools the system knows by name. The list order is the order in which the seeder visits
// the rows; the order of agents in lists comes from their sort order.

#include "db/Seeds/KXSeedAgentDef.hpp"

#include <vector>

namespace zentrova::db {

struct AgentDefSeed {
    static const std::vector<KXSeedAgentDef>& rows();
};

} // namespace zentrova::db
