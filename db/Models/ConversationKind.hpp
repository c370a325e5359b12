/*
 * Defines the sorts of conversation and the word each is stored under.
 */
#pragma once
// What sort of conversation a row is (conversation.kind).

#include "db/Core/KXDBStringEnum.hpp"

namespace zentrova::db {

// normal has the value zero, so a default-built Conversation is a normal one; putting another case
// first would change that default.
enum class ConversationKind { normal, sideChat, scheduled, teamTask };

template <>
struct KXDBStringEnumTraits<ConversationKind> {
    static constexpr std::string_view typeName = "ConversationKind";
    static constexpr auto table = platform::makeWireTable<ConversationKind>(
        std::pair{ConversationKind::normal, "normal"}, std::pair{ConversationKind::sideChat, "side_chat"},
        std::pair{ConversationKind::scheduled, "scheduled"},
        std::pair{ConversationKind::teamTask, "team_task"});
};

} // namespace zentrova::db
