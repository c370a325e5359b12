/*
 * Pairs each source of a message with its stored text. The origin says where a message came from,
 * separately from its role, though agent and system appear in both enums. A message without an
 * origin holds an empty optional.
 */
#pragma once
// The surface or actor that produced a message (message.origin).

#include "db/Core/KXDBStringEnum.hpp"

namespace zentrova::db {

enum class MessageOrigin { agent, phone, watch, mac, terminal, schedule, team, system };

template <>
struct KXDBStringEnumTraits<MessageOrigin> {
    static constexpr std::string_view typeName = "MessageOrigin";
    static constexpr auto table = platform::makeWireTable<MessageOrigin>(
        std::pair{MessageOrigin::agent, "agent"}, std::pair{MessageOrigin::phone, "phone"},
        std::pair{MessageOrigin::watch, "watch"}, std::pair{MessageOrigin::mac, "mac"},
        std::pair{MessageOrigin::terminal, "terminal"}, std::pair{MessageOrigin::schedule, "schedule"},
        std::pair{MessageOrigin::team, "team"}, std::pair{MessageOrigin::system, "system"});
};

} // namespace zentrova::db
