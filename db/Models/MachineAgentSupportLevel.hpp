/*
 * Pairs each support level with its stored text; customAcp becomes custom_acp. The column may also
 * be empty, which MachineAgent keeps as an empty optional, apart from the explicit unknown listed
 * here.
 */
#pragma once
// The support level reported for an agent on a computer (machine_agent.support_level).

#include "db/Core/KXDBStringEnum.hpp"

namespace zentrova::db {

enum class MachineAgentSupportLevel { builtin, acp, customAcp, unknown };

template <>
struct KXDBStringEnumTraits<MachineAgentSupportLevel> {
    static constexpr std::string_view typeName = "MachineAgentSupportLevel";
    static constexpr auto table = platform::makeWireTable<MachineAgentSupportLevel>(
        std::pair{MachineAgentSupportLevel::builtin, "builtin"},
        std::pair{MachineAgentSupportLevel::acp, "acp"},
        std::pair{MachineAgentSupportLevel::customAcp, "custom_acp"},
        std::pair{MachineAgentSupportLevel::unknown, "unknown"});
};

} // namespace zentrova::db
