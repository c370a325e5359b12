/*
 * Holds the ordered list of embedded migrations and derives from it the latest version and the
 * checksums that the migrator compares with a database's history.
 */
#include "db/Schema/KXDBSchema.hpp"

#include "db/Schema/KXDBMigrationTexts.hpp"
#include "platform/crypto/Digest.hpp"

#include <algorithm>
#include <cstdio>

namespace zentrova::db {

const std::vector<KXDBSchemaMigration>& KXDBSchema::migrations() {
    // New entries take the next number without a gap, because the migrator expects a history row
    // for each version from 1 up to user_version. Names are compared with the history too, so
    // renaming an applied migration makes its databases fail.
    static const std::vector<KXDBSchemaMigration> all = {
        {1, "0001_core", KXDBMigrationTexts::core0001()},
        {2, "0002_visibility_usage", KXDBMigrationTexts::visibilityUsage0002()},
        {3, "0003_diag_telemetry", KXDBMigrationTexts::diagTelemetry0003()},
        {4, "0004_cleanup", KXDBMigrationTexts::cleanup0004()},
        {5, "0005_usage_merge", KXDBMigrationTexts::usageMerge0005()},
        {6, "0006_relay_cursor", KXDBMigrationTexts::relayCursor0006()},
        {7, "0007_needs_user", KXDBMigrationTexts::needsUser0007()},
        {8, "0008_drop_relay_backfill", KXDBMigrationTexts::dropRelayBackfill0008()},
    };
    return all;
}

std::int32_t KXDBSchema::latestVersion() {
    std::int32_t latest = 0;
    for (const auto& m : migrations())
        latest = std::max(latest, m.version);
    return latest;
}

std::string KXDBSchema::checksum(std::string_view sql) {
    auto digest = platform::Digest::sha256(sql);
    std::string hex;
    hex.reserve(64);
    char buffer[3];
    for (auto byte : digest) {
        // Two digits and the terminating NUL fill the buffer; the zero padding keeps byte 10 as
        // "0a", so 32 bytes give 64 digits.
        std::snprintf(buffer, sizeof buffer, "%02x", byte);
        hex += buffer;
    }
    return hex;
}

} // namespace zentrova::db
