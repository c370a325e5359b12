/*
 * Defines the outcomes of a turn and the word each is stored under.
 */
#pragma once
// How a conversation's latest turn ended, or that it still runs (conversation.last_turn_outcome).

#include "db/Core/KXDBStringEnum.hpp"

namespace zentrova::db {

// Conversation holds this as an optional that starts empty, so a conversation with no recorded
// outcome is distinct from completed, although that case has the value zero.
enum class ConversationLastTurnOutcome { completed, failed, interrupted, running };

template <>
struct KXDBStringEnumTraits<ConversationLastTurnOutcome> {
    static constexpr std::string_view typeName = "ConversationLastTurnOutcome";
    static constexpr auto table = platform::makeWireTable<ConversationLastTurnOutcome>(
        std::pair{ConversationLastTurnOutcome::completed, "completed"},
        std::pair{ConversationLastTurnOutcome::failed, "failed"},
        std::pair{ConversationLastTurnOutcome::interrupted, "interrupted"},
        std::pair{ConversationLastTurnOutcome::running, "running"});
};

} // namespace zentrova::db
