#pragma once
// The built-in position of each known agent id in the agent order; 1000 for every other id (the
// database's agent rules use the same 1000 for an agent without a catalog definition).

#include <cstdint>
#include <map>
#include <string>

namespace zentrova::store {

struct VisibilityAgentCatalogSeed {
    static constexpr std::int64_t unlistedOrder = 1000;
    static const std::map<std::string, std::int64_t>& sortOrder();
    static std::int64_t order(const std::string& agentID);
};

} // namespace zentrova::store
