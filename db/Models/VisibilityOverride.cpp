/*
 * Maps visibility_override rows to VisibilityOverride values and back. table() describes the
 * columns, fromRow() reads them, and storedValues() lists them for writing. Both the entity's type
 * and the mode are enums in memory and text in the table.
 */
#include "db/Models/VisibilityOverride.hpp"

namespace zentrova::db {

const KXDBTableSchema& VisibilityOverride::table() {
    using Kind = KXDBColumnSchema::Kind;
    // An id is unique only within its type, so the same id under two types gives two overrides.
    // Naming deleted_ms last marks it as the column that tells removed rows apart.
    static const KXDBTableSchema schema{"visibility_override",
                                        {
                                            {"entity_type", Kind::text, false, false},
                                            {"entity_id", Kind::text, false, false},
                                            {"mode", Kind::text, false, false},
                                            {"created_ms", Kind::integer, false, false},
                                            {"updated_ms", Kind::integer, false, false},
                                            {"v", Kind::integer, false, true},
                                            {"rev", Kind::integer, false, true},
                                            {"deleted_ms", Kind::integer, true, false},
                                            {"origin_device_id", Kind::text, true, false},
                                        },
                                        {"entity_type", "entity_id"},
                                        std::string("deleted_ms")};
    return schema;
}

VisibilityOverride VisibilityOverride::fromRow(const SQLiteRow& row) {
    VisibilityOverride out;
    // Part of the key and required, so it is read with the getter that returns a plain enum, not
    // an optional.
    out.entityType = row.enumeration<VisibilityOverrideEntityType>("entity_type", "visibility_override");
    out.entityID = row.text("entity_id");
    out.mode = row.enumeration<VisibilityOverrideMode>("mode", "visibility_override");
    out.createdMs = row.int64("created_ms");
    out.updatedMs = row.int64("updated_ms");
    out.v = row.int64("v");
    out.rev = row.int64("rev");
    // A removed override is still read as a full value with its mode, so check this field before
    // applying it.
    out.deletedMs = row.optionalInt64("deleted_ms");
    out.originDeviceID = row.optionalText("origin_device_id");
    return out;
}

KXDBStoredValues VisibilityOverride::storedValues() const {
    // Neither enum is optional, so both are converted without a test. The values of v and rev are
    // passed on unchanged; raising them is up to the caller.
    return {
        {"entity_type", SQLiteValue(std::string(rawValue(entityType)))},
        {"entity_id", SQLiteValue(entityID)},
        {"mode", SQLiteValue(std::string(rawValue(mode)))},
        {"created_ms", SQLiteValue(createdMs)},
        {"updated_ms", SQLiteValue(updatedMs)},
        {"v", SQLiteValue(v)},
        {"rev", SQLiteValue(rev)},
        {"deleted_ms", SQLiteValue(deletedMs)},
        {"origin_device_id", SQLiteValue(originDeviceID)},
    };
}

} // namespace zentrova::db
