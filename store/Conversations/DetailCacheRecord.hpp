#pragma once
// How much of one conversation's history the local message cache holds: its state, the cached
// sequence range, rows and stored bytes, and its open, fetch and eviction times.

#include "db/Models/ConversationDetailCacheState.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace zentrova::store {

using DetailCacheState = db::ConversationDetailCacheState;

struct DetailCacheRecord {
    std::string conversationID{};
    DetailCacheState state = DetailCacheState::none;
    std::optional<std::int64_t> loadedFromSeq{};
    std::optional<std::int64_t> loadedToSeq{};
    std::int64_t messageCount = 0;
    std::int64_t bytes = 0;
    std::optional<std::int64_t> lastOpenedMs{};
    std::optional<std::int64_t> fetchedMs{};
    std::optional<std::int64_t> evictAfterMs{};

    friend bool operator==(const DetailCacheRecord&, const DetailCacheRecord&) = default;
};

} // namespace zentrova::store
