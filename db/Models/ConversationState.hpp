#pragma once
// The user's list state of one conversation: pinned, archived (and why), hidden, purged, unread, read
// up to when. The table's studio_hidden and needs_user columns are not part of the model, so every
// write through it leaves them as they are (their defaults for a new row).

#include "db/Core/KXDBRecord.hpp"
#include "db/Models/ConversationStateArchiveReason.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace zentrova::db {

struct ConversationState {
    std::string conversationID;
    bool pinned = false;
    std::optional<std::int64_t> pinnedAtMs{};
    bool archived = false;
    std::optional<std::int64_t> archivedAtMs{};
    bool hidden = false;
    std::optional<std::int64_t> hiddenAtMs{};
    bool purged = false;
    std::optional<std::int64_t> purgedAtMs{};
    bool unread = false;
    std::optional<std::int64_t> readThroughMs{};
    std::int64_t updatedMs = 0;
    std::int64_t v = 0;
    std::optional<ConversationStateArchiveReason> archiveReason{};
    std::int64_t createdMs = 0;
    std::int64_t rev = 0;
    std::optional<std::int64_t> deletedMs{};
    std::optional<std::string> originDeviceID{};

    /// The "conversation_state" table: its columns in order, its key and soft-delete column.
    static const KXDBTableSchema& table();
    /// Throws the row getters' KXDBError at the first bad column.
    static ConversationState fromRow(const SQLiteRow& row);
    KXDBStoredValues storedValues() const;

    friend bool operator==(const ConversationState&, const ConversationState&) = default;
};

} // namespace zentrova::db
