/*
 * Defines the alias kinds and the word each is stored under; the kind is half of the alias table's
 * key.
 */
#pragma once
// What sort of name a conversation alias is (conversation_alias.kind).

#include "db/Core/KXDBStringEnum.hpp"

namespace zentrova::db {

// session has the value zero, so a default-built ConversationAlias starts with it.
enum class ConversationAliasKind { session, tag, native, lineage, legacyMachine };

template <>
struct KXDBStringEnumTraits<ConversationAliasKind> {
    static constexpr std::string_view typeName = "ConversationAliasKind";
    static constexpr auto table = platform::makeWireTable<ConversationAliasKind>(
        std::pair{ConversationAliasKind::session, "session"}, std::pair{ConversationAliasKind::tag, "tag"},
        std::pair{ConversationAliasKind::native, "native"},
        std::pair{ConversationAliasKind::lineage, "lineage"},
        std::pair{ConversationAliasKind::legacyMachine, "legacy_machine"});
};

} // namespace zentrova::db
