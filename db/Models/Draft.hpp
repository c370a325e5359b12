#pragma once
// Unsent input of a conversation's composer, a terminal's input or the new-task form. A cleared draft
// keeps its row (and its slot) with deleted_ms set.

#include "db/Core/KXDBRecord.hpp"
#include "db/Models/DraftScope.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace zentrova::db {

struct Draft {
    std::string draftID;
    DraftScope scope{};
    std::optional<std::string> conversationID{};
    std::string text{};
    std::optional<std::string> fieldsJSON{};
    std::optional<std::string> attachmentsJSON{};
    std::int64_t updatedMs = 0;
    std::int64_t v = 0;
    std::int64_t createdMs = 0;
    std::int64_t rev = 0;
    std::optional<std::int64_t> deletedMs{};
    std::optional<std::string> originDeviceID{};

    /// The "draft" table: its columns in order, its key and soft-delete column.
    static const KXDBTableSchema& table();
    /// Throws the row getters' KXDBError at the first bad column.
    static Draft fromRow(const SQLiteRow& row);
    KXDBStoredValues storedValues() const;

    friend bool operator==(const Draft&, const Draft&) = default;
};

} // namespace zentrova::db
