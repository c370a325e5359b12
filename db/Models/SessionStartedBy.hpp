#pragma once
// Whether the daemon or a terminal started a session (session.started_by).

#include "db/Core/KXDBStringEnum.hpp"

namespace zentrova::db {

enum class SessionStartedBy { daemon, terminal };

template <>
struct KXDBStringEnumTraits<SessionStartedBy> {
    static constexpr std::string_view typeName = "SessionStartedBy";
    static constexpr auto table = platform::makeWireTable<SessionStartedBy>(
        std::pair{SessionStartedBy::daemon, "daemon"}, std::pair{SessionStartedBy::terminal, "terminal"});
};

} // namespace zentrova::db
