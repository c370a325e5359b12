#pragma once
// That an entity of the account was deleted for good, so that no import or sync brings it back while
// the tombstone lives.

#include "db/Core/KXDBRecord.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace zentrova::db {

struct Tombstone {
    std::string entity;
    std::string id;
    std::int64_t deletedMs = 0;
    std::int64_t expiresMs = 0;
    std::int64_t v = 0;

    /// The "tombstone" table: its columns in order, its key and soft-delete column.
    static const KXDBTableSchema& table();
    /// Throws the row getters' KXDBError at the first bad column.
    static Tombstone fromRow(const SQLiteRow& row);
    KXDBStoredValues storedValues() const;

    friend bool operator==(const Tombstone&, const Tombstone&) = default;
};

} // namespace zentrova::db
