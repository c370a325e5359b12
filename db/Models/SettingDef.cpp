/*
 * Maps rows of the setting_def table to SettingDef objects and back. table() describes the
 * columns, fromRow() fills the fields with one typed getter per column, and storedValues() turns
 * the fields into name and value pairs again. The three lists use the same column names in the
 * same order, so a new column has to go into each of them and into the struct.
 */
#include "db/Models/SettingDef.hpp"

namespace zentrova::db {

const KXDBTableSchema& SettingDef::table() {
    using Kind = KXDBColumnSchema::Kind;
    // Built once, on the first call, and thread-safe under the C++ rules for local statics, so
    // callers may keep the reference. The key is the pair of surface and key: the same key under
    // "phone" and under "mac" names two rows. The first flag is true for exactly the columns that
    // fromRow() reads with an optional getter, so the two must change together.
    static const KXDBTableSchema schema{"setting_def",
                                        {
                                            {"surface", Kind::text, false, false},
                                            {"key", Kind::text, false, false},
                                            {"scope", Kind::text, false, false},
                                            {"value_type", Kind::text, false, false},
                                            {"default_json", Kind::text, true, false},
                                            {"enum_json", Kind::text, true, false},
                                            {"backed_by", Kind::text, false, true},
                                            {"backing_ref", Kind::text, true, false},
                                            {"legacy_key", Kind::text, true, false},
                                            {"group_key", Kind::text, false, false},
                                            {"ui_visible", Kind::integer, false, true},
                                            {"requires_module", Kind::text, true, false},
                                            {"deprecated_ms", Kind::integer, true, false},
                                            {"updated_ms", Kind::integer, false, false},
                                            {"v", Kind::integer, false, true},
                                        },
                                        {"surface", "key"},
                                        std::string("deprecated_ms")};
    return schema;
}

SettingDef SettingDef::fromRow(const SQLiteRow& row) {
    SettingDef out;
    out.surface = row.enumeration<SettingSurface>("surface", "setting_def");
    out.key = row.text("key");
    out.scope = row.enumeration<SettingScope>("scope", "setting_def");
    // The column holds the text from the enum's wire table, so "bool" becomes
    // SettingDefValueType::boolean.
    out.valueType = row.enumeration<SettingDefValueType>("value_type", "setting_def");
    out.defaultJSON = row.optionalText("default_json");
    out.enumJSON = row.optionalText("enum_json");
    out.backedBy = row.enumeration<SettingDefBackedBy>("backed_by", "setting_def");
    out.backingRef = row.optionalText("backing_ref");
    out.legacyKey = row.optionalText("legacy_key");
    out.groupKey = row.text("group_key");
    out.uiVisible = row.boolean("ui_visible");
    out.requiresModule = row.optionalText("requires_module");
    // Deprecated definitions load like any other row; a caller that wants only current ones has to
    // test this field.
    out.deprecatedMs = row.optionalInt64("deprecated_ms");
    out.updatedMs = row.int64("updated_ms");
    out.v = row.int64("v");
    return out;
}

// Enum fields are written as their text, so a valueType of enumeration goes out as "enum" and not
// as a number.
KXDBStoredValues SettingDef::storedValues() const {
    return {
        {"surface", SQLiteValue(std::string(rawValue(surface)))},
        {"key", SQLiteValue(key)},
        {"scope", SQLiteValue(std::string(rawValue(scope)))},
        {"value_type", SQLiteValue(std::string(rawValue(valueType)))},
        {"default_json", SQLiteValue(defaultJSON)},
        {"enum_json", SQLiteValue(enumJSON)},
        {"backed_by", SQLiteValue(std::string(rawValue(backedBy)))},
        {"backing_ref", SQLiteValue(backingRef)},
        {"legacy_key", SQLiteValue(legacyKey)},
        {"group_key", SQLiteValue(groupKey)},
        {"ui_visible", SQLiteValue(uiVisible)},
        {"requires_module", SQLiteValue(requiresModule)},
        {"deprecated_ms", SQLiteValue(deprecatedMs)},
        {"updated_ms", SQLiteValue(updatedMs)},
        {"v", SQLiteValue(v)},
    };
}

} // namespace zentrova::db
