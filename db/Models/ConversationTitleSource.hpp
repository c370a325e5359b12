/*
 * Defines the possible sources of the title in force and the word each is stored under.
 */
#pragma once
// Which title candidate of a conversation is in force, or none (conversation.title_source).

#include "db/Core/KXDBStringEnum.hpp"

namespace zentrova::db {

// The first four cases match Conversation's titleUser, titleNative, titleSummary and titlePrompt;
// fallback has no member of its own there.
enum class ConversationTitleSource { user, native, summary, prompt, fallback };

template <>
struct KXDBStringEnumTraits<ConversationTitleSource> {
    static constexpr std::string_view typeName = "ConversationTitleSource";
    static constexpr auto table = platform::makeWireTable<ConversationTitleSource>(
        std::pair{ConversationTitleSource::user, "user"},
        std::pair{ConversationTitleSource::native, "native"},
        std::pair{ConversationTitleSource::summary, "summary"},
        std::pair{ConversationTitleSource::prompt, "prompt"},
        std::pair{ConversationTitleSource::fallback, "fallback"});
};

} // namespace zentrova::db
