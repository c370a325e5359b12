/*
 * Pairs each speaker with the text stored in message.role. The column is required, and role{} in a
 * fresh Message gives user, the first enumerator, until it is set.
 */
#pragma once
// Who speaks in a message (message.role).

#include "db/Core/KXDBStringEnum.hpp"

namespace zentrova::db {

enum class MessageRole { user, agent, system, tool };

template <>
struct KXDBStringEnumTraits<MessageRole> {
    static constexpr std::string_view typeName = "MessageRole";
    static constexpr auto table = platform::makeWireTable<MessageRole>(
        std::pair{MessageRole::user, "user"}, std::pair{MessageRole::agent, "agent"},
        std::pair{MessageRole::system, "system"}, std::pair{MessageRole::tool, "tool"});
};

} // namespace zentrova::db
