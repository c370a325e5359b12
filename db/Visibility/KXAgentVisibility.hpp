#pragma once
// One known agent: whether the surfaces show it and whether a new task can be started with it, with
// the facts both follow from.

#include "db/Models/VisibilityOverrideMode.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace zentrova::db {

struct KXAgentVisibility {
    std::string agentID;
    /// The catalog's display name, else the agent id.
    std::string displayName;
    bool inCatalog = false;
    bool defEnabled = false;
    /// The catalog's order; 1000 for an agent the catalog does not know.
    std::int64_t sortOrder = 0;
    bool installedAny = false;
    bool customConfigured = false;
    bool usedBefore = false;
    bool hasConversation = false;
    std::optional<VisibilityOverrideMode> overrideMode{};
    bool visible = false;
    bool startable = false;

    friend bool operator==(const KXAgentVisibility&, const KXAgentVisibility&) = default;
};

} // namespace zentrova::db
