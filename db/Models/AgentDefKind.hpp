/*
 * Ties each agent kind to its text in agent_def, the one mapping both reading and writing a row go
 * through.
 */
#pragma once
// How an agent is integrated (agent_def.kind).

#include "db/Core/KXDBStringEnum.hpp"

namespace zentrova::db {

// A value-initialised kind is builtin, because it comes first.
enum class AgentDefKind { builtin, acp, catalog, customAcp };

template <>
struct KXDBStringEnumTraits<AgentDefKind> {
    static constexpr std::string_view typeName = "AgentDefKind";
    static constexpr auto table = platform::makeWireTable<AgentDefKind>(
        std::pair{AgentDefKind::builtin, "builtin"}, std::pair{AgentDefKind::acp, "acp"},
        std::pair{AgentDefKind::catalog, "catalog"}, std::pair{AgentDefKind::customAcp, "custom_acp"});
};

} // namespace zentrova::db
