#pragma once
// How much of a conversation's history the device holds (conversation_detail_cache.state).

#include "db/Core/KXDBStringEnum.hpp"

namespace zentrova::db {

enum class ConversationDetailCacheState { none, loading, partial, full };

template <>
struct KXDBStringEnumTraits<ConversationDetailCacheState> {
    static constexpr std::string_view typeName = "ConversationDetailCacheState";
    static constexpr auto table = platform::makeWireTable<ConversationDetailCacheState>(
        std::pair{ConversationDetailCacheState::none, "none"},
        std::pair{ConversationDetailCacheState::loading, "loading"},
        std::pair{ConversationDetailCacheState::partial, "partial"},
        std::pair{ConversationDetailCacheState::full, "full"});
};

} // namespace zentrova::db
