#pragma once
// What is known of one agent id, for deciding whether the surfaces show it and whether it can start.

#include "store/Visibility/VisibilityReadiness.hpp"

#include <cstdint>
#include <optional>
#include <set>
#include <string>

namespace zentrova::store {

struct VisibilityAgentFact {
    /// "custom:" + backend id for a user-defined agent.
    std::string agentID;
    std::optional<std::string> displayName{};
    bool inCatalog = false;
    bool defEnabled = false;
    std::int64_t sortOrder = 0;
    std::set<std::string> installedMachineIDs{};
    bool customConfigured = false;
    bool usedBefore = false;
    bool hasConversation = false;
    std::optional<VisibilityReadiness> readiness{};

    friend bool operator==(const VisibilityAgentFact&, const VisibilityAgentFact&) = default;
};

} // namespace zentrova::store
