/*
 * Carries the record of a delivered notification between its struct and its SQLite row: fromRow()
 * reads the columns that table() declares and storedValues() writes them back under the same
 * names.
 */
#include "db/Models/NotificationSeen.hpp"

namespace zentrova::db {

const KXDBTableSchema& NotificationSeen::table() {
    using Kind = KXDBColumnSchema::Kind;
    // The key is notification_key alone, so a notification has at most one row, and its delivery
    // and expiry times must both be present.
    static const KXDBTableSchema schema{"notification_seen",
                                        {
                                            {"notification_key", Kind::text, false, false},
                                            {"delivered_ms", Kind::integer, false, false},
                                            {"expires_ms", Kind::integer, false, false},
                                        },
                                        {"notification_key"},
                                        std::nullopt};
    return schema;
}

NotificationSeen NotificationSeen::fromRow(const SQLiteRow& row) {
    NotificationSeen out;
    out.notificationKey = row.text("notification_key");
    out.deliveredMs = row.int64("delivered_ms");
    out.expiresMs = row.int64("expires_ms");
    return out;
}

KXDBStoredValues NotificationSeen::storedValues() const {
    return {
        {"notification_key", SQLiteValue(notificationKey)},
        {"delivered_ms", SQLiteValue(deliveredMs)},
        {"expires_ms", SQLiteValue(expiresMs)},
    };
}

} // namespace zentrova::db
