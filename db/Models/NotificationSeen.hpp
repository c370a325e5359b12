#pragma once
// A notification key already delivered, until its expiry.

#include "db/Core/KXDBRecord.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace zentrova::db {

struct NotificationSeen {
    std::string notificationKey;
    std::int64_t deliveredMs = 0;
    std::int64_t expiresMs = 0;

    /// The "notification_seen" table: its columns in order, its key and soft-delete column.
    static const KXDBTableSchema& table();
    /// Throws the row getters' KXDBError at the first bad column.
    static NotificationSeen fromRow(const SQLiteRow& row);
    KXDBStoredValues storedValues() const;

    friend bool operator==(const NotificationSeen&, const NotificationSeen&) = default;
};

} // namespace zentrova::db
