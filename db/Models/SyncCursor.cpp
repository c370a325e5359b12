/*
 * Maps sync_cursor rows to SyncCursor objects and back, with the same columns in table(),
 * fromRow() and storedValues(). The cursor's value passes through as plain text and is not
 * interpreted here.
 */
#include "db/Models/SyncCursor.hpp"

namespace zentrova::db {

const KXDBTableSchema& SyncCursor::table() {
    using Kind = KXDBColumnSchema::Kind;
    // Scope and key together identify a cursor, so two scopes can use the same key without
    // clashing. The final nullopt means the table has no soft-delete column.
    static const KXDBTableSchema schema{"sync_cursor",
                                        {
                                            {"scope", Kind::text, false, false},
                                            {"key", Kind::text, false, false},
                                            {"value", Kind::text, false, false},
                                            {"updated_ms", Kind::integer, false, false},
                                            {"v", Kind::integer, false, true},
                                        },
                                        {"scope", "key"},
                                        std::nullopt};
    return schema;
}

// No column is optional here, so each one is read with a required getter.
SyncCursor SyncCursor::fromRow(const SQLiteRow& row) {
    SyncCursor out;
    out.scope = row.text("scope");
    out.key = row.text("key");
    out.value = row.text("value");
    out.updatedMs = row.int64("updated_ms");
    out.v = row.int64("v");
    return out;
}

KXDBStoredValues SyncCursor::storedValues() const {
    return {
        {"scope", SQLiteValue(scope)},          {"key", SQLiteValue(key)}, {"value", SQLiteValue(value)},
        {"updated_ms", SQLiteValue(updatedMs)}, {"v", SQLiteValue(v)},
    };
}

} // namespace zentrova::db
