#pragma once
// Test helpers for the database tests: account databases brought to an exact schema version, and
// small queries about the schema.

#include "db/Core/SQLiteConnection.hpp"
#include "db/Schema/KXDBSchema.hpp"

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace zentrova::db::testing {

/// Applies the embedded migrations above the connection's version up to `version`, as the migrator
/// does (script, history row, user_version, one transaction each), with applied_ms `appliedMs`.
inline void migrateTo(SQLiteConnection& connection, std::int32_t version, std::int64_t appliedMs = 1000) {
    std::int32_t current = connection.userVersion();
    for (const auto& m : KXDBSchema::migrations()) {
        if (m.version <= current || m.version > version)
            continue;
        connection.transaction([&] {
            connection.executeScript(std::string(m.sql));
            connection.execute(
                "INSERT INTO schema_migrations (version, name, applied_ms, checksum) VALUES (?, ?, ?, ?)",
                {SQLiteValue(m.version), SQLiteValue(std::string(m.name)), SQLiteValue(appliedMs),
                 SQLiteValue(KXDBSchema::checksum(m))});
            connection.setUserVersion(m.version);
        });
    }
}

/// Names of the schema objects of `type` ("table", "view", "index"), without SQLite's own and the
/// full-text tables' shadow tables.
inline std::set<std::string> schemaObjects(SQLiteConnection& connection, const std::string& type) {
    std::set<std::string> names;
    for (const auto& row :
         connection.query("SELECT name FROM sqlite_master WHERE type = ? AND name NOT LIKE 'sqlite_%'",
                          {SQLiteValue(type)})) {
        std::string name = row.text("name");
        bool shadow = false;
        for (const char* fts : {"conversation_fts_", "message_fts_"})
            shadow = shadow || name.rfind(fts, 0) == 0;
        if (!shadow)
            names.insert(name);
    }
    return names;
}

/// The column names of `table` in order.
inline std::vector<std::string> columnsOf(SQLiteConnection& connection, const std::string& table) {
    std::vector<std::string> names;
    for (const auto& row :
         connection.query("SELECT name FROM pragma_table_info(?) ORDER BY cid", {SQLiteValue(table)}))
        names.push_back(row.text("name"));
    return names;
}

} // namespace zentrova::db::testing
