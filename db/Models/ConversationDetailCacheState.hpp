#pragma once
// How much of a conversation's history the device holds (conversation_detail_cache.state).

#include "db/Core/KXDBStringEnum.hpp"
#include "kit/Sync/DetailCacheState.hpp"

namespace zentrova::db {

/// The sync engine's detail cache state, stored under the same words.
using ConversationDetailCacheState = kit::DetailCacheState;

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
