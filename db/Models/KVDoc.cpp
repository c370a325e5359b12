/*
 * Carries a KVDoc to and from a row of kv_doc, keyed by the document's key alone. The schema,
 * fromRow and storedValues repeat the same six column names, which have to stay in step.
 */
#include "db/Models/KVDoc.hpp"

namespace zentrova::db {

const KXDBTableSchema& KVDoc::table() {
    using Kind = KXDBColumnSchema::Kind;
    // The first flag is true for value_json and fetched_ms, the two columns that fromRow reads as
    // optionals. There is no soft-delete column.
    static const KXDBTableSchema schema{"kv_doc",
                                        {
                                            {"key", Kind::text, false, false},
                                            {"kv_version", Kind::integer, false, true},
                                            {"value_json", Kind::text, true, false},
                                            {"dirty", Kind::integer, false, true},
                                            {"fetched_ms", Kind::integer, true, false},
                                            {"updated_ms", Kind::integer, false, false},
                                        },
                                        {"key"},
                                        std::nullopt};
    return schema;
}

KVDoc KVDoc::fromRow(const SQLiteRow& row) {
    KVDoc out;
    out.key = row.text("key");
    // A stored -1, meaning no matched server version, passes through unchanged; the struct's own
    // default is 0.
    out.kvVersion = row.int64("kv_version");
    out.valueJSON = row.optionalText("value_json");
    // The flag lives in an integer column but is a bool in the struct.
    out.dirty = row.boolean("dirty");
    out.fetchedMs = row.optionalInt64("fetched_ms");
    out.updatedMs = row.int64("updated_ms");
    return out;
}

KXDBStoredValues KVDoc::storedValues() const {
    return {
        {"key", SQLiteValue(key)},
        {"kv_version", SQLiteValue(kvVersion)},
        {"value_json", SQLiteValue(valueJSON)},
        {"dirty", SQLiteValue(dirty)},
        {"fetched_ms", SQLiteValue(fetchedMs)},
        {"updated_ms", SQLiteValue(updatedMs)},
    };
}

} // namespace zentrova::db
