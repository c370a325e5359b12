#pragma once
// Why a conversation is archived: by hand or after a quiet period (conversation_state.archive_reason).
// The stored "auto" is the case `automatic`, since auto is a keyword.

#include "db/Core/KXDBStringEnum.hpp"

namespace zentrova::db {

enum class ConversationStateArchiveReason { user, automatic };

template <>
struct KXDBStringEnumTraits<ConversationStateArchiveReason> {
    static constexpr std::string_view typeName = "ConversationStateArchiveReason";
    static constexpr auto table = platform::makeWireTable<ConversationStateArchiveReason>(
        std::pair{ConversationStateArchiveReason::user, "user"},
        std::pair{ConversationStateArchiveReason::automatic, "auto"});
};

} // namespace zentrova::db
