#pragma once
// The trigger column of the first schema's turn table, which a later migration drops.

#include "db/Core/KXDBStringEnum.hpp"

namespace zentrova::db {

enum class TurnTrigger { user, schedule, agent, system };

template <>
struct KXDBStringEnumTraits<TurnTrigger> {
    static constexpr std::string_view typeName = "TurnTrigger";
    static constexpr auto table = platform::makeWireTable<TurnTrigger>(
        std::pair{TurnTrigger::user, "user"}, std::pair{TurnTrigger::schedule, "schedule"},
        std::pair{TurnTrigger::agent, "agent"}, std::pair{TurnTrigger::system, "system"});
};

} // namespace zentrova::db
