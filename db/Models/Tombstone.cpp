/*
 * Maps tombstone rows to Tombstone objects and back through one column list, repeated in table(),
 * fromRow() and storedValues(). Expiry is only carried as data: nothing here compares it with the
 * clock.
 */
#include "db/Models/Tombstone.hpp"

namespace zentrova::db {

const KXDBTableSchema& Tombstone::table() {
    using Kind = KXDBColumnSchema::Kind;
    // The key needs the entity as well as the id, since the same id under two entities gives two
    // separate tombstones.
    static const KXDBTableSchema schema{"tombstone",
                                        {
                                            {"entity", Kind::text, false, false},
                                            {"id", Kind::text, false, false},
                                            {"deleted_ms", Kind::integer, false, false},
                                            {"expires_ms", Kind::integer, false, false},
                                            {"v", Kind::integer, false, true},
                                        },
                                        {"entity", "id"},
                                        std::string("deleted_ms")};
    return schema;
}

Tombstone Tombstone::fromRow(const SQLiteRow& row) {
    Tombstone out;
    out.entity = row.text("entity");
    out.id = row.text("id");
    out.deletedMs = row.int64("deleted_ms");
    // An expired tombstone still loads normally, so the caller has to compare this time itself.
    out.expiresMs = row.int64("expires_ms");
    out.v = row.int64("v");
    return out;
}

KXDBStoredValues Tombstone::storedValues() const {
    return {
        {"entity", SQLiteValue(entity)},
        {"id", SQLiteValue(id)},
        {"deleted_ms", SQLiteValue(deletedMs)},
        {"expires_ms", SQLiteValue(expiresMs)},
        {"v", SQLiteValue(v)},
    };
}

} // namespace zentrova::db
