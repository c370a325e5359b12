#pragma once
// Brings an account database from the version it holds to the latest: refuses histories that do not
// belong to this program's migrations and applies each missing migration in version order, each in
// a transaction of its own with its history row and the new user_version.

#include "db/Core/SQLiteConnection.hpp"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace zentrova::db {

struct KXDBMigrator {
    /// One row of schema_migrations.
    struct StoredMigration {
        std::int32_t version;
        std::string name;
        std::string checksum;
        friend bool operator==(const StoredMigration&, const StoredMigration&) = default;
    };

    /// Migrates the open read-write `connection`. Throws KXDBError: newerSchema for a version or a
    /// history row this build does not know; migrationChecksumMismatch or migrationVersionInconsistent
    /// for a foreign or inconsistent history (also when user_version is ahead of the recorded history,
    /// which would silently skip migrations); migrationFailed or unsupportedFTS5 when a migration fails
    /// (it is rolled back; earlier ones of this run stay committed); sqlite for its own queries.
    /// `nowMs` gives the applied_ms of each history row.
    static void migrate(SQLiteConnection& connection,
                        const std::function<std::int64_t()>& nowMs = systemNowMs);

    /// The history rows in ascending version order (empty when the table does not exist).
    static std::vector<StoredMigration> storedMigrations(SQLiteConnection& connection);

    static std::int64_t systemNowMs();
};

} // namespace zentrova::db
