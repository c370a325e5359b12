/*
 * Stores settings with the stamps that mark them as unsynced, and records sightings of entities. A
 * local write clears synced_ms, which is what makes an account setting appear in
 * dirtyAccountSettings. Removal keeps the row, so a later write to the same key continues its rev
 * and creation time.
 */
#include "db/Repositories/STRepository.hpp"

#include "db/KXDB.hpp"

namespace zentrova::db {

std::optional<Setting> STRepository::setting(SettingSurface surface, const std::string& key) const {
    return settings().get(surface, key);
}

Setting STRepository::setSetting(SettingSurface surface, const std::string& key, SettingScope scope,
                                 const std::string& valueJSON, std::int64_t at,
                                 const std::optional<std::string>& originDeviceID) const {
    // Read and write in one transaction, so that a writer in between cannot have its change
    // counted once with ours.
    return database_->transaction([&](KXDB&) {
        std::optional<Setting> stored = setting(surface, key);
        Setting row;
        row.surface = surface;
        row.key = key;
        row.scope = scope;
        row.valueJSON = valueJSON;
        row.v = stored ? stored->v : 1;
        row.updatedMs = at;
        row.syncedMs = std::nullopt;
        row.createdMs = stored ? stored->createdMs : at;
        // A row at rev 4 becomes rev 5, even when the value is the same; a soft-deleted row counts
        // as stored too.
        row.rev = stored ? stored->rev + 1 : 1;
        // Clearing the deletion stamp brings a removed setting back to life.
        row.deletedMs = std::nullopt;
        // Three steps: the given device id, else the stored one, else none. A caller therefore
        // cannot clear the id by leaving it out.
        row.originDeviceID =
            originDeviceID ? originDeviceID : (stored ? stored->originDeviceID : std::nullopt);
        settings().upsert(row);
        return row;
    });
}

bool STRepository::removeSetting(SettingSurface surface, const std::string& key, std::int64_t at) const {
    return settings().softDelete(at, surface, key);
}

std::vector<Setting> STRepository::dirtyAccountSettings(std::int64_t limit) const {
    // The limit is bound, so a negative one means no limit, as SQLite reads it.
    static const std::string sql =
        "SELECT * FROM \"setting\" WHERE \"scope\" = 'account' AND \"synced_ms\" IS NULL "
        "AND \"deleted_ms\" IS NULL ORDER BY \"updated_ms\" ASC LIMIT ?";
    std::vector<Setting> out;
    for (const SQLiteRow& row : database_->query(sql, {limit}))
        out.push_back(Setting::fromRow(row));
    return out;
}

std::optional<EntitySeen> STRepository::seen(EntitySeenEntityType type, const std::string& entityID) const {
    return entitySeen().get(type, entityID);
}

EntitySeen STRepository::recordSeen(EntitySeenEntityType type, const std::string& entityID, EntitySeenVia via,
                                    std::int64_t at) const {
    // The conflict branch leaves first_seen_ms, seen_via and created_ms alone. MAX guards against
    // late reports: with a last sighting of 100, a call at 80 leaves 100 and one at 120 raises it.
    static const std::string sql =
        "INSERT INTO \"entity_seen\" (\"entity_type\", \"entity_id\", \"first_seen_ms\", \"last_seen_ms\", "
        "\"seen_via\", \"created_ms\", \"updated_ms\", \"v\") VALUES (?, ?, ?, ?, ?, ?, ?, 1) "
        "ON CONFLICT (\"entity_type\", \"entity_id\") DO UPDATE SET "
        "\"last_seen_ms\" = MAX(\"last_seen_ms\", excluded.\"last_seen_ms\"), "
        "\"updated_ms\" = MAX(\"updated_ms\", excluded.\"updated_ms\")";
    const std::string typeText(rawValue(type));
    database_->execute(sql, {typeText, entityID, at, at, std::string(rawValue(via)), at, at});
    // The row is read back because after a conflict it differs from the arguments. The read is a
    // second statement, so the row may be gone by then, and that case throws.
    if (auto row = seen(type, entityID))
        return *row;
    throw KXDBError::unsupportedOperation("entity_seen row missing after upsert");
}

} // namespace zentrova::db
