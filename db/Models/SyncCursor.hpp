#pragma once
// A named progress cursor of a background transfer, as text, grouped by scope.

#include "db/Core/KXDBRecord.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace zentrova::db {

struct SyncCursor {
    std::string scope;
    std::string key;
    std::string value;
    std::int64_t updatedMs = 0;
    std::int64_t v = 0;

    /// The "sync_cursor" table: its columns in order, its key and soft-delete column.
    static const KXDBTableSchema& table();
    /// Throws the row getters' KXDBError at the first bad column.
    static SyncCursor fromRow(const SQLiteRow& row);
    KXDBStoredValues storedValues() const;

    friend bool operator==(const SyncCursor&, const SyncCursor&) = default;
};

} // namespace zentrova::db
