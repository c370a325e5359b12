#pragma once
// The sync family: local copies of the relay's key-value documents, changed by a local
// compare-and-set on the server version they last matched, and named progress cursors. A value
// over the facade; it keeps no state of its own.

#include "db/Core/TableRepository.hpp"
#include "db/Models/KVDoc.hpp"
#include "db/Models/SyncCursor.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zentrova::db {

class SYRepository {
public:
    explicit SYRepository(KXDB& database)
        : database_(&database) {}

    KXDB& database() const { return *database_; }
    TableRepository<KVDoc> kvDocs() const { return TableRepository<KVDoc>(*database_); }
    TableRepository<SyncCursor> syncCursors() const { return TableRepository<SyncCursor>(*database_); }

    std::optional<KVDoc> kv(const std::string& key) const;
    /// Writes the document as a local change in one transaction: dirty, the stored server version
    /// kept (-1 for a new key), the fetch time kept unless one is given. Returns the row.
    KVDoc saveKV(const std::string& key, const std::optional<std::string>& valueJSON, std::int64_t at,
                 std::optional<std::int64_t> fetchedMs = std::nullopt) const;
    /// The local compare-and-set: writes the value (dirty) only while the stored server version is
    /// `expectedVersion`; a missing key matches -1 only. False when the version differs or another
    /// writer created the key first. The version and fetch time never move here.
    bool compareAndSetKV(const std::string& key, const std::optional<std::string>& valueJSON,
                         std::int64_t expectedVersion, std::int64_t at) const;
    /// Records an acknowledged upload: the server version, clean, fetched and updated at `at`.
    bool markKVUploaded(const std::string& key, std::int64_t version, std::int64_t at) const;
    /// Dirty documents, oldest change first.
    std::vector<KVDoc> dirtyKVDocs(std::int64_t limit) const;

    std::optional<std::string> cursor(const std::string& scope, const std::string& key) const;
    /// Writes the cursor in one transaction, keeping the stored v (1 for a new one).
    SyncCursor setCursor(const std::string& scope, const std::string& key, const std::string& value,
                         std::int64_t at) const;

private:
    KXDB* database_;
};

} // namespace zentrova::db
