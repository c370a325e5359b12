/*
 * Defines the possible starters of a conversation and the word each is stored under.
 */
#pragma once
// The surface or actor that started a conversation (conversation.started_by).

#include "db/Core/KXDBStringEnum.hpp"

namespace zentrova::db {

// Conversation keeps this as an optional that starts empty, so an unknown starter stays apart from
// terminal, the case with the value zero.
enum class ConversationStartedBy { terminal, phone, mac, daemon, schedule, team };

template <>
struct KXDBStringEnumTraits<ConversationStartedBy> {
    static constexpr std::string_view typeName = "ConversationStartedBy";
    static constexpr auto table = platform::makeWireTable<ConversationStartedBy>(
        std::pair{ConversationStartedBy::terminal, "terminal"},
        std::pair{ConversationStartedBy::phone, "phone"}, std::pair{ConversationStartedBy::mac, "mac"},
        std::pair{ConversationStartedBy::daemon, "daemon"},
        std::pair{ConversationStartedBy::schedule, "schedule"},
        std::pair{ConversationStartedBy::team, "team"});
};

} // namespace zentrova::db
