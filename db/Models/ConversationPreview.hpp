#pragma once
// The two preview texts of a conversation in the list: its first user text and the agent's latest.

#include "db/Core/KXDBRecord.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace zentrova::db {

struct ConversationPreview {
    std::string conversationID;
    std::optional<std::string> firstUserText{};
    std::optional<std::string> lastAgentText{};
    std::int64_t updatedMs = 0;

    /// The "conversation_preview" table: its columns in order, its key and soft-delete column.
    static const KXDBTableSchema& table();
    /// Throws the row getters' KXDBError at the first bad column.
    static ConversationPreview fromRow(const SQLiteRow& row);
    KXDBStoredValues storedValues() const;

    friend bool operator==(const ConversationPreview&, const ConversationPreview&) = default;
};

} // namespace zentrova::db
