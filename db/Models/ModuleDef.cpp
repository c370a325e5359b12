/*
 * Carries a ModuleDef to and from a row of module_def. The schema, fromRow and storedValues list
 * the same eight columns and have to be changed together. The surfaces text is passed through
 * without being split or checked.
 */
#include "db/Models/ModuleDef.hpp"

namespace zentrova::db {

const KXDBTableSchema& ModuleDef::table() {
    using Kind = KXDBColumnSchema::Kind;
    // This table names deprecated_ms as its soft-delete column, so a deprecated module is one
    // whose row stays with that time set, and a null there means it is current.
    static const KXDBTableSchema schema{"module_def",
                                        {
                                            {"module_id", Kind::text, false, false},
                                            {"surfaces", Kind::text, false, false},
                                            {"kind", Kind::text, false, false},
                                            {"always_visible", Kind::integer, false, true},
                                            {"sort_order", Kind::integer, false, true},
                                            {"deprecated_ms", Kind::integer, true, false},
                                            {"updated_ms", Kind::integer, false, false},
                                            {"v", Kind::integer, false, true},
                                        },
                                        {"module_id"},
                                        std::string("deprecated_ms")};
    return schema;
}

ModuleDef ModuleDef::fromRow(const SQLiteRow& row) {
    ModuleDef out;
    out.moduleID = row.text("module_id");
    out.surfaces = row.text("surfaces");
    // The kind is a closed enum here, whereas the kind of a Message is free text.
    out.kind = row.enumeration<ModuleDefKind>("kind", "module_def");
    out.alwaysVisible = row.boolean("always_visible");
    out.sortOrder = row.int64("sort_order");
    out.deprecatedMs = row.optionalInt64("deprecated_ms");
    out.updatedMs = row.int64("updated_ms");
    out.v = row.int64("v");
    return out;
}

KXDBStoredValues ModuleDef::storedValues() const {
    // A module that is not deprecated still lists deprecated_ms, with its empty optional, so the
    // pairs cover the whole row.
    return {
        {"module_id", SQLiteValue(moduleID)},
        {"surfaces", SQLiteValue(surfaces)},
        {"kind", SQLiteValue(std::string(rawValue(kind)))},
        {"always_visible", SQLiteValue(alwaysVisible)},
        {"sort_order", SQLiteValue(sortOrder)},
        {"deprecated_ms", SQLiteValue(deprecatedMs)},
        {"updated_ms", SQLiteValue(updatedMs)},
        {"v", SQLiteValue(v)},
    };
}

} // namespace zentrova::db
