/*
 * Keeps an import's done state as a row in the setting table, where the presence of a live row
 * counts and its value is not read. markDone and isDone derive the key alike, so both need the
 * same name.
 */
#include "store/Conversation/ImportMarkers.hpp"

#include "db/KXDB.hpp"

namespace zentrova::store {

using db::SQLiteValue;

std::string ImportMarkers::key(const std::string& name) {
    return "migrations.import." + name;
}

bool ImportMarkers::isDone(const std::string& name, db::KXDB& database) {
    try {
        return database
            .scalarInt64("SELECT 1 FROM setting WHERE surface = 'shared' AND key = ? AND deleted_ms IS NULL",
                         {SQLiteValue(key(name))})
            .has_value();
    } catch (...) {
        // A query error reads as not done, the same answer as for a missing row.
        return false;
    }
}

void ImportMarkers::markDone(const std::string& name, db::KXDB& database, std::int64_t at) {
    writeRow(database, key(name), "true", at);
}

void ImportMarkers::writeRow(db::KXDB& database, const std::string& key, const std::string& valueJSON,
                             std::int64_t at) {
    // On conflict created_ms keeps its first value, and clearing deleted_ms lets isDone see a
    // deleted marker again.
    database.execute("INSERT INTO setting (surface, key, scope, value_json, v, created_ms, updated_ms)\n"
                     "VALUES ('shared', ?, 'device', ?, 1, ?, ?)\n"
                     "ON CONFLICT(surface, key) DO UPDATE SET value_json = excluded.value_json, "
                     "deleted_ms = NULL,\n"
                     "  updated_ms = excluded.updated_ms",
                     {SQLiteValue(key), SQLiteValue(valueJSON), SQLiteValue(at), SQLiteValue(at)});
}

} // namespace zentrova::store
