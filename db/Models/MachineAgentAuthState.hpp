#pragma once
// The login state of an agent tool on a computer (machine_agent.auth_state).

#include "db/Core/KXDBStringEnum.hpp"

namespace zentrova::db {

enum class MachineAgentAuthState { loggedIn, notLoggedIn, unknown };

template <>
struct KXDBStringEnumTraits<MachineAgentAuthState> {
    static constexpr std::string_view typeName = "MachineAgentAuthState";
    static constexpr auto table = platform::makeWireTable<MachineAgentAuthState>(
        std::pair{MachineAgentAuthState::loggedIn, "logged_in"},
        std::pair{MachineAgentAuthState::notLoggedIn, "not_logged_in"},
        std::pair{MachineAgentAuthState::unknown, "unknown"});
};

} // namespace zentrova::db
