#pragma once
// That this account has ever had an agent or a computer: first and latest sighting and why it was first
// seen. Rows are only raised, never deleted with what caused them.

#include "db/Core/KXDBRecord.hpp"
#include "db/Models/EntitySeenEntityType.hpp"
#include "db/Models/EntitySeenVia.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace zentrova::db {

struct EntitySeen {
    EntitySeenEntityType entityType{};
    std::string entityID;
    std::int64_t firstSeenMs = 0;
    std::int64_t lastSeenMs = 0;
    EntitySeenVia seenVia{};
    std::int64_t createdMs = 0;
    std::int64_t updatedMs = 0;
    std::int64_t v = 0;

    /// The "entity_seen" table: its columns in order, its key and soft-delete column.
    static const KXDBTableSchema& table();
    /// Throws the row getters' KXDBError at the first bad column.
    static EntitySeen fromRow(const SQLiteRow& row);
    KXDBStoredValues storedValues() const;

    friend bool operator==(const EntitySeen&, const EntitySeen&) = default;
};

} // namespace zentrova::db
