#pragma once
// The kind column of the first schema's conversation_link table, which a later migration drops.

#include "db/Core/KXDBStringEnum.hpp"

namespace zentrova::db {

enum class ConversationLinkKind { continuation, takeover, sideChat };

template <>
struct KXDBStringEnumTraits<ConversationLinkKind> {
    static constexpr std::string_view typeName = "ConversationLinkKind";
    static constexpr auto table = platform::makeWireTable<ConversationLinkKind>(
        std::pair{ConversationLinkKind::continuation, "continuation"},
        std::pair{ConversationLinkKind::takeover, "takeover"},
        std::pair{ConversationLinkKind::sideChat, "side_chat"});
};

} // namespace zentrova::db
