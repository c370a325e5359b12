#pragma once
// The done markers of the one-time imports: a shared setting row "migrations.import.<name>" holding
// true. The import engine writes them with each step; a store that imports its own earlier documents
// once checks and writes them here, without the import engine above it.

#include <cstdint>
#include <string>

namespace zentrova::db {
class KXDB;
}

namespace zentrova::store {

struct ImportMarkers {
    /// "migrations.import." + name.
    static std::string key(const std::string& name);
    /// Whether the live marker row exists; false when the query fails.
    static bool isDone(const std::string& name, db::KXDB& database);
    /// Writes (or revives) the marker row. Throws database errors.
    static void markDone(const std::string& name, db::KXDB& database, std::int64_t at);
    /// Writes (or revives) the shared setting row `key` with `valueJSON`. Throws database errors.
    static void writeRow(db::KXDB& database, const std::string& key, const std::string& valueJSON,
                         std::int64_t at);
};

} // namespace zentrova::store
