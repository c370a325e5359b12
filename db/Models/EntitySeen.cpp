/*
 * Carries an EntitySeen to and from a row of the entity_seen table. The schema names the columns,
 * fromRow looks each one up by name to fill a struct, and storedValues turns the struct back into
 * name and value pairs in the schema's order. The three lists are kept by hand, so a new or
 * renamed column has to change in all of them.
 */
#include "db/Models/EntitySeen.hpp"

namespace zentrova::db {

const KXDBTableSchema& EntitySeen::table() {
    using Kind = KXDBColumnSchema::Kind;
    // Built once, on the first call, then shared by reference. The key is the pair of type and id,
    // so an agent and a machine may carry the same id. The closing nullopt means the table has no
    // soft-delete column.
    static const KXDBTableSchema schema{"entity_seen",
                                        {
                                            {"entity_type", Kind::text, false, false},
                                            {"entity_id", Kind::text, false, false},
                                            {"first_seen_ms", Kind::integer, false, false},
                                            {"last_seen_ms", Kind::integer, false, false},
                                            {"seen_via", Kind::text, false, false},
                                            {"created_ms", Kind::integer, false, false},
                                            {"updated_ms", Kind::integer, false, false},
                                            {"v", Kind::integer, false, true},
                                        },
                                        {"entity_type", "entity_id"},
                                        std::nullopt};
    return schema;
}

EntitySeen EntitySeen::fromRow(const SQLiteRow& row) {
    EntitySeen out;
    out.entityType = row.enumeration<EntitySeenEntityType>("entity_type", "entity_seen");
    out.entityID = row.text("entity_id");
    out.firstSeenMs = row.int64("first_seen_ms");
    out.lastSeenMs = row.int64("last_seen_ms");
    out.seenVia = row.enumeration<EntitySeenVia>("seen_via", "entity_seen");
    out.createdMs = row.int64("created_ms");
    out.updatedMs = row.int64("updated_ms");
    out.v = row.int64("v");
    return out;
}

KXDBStoredValues EntitySeen::storedValues() const {
    // Both enums are written as the text of their wire tables, so EntitySeenVia::usage is stored
    // as "usage", not as its number.
    return {
        {"entity_type", SQLiteValue(std::string(rawValue(entityType)))},
        {"entity_id", SQLiteValue(entityID)},
        {"first_seen_ms", SQLiteValue(firstSeenMs)},
        {"last_seen_ms", SQLiteValue(lastSeenMs)},
        {"seen_via", SQLiteValue(std::string(rawValue(seenVia)))},
        {"created_ms", SQLiteValue(createdMs)},
        {"updated_ms", SQLiteValue(updatedMs)},
        {"v", SQLiteValue(v)},
    };
}

} // namespace zentrova::db
