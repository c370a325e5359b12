#pragma once
// One built-in agent definition, kept present in agent_def by the seeder.

#include <cstdint>
#include <optional>
#include <string_view>

namespace zentrova::db {

struct KXSeedAgentDef {
    std::string_view agentID;
    std::string_view displayName;
    std::optional<std::string_view> vendor;
    std::string_view kind;
    std::int64_t sortOrder;
};

} // namespace zentrova::db
