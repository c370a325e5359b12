#pragma once
// The embedded schema migrations of the account database, the latest schema version and the
// checksum of a migration's text.

#include "db/Schema/KXDBSchemaMigration.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zentrova::db {

struct KXDBSchema {
    /// The migrations in version order.
    static const std::vector<KXDBSchemaMigration>& migrations();
    /// The highest version among the migrations.
    static std::int32_t latestVersion();
    /// SHA-256 of the UTF-8 bytes of `sql`, as 64 lower-case hexadecimal digits.
    static std::string checksum(std::string_view sql);
    static std::string checksum(const KXDBSchemaMigration& migration) { return checksum(migration.sql); }
};

} // namespace zentrova::db
