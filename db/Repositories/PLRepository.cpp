/*
 * Keeps tombstones by entity kind and id, and reads the migration history as raw rows. Expiry has
 * an effect only when purgeExpired runs; until then lookups and lists still return expired
 * tombstones.
 */
#include "db/Repositories/PLRepository.hpp"

#include "db/KXDB.hpp"

namespace zentrova::db {

Tombstone PLRepository::add(const std::string& entity, const std::string& id, std::int64_t deletedMs,
                            std::int64_t expiresMs, std::int64_t v) const {
    Tombstone row{entity, id, deletedMs, expiresMs, v};
    tombstones().upsert(row);
    return row;
}

bool PLRepository::contains(const std::string& entity, const std::string& id) const {
    // Counts matching rows without looking at the times, so the answer turns false only once the
    // row is deleted.
    return tombstones().count(SQLPredicate::eq("entity", entity).andAlso(SQLPredicate::eq("id", id))) > 0;
}

std::vector<Tombstone> PLRepository::all(std::optional<std::int64_t> limit) const {
    return tombstones().list(std::nullopt, {SQLOrder::asc("entity"), SQLOrder::asc("id")}, limit);
}

std::int64_t PLRepository::purgeExpired(std::int64_t at) const {
    // With `at` 500, an expiry of 500 is deleted and one of 501 stays.
    return database_->executeCountingChanges("DELETE FROM \"tombstone\" WHERE \"expires_ms\" <= ?", {at});
}

std::vector<SQLiteRow> PLRepository::appliedMigrations() const {
    return database_->query("SELECT \"version\", \"name\", \"applied_ms\", \"checksum\" FROM "
                            "\"schema_migrations\" ORDER BY \"version\" ASC");
}

} // namespace zentrova::db
