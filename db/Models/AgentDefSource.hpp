#pragma once
// Who supplied an agent definition (agent_def.source): the built-in seed or an operations bundle.

#include "db/Core/KXDBStringEnum.hpp"

namespace zentrova::db {

enum class AgentDefSource { builtin, opsBundle };

template <>
struct KXDBStringEnumTraits<AgentDefSource> {
    static constexpr std::string_view typeName = "AgentDefSource";
    static constexpr auto table = platform::makeWireTable<AgentDefSource>(
        std::pair{AgentDefSource::builtin, "builtin"}, std::pair{AgentDefSource::opsBundle, "ops_bundle"});
};

} // namespace zentrova::db
