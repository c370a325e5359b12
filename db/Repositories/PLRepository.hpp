#pragma once
// The PL family: tombstones of entities deleted for good, and the raw history of the schema
// migrations. A value over the facade; it keeps no state of its own.

#include "db/Core/TableRepository.hpp"
#include "db/Models/Tombstone.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zentrova::db {

class PLRepository {
public:
    explicit PLRepository(KXDB& database)
        : database_(&database) {}

    KXDB& database() const { return *database_; }
    TableRepository<Tombstone> tombstones() const { return TableRepository<Tombstone>(*database_); }

    /// Upserts the tombstone: an existing kind and id get the new times and v. Returns the row.
    Tombstone add(const std::string& entity, const std::string& id, std::int64_t deletedMs,
                  std::int64_t expiresMs, std::int64_t v = 1) const;
    /// Whether a tombstone of that kind and id exists, expired or not.
    bool contains(const std::string& entity, const std::string& id) const;
    /// By kind, then id; every row when `limit` is absent.
    std::vector<Tombstone> all(std::optional<std::int64_t> limit = std::nullopt) const;
    /// Deletes every tombstone whose expiry is at or before `at`; the number deleted.
    std::int64_t purgeExpired(std::int64_t at) const;
    /// version, name, applied_ms and checksum of every applied migration, by version.
    std::vector<SQLiteRow> appliedMigrations() const;

private:
    KXDB* database_;
};

} // namespace zentrova::db
