/*
 * Converts one setting between its SQLite row and its struct, with its surface and scope as enums
 * in memory and as texts in the row. The value stays unparsed JSON text in both directions, so its
 * shape is a matter for the code that uses the setting. The revision and timestamps are copied as
 * they are, which leaves advancing them to the caller.
 */
#include "db/Models/Setting.hpp"

namespace zentrova::db {

const KXDBTableSchema& Setting::table() {
    using Kind = KXDBColumnSchema::Kind;
    // The scope is not part of the key, so one surface cannot hold the same key twice under
    // different scopes. A soft-deleted row still occupies its key, so setting the value again
    // means reusing that row.
    static const KXDBTableSchema schema{"setting",
                                        {
                                            {"surface", Kind::text, false, false},
                                            {"key", Kind::text, false, false},
                                            {"scope", Kind::text, false, false},
                                            {"value_json", Kind::text, false, false},
                                            {"v", Kind::integer, false, true},
                                            {"updated_ms", Kind::integer, false, false},
                                            {"synced_ms", Kind::integer, true, false},
                                            {"created_ms", Kind::integer, false, false},
                                            {"rev", Kind::integer, false, true},
                                            {"deleted_ms", Kind::integer, true, false},
                                            {"origin_device_id", Kind::text, true, false},
                                        },
                                        {"surface", "key"},
                                        std::string("deleted_ms")};
    return schema;
}

Setting Setting::fromRow(const SQLiteRow& row) {
    Setting out;
    out.surface = row.enumeration<SettingSurface>("surface", "setting");
    out.key = row.text("key");
    out.scope = row.enumeration<SettingScope>("scope", "setting");
    out.valueJSON = row.text("value_json");
    out.v = row.int64("v");
    out.updatedMs = row.int64("updated_ms");
    // Empty when the row has no sync time, which a caller must not confuse with a time of 0.
    out.syncedMs = row.optionalInt64("synced_ms");
    out.createdMs = row.int64("created_ms");
    out.rev = row.int64("rev");
    // A deleted setting loads normally and still carries its value_json, so check this field
    // before using the value.
    out.deletedMs = row.optionalInt64("deleted_ms");
    out.originDeviceID = row.optionalText("origin_device_id");
    return out;
}

KXDBStoredValues Setting::storedValues() const {
    return {
        {"surface", SQLiteValue(std::string(rawValue(surface)))},
        {"key", SQLiteValue(key)},
        {"scope", SQLiteValue(std::string(rawValue(scope)))},
        {"value_json", SQLiteValue(valueJSON)},
        {"v", SQLiteValue(v)},
        {"updated_ms", SQLiteValue(updatedMs)},
        {"synced_ms", SQLiteValue(syncedMs)},
        {"created_ms", SQLiteValue(createdMs)},
        {"rev", SQLiteValue(rev)},
        {"deleted_ms", SQLiteValue(deletedMs)},
        {"origin_device_id", SQLiteValue(originDeviceID)},
    };
}

} // namespace zentrova::db
