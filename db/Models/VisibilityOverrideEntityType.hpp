#pragma once
// What a visibility override applies to (visibility_override.entity_type); "usage_agent" acts on
// the usage pages only.

#include "db/Core/KXDBStringEnum.hpp"

namespace zentrova::db {

enum class VisibilityOverrideEntityType { agent, machine, module, usageAgent };

template <>
struct KXDBStringEnumTraits<VisibilityOverrideEntityType> {
    static constexpr std::string_view typeName = "VisibilityOverrideEntityType";
    static constexpr auto table = platform::makeWireTable<VisibilityOverrideEntityType>(
        std::pair{VisibilityOverrideEntityType::agent, "agent"},
        std::pair{VisibilityOverrideEntityType::machine, "machine"},
        std::pair{VisibilityOverrideEntityType::module, "module"},
        std::pair{VisibilityOverrideEntityType::usageAgent, "usage_agent"});
};

} // namespace zentrova::db
