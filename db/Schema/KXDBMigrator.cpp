/*
 * Compares what a database records about itself, its user_version and its schema_migrations rows,
 * with the embedded migrations, and then runs the ones it lacks. The checks in migrate come before
 * its first write, so a refused database is left unchanged. storedMigrations supplies the history,
 * and KXDBSchema the texts and their checksums. Each applied migration commits its history row
 * together with the new user_version, and the next run relies on the two agreeing.
 */
#include "db/Schema/KXDBMigrator.hpp"

#include "db/Schema/KXDBSchema.hpp"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <limits>
#include <set>

namespace zentrova::db {

namespace {

/// A stored version as a 32-bit value; values outside that range can belong to no migration.
std::int32_t narrowVersion(std::int64_t value) {
    // A plain cast could wrap into a valid number: 4294967297 would become 1 and pass for the
    // first migration.
    if (value > std::numeric_limits<std::int32_t>::max() || value < std::numeric_limits<std::int32_t>::min())
        throw KXDBError::migrationVersionInconsistent("version " + std::to_string(value) +
                                                      " is out of range");
    return static_cast<std::int32_t>(value);
}

std::string lowered(std::string text) {
    // The unsigned char parameter matters, since std::tolower is undefined for the negative values
    // that non-ASCII bytes have where char is signed.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

} // namespace

std::int64_t KXDBMigrator::systemNowMs() {
    using namespace std::chrono;
    // This is wall-clock time and can step backwards, so applied_ms says nothing reliable about
    // order; the version does.
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

std::vector<KXDBMigrator::StoredMigration> KXDBMigrator::storedMigrations(SQLiteConnection& connection) {
    std::vector<StoredMigration> history;
    // A new database has no history table, and selecting from a missing table is an error in
    // SQLite, so its existence is looked up first.
    auto count = connection.scalarInt64(
        "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = 'schema_migrations'");
    if (count.value_or(0) <= 0)
        return history;
    for (const SQLiteRow& row :
         connection.query("SELECT version, name, checksum FROM schema_migrations ORDER BY version ASC")) {
        std::int32_t version = narrowVersion(row.int64("version"));
        history.push_back({version, row.text("name"), row.text("checksum")});
    }
    return history;
}

void KXDBMigrator::migrate(SQLiteConnection& connection, const std::function<std::int64_t()>& nowMs) {
    const std::int32_t latest = KXDBSchema::latestVersion();
    const std::int32_t stored = narrowVersion(connection.scalarInt64("PRAGMA user_version").value_or(0));
    const std::vector<StoredMigration> history = storedMigrations(connection);

    // Comes before the history checks, so that a database from a newer program is reported as such
    // and not as an inconsistent one.
    if (stored > latest)
        throw KXDBError::newerSchema(stored, latest);

    std::set<std::int32_t> applied;
    // SQLite starts user_version at 0, so 0 without history is a new database and passes straight
    // to the loop below. A positive version without rows, or rows beside version 0, is refused.
    if (stored != 0) {
        if (stored > 0 && history.empty())
            throw KXDBError::migrationVersionInconsistent("PRAGMA user_version is " + std::to_string(stored) +
                                                          " but schema_migrations is empty or missing");
        for (const StoredMigration& row : history) {
            const auto& all = KXDBSchema::migrations();
            auto embedded = std::find_if(all.begin(), all.end(), [&](const KXDBSchemaMigration& m) {
                return m.version == row.version;
            });
            // An unknown row counts as a newer schema even if user_version itself is within range.
            if (embedded == all.end())
                throw KXDBError::newerSchema(row.version, latest);
            std::string expected = KXDBSchema::checksum(*embedded);
            // Changing one byte of an embedded text makes each database that already applied it
            // fail here, so a schema change needs a new migration.
            if (expected != row.checksum)
                throw KXDBError::migrationChecksumMismatch(row.version, expected, row.checksum);
            if (embedded->name != row.name)
                throw KXDBError::migrationVersionInconsistent("migration " + std::to_string(row.version) +
                                                              " is named '" + row.name + "', expected '" +
                                                              std::string(embedded->name) + "'");
            applied.insert(row.version);
        }
    } else if (!history.empty()) {
        throw KXDBError::migrationVersionInconsistent(
            "schema_migrations has rows but PRAGMA user_version is 0");
    }

    if (!applied.empty()) {
        const std::int32_t highest = *applied.rbegin();
        // A version behind the history would run migrations again: with 3 stored and rows up to 5,
        // the loop below would repeat 4 and 5.
        if (stored < highest)
            throw KXDBError::migrationVersionInconsistent("PRAGMA user_version " + std::to_string(stored) +
                                                          " is behind applied migration " +
                                                          std::to_string(highest));
        // A version ahead of the history would make the loop below skip the migrations in between.
        if (stored > highest)
            throw KXDBError::migrationVersionInconsistent("PRAGMA user_version " + std::to_string(stored) +
                                                          " is ahead of applied migration " +
                                                          std::to_string(highest));
        // At this point the stored version equals the highest row, so only gaps remain to be
        // found: version 5 with rows 1, 2, 4 and 5 fails on 3.
        for (std::int32_t version = 1; version <= stored; ++version)
            if (!applied.contains(version))
                throw KXDBError::migrationVersionInconsistent("migration " + std::to_string(version) +
                                                              " is missing from schema_migrations below "
                                                              "PRAGMA user_version " +
                                                              std::to_string(stored));
    }

    // Works on a sorted copy because the loop raises user_version step by step, and a lower
    // version met after a higher one would set it back.
    std::vector<KXDBSchemaMigration> ordered = KXDBSchema::migrations();
    std::stable_sort(
        ordered.begin(), ordered.end(),
        [](const KXDBSchemaMigration& a, const KXDBSchemaMigration& b) { return a.version < b.version; });
    // With 6 stored and 8 the latest, 7 and 8 run. If 8 fails, the database stays at 7 and the
    // next run starts with 8.
    for (const KXDBSchemaMigration& migration : ordered) {
        if (migration.version <= stored)
            continue;
        const std::string checksum = KXDBSchema::checksum(migration);
        // Statements prepared against the schema before this migration are not kept past it,
        // whether it commits or rolls back.
        struct ClearStatements {
            SQLiteConnection& connection;
            ~ClearStatements() { connection.clearStatementCache(); }
        } clearStatements{connection};
        try {
            // The script, the history row and user_version, which SQLite also rolls back, succeed
            // or fail as one. A migration text must therefore not begin or commit a transaction
            // itself.
            connection.transaction([&] {
                connection.executeScript(std::string(migration.sql));
                // The table must exist by now, so on a new database the first script has to create
                // it.
                connection.execute(
                    "INSERT INTO schema_migrations (version, name, applied_ms, checksum) VALUES (?, ?, ?, ?)",
                    {SQLiteValue(migration.version), SQLiteValue(std::string(migration.name)),
                     SQLiteValue(nowMs()), SQLiteValue(checksum)});
                connection.setUserVersion(migration.version);
            });
        } catch (const KXDBError& error) {
            // Any SQLite failure that mentions FTS5, in whatever case, such as "no such module:
            // fts5", is reported as missing support for it; other failures keep the migration's
            // version.
            if (const auto* failure = error.as<KXDBError::Sqlite>();
                failure && lowered(failure->message).find("fts5") != std::string::npos)
                throw KXDBError::unsupportedFTS5(failure->message);
            throw KXDBError::migrationFailed(migration.version, error.description());
        } catch (const std::exception& error) {
            // Covers exceptions from outside the database layer, for instance one thrown by the
            // nowMs callback.
            throw KXDBError::migrationFailed(migration.version, error.what());
        }
    }
}

} // namespace zentrova::db
