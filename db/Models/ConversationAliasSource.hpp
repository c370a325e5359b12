/*
 * Defines the origins of an alias and ties each to its stored word.
 */
#pragma once
// Who recorded a conversation alias (conversation_alias.source).

#include "db/Core/KXDBStringEnum.hpp"

namespace zentrova::db {

// wrapper comes first and is therefore what an alias holds before its source is set.
enum class ConversationAliasSource { wrapper, daemonMirror, macMirror, phone, server, backfill };

template <>
struct KXDBStringEnumTraits<ConversationAliasSource> {
    static constexpr std::string_view typeName = "ConversationAliasSource";
    // Rows already written hold these words, so changing "daemon_mirror" would leave older rows
    // with a word no case matches.
    static constexpr auto table = platform::makeWireTable<ConversationAliasSource>(
        std::pair{ConversationAliasSource::wrapper, "wrapper"},
        std::pair{ConversationAliasSource::daemonMirror, "daemon_mirror"},
        std::pair{ConversationAliasSource::macMirror, "mac_mirror"},
        std::pair{ConversationAliasSource::phone, "phone"},
        std::pair{ConversationAliasSource::server, "server"},
        std::pair{ConversationAliasSource::backfill, "backfill"});
};

} // namespace zentrova::db
