/*
 * Pairs each readiness state with its snake_case text in machine_agent.readiness; needsLogin, for
 * example, is stored as needs_login.
 */
#pragma once
// Whether an agent can be used on a computer now, or what is missing (machine_agent.readiness).

#include "db/Core/KXDBStringEnum.hpp"

namespace zentrova::db {

// The order matters in one place: readiness{} in MachineAgent gives the first enumerator, ready.
// Storage goes by text, so reordering leaves stored rows readable but changes that default.
enum class MachineAgentReadiness {
    ready,
    needsLogin,
    notInstalled,
    needsUpdate,
    needsSetup,
    checkFailed,
    unsupported,
    unknown
};

// A new state needs a pair here as well as an enumerator, because the text is found through this
// table.
template <>
struct KXDBStringEnumTraits<MachineAgentReadiness> {
    static constexpr std::string_view typeName = "MachineAgentReadiness";
    static constexpr auto table = platform::makeWireTable<MachineAgentReadiness>(
        std::pair{MachineAgentReadiness::ready, "ready"},
        std::pair{MachineAgentReadiness::needsLogin, "needs_login"},
        std::pair{MachineAgentReadiness::notInstalled, "not_installed"},
        std::pair{MachineAgentReadiness::needsUpdate, "needs_update"},
        std::pair{MachineAgentReadiness::needsSetup, "needs_setup"},
        std::pair{MachineAgentReadiness::checkFailed, "check_failed"},
        std::pair{MachineAgentReadiness::unsupported, "unsupported"},
        std::pair{MachineAgentReadiness::unknown, "unknown"});
};

} // namespace zentrova::db
