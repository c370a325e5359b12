#pragma once
// The life stage of a conversation; a deleted one stays as a tombstone (conversation.lifecycle).

#include "db/Core/KXDBStringEnum.hpp"

namespace zentrova::db {

enum class ConversationLifecycle { live, ended, archiveRequested, archived, tombstone };

template <>
struct KXDBStringEnumTraits<ConversationLifecycle> {
    static constexpr std::string_view typeName = "ConversationLifecycle";
    static constexpr auto table = platform::makeWireTable<ConversationLifecycle>(
        std::pair{ConversationLifecycle::live, "live"}, std::pair{ConversationLifecycle::ended, "ended"},
        std::pair{ConversationLifecycle::archiveRequested, "archive_requested"},
        std::pair{ConversationLifecycle::archived, "archived"},
        std::pair{ConversationLifecycle::tombstone, "tombstone"});
};

} // namespace zentrova::db
