#pragma once
// Where the user has read a conversation up to: the last message read and the reading view's offset.

#include "db/Core/KXDBRecord.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace zentrova::db {

struct ReadPosition {
    std::string conversationID;
    std::optional<std::string> lastReadMessageID{};
    std::int64_t lastReadCreatedMs = 0;
    std::optional<std::int64_t> lastReadSeq{};
    std::optional<double> anchorOffset{};
    std::int64_t createdMs = 0;
    std::int64_t updatedMs = 0;
    std::int64_t v = 0;

    /// The "read_position" table: its columns in order, its key and soft-delete column.
    static const KXDBTableSchema& table();
    /// Throws the row getters' KXDBError at the first bad column.
    static ReadPosition fromRow(const SQLiteRow& row);
    KXDBStoredValues storedValues() const;

    friend bool operator==(const ReadPosition&, const ReadPosition&) = default;
};

} // namespace zentrova::db
