#pragma once
// The user's explicit show or hide of an agent, a computer, a module or a usage agent; a withdrawn row
// (deleted_ms set) means automatic again.

#include "db/Core/KXDBRecord.hpp"
#include "db/Models/VisibilityOverrideEntityType.hpp"
#include "db/Models/VisibilityOverrideMode.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace zentrova::db {

struct VisibilityOverride {
    VisibilityOverrideEntityType entityType{};
    std::string entityID;
    VisibilityOverrideMode mode{};
    std::int64_t createdMs = 0;
    std::int64_t updatedMs = 0;
    std::int64_t v = 0;
    std::int64_t rev = 0;
    std::optional<std::int64_t> deletedMs{};
    std::optional<std::string> originDeviceID{};

    /// The "visibility_override" table: its columns in order, its key and soft-delete column.
    static const KXDBTableSchema& table();
    /// Throws the row getters' KXDBError at the first bad column.
    static VisibilityOverride fromRow(const SQLiteRow& row);
    KXDBStoredValues storedValues() const;

    friend bool operator==(const VisibilityOverride&, const VisibilityOverride&) = default;
};

} // namespace zentrova::db
