#pragma once
// The bookkeeping of a conversation's locally cached history: the loaded sequence range, how many
// messages and bytes, and when it was opened, fetched and may be evicted.

#include "db/Core/KXDBRecord.hpp"
#include "db/Models/ConversationDetailCacheState.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace zentrova::db {

struct ConversationDetailCache {
    std::string conversationID;
    ConversationDetailCacheState state{};
    std::optional<std::int64_t> loadedFromSeq{};
    std::optional<std::int64_t> loadedToSeq{};
    std::int64_t messageCount = 0;
    std::int64_t bytes = 0;
    std::optional<std::int64_t> lastOpenedMs{};
    std::optional<std::int64_t> fetchedMs{};
    std::optional<std::int64_t> evictAfterMs{};

    /// The "conversation_detail_cache" table: its columns in order, its key and soft-delete column.
    static const KXDBTableSchema& table();
    /// Throws the row getters' KXDBError at the first bad column.
    static ConversationDetailCache fromRow(const SQLiteRow& row);
    KXDBStoredValues storedValues() const;

    friend bool operator==(const ConversationDetailCache&, const ConversationDetailCache&) = default;
};

} // namespace zentrova::db
