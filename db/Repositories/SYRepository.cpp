/*
 * Holds local copies of key-value documents with the server version each last matched, and text
 * cursors by scope and key. Local edits set the dirty flag but leave the version alone;
 * dirtyKVDocs then lists them, and markKVUploaded stores the new version and clears the flag. A
 * version of -1 stands for a document that has not yet been given one.
 */
#include "db/Repositories/SYRepository.hpp"

#include "db/KXDB.hpp"

namespace zentrova::db {

std::optional<KVDoc> SYRepository::kv(const std::string& key) const {
    return kvDocs().get(key);
}

KVDoc SYRepository::saveKV(const std::string& key, const std::optional<std::string>& valueJSON,
                           std::int64_t at, std::optional<std::int64_t> fetchedMs) const {
    return database_->transaction([&](KXDB&) {
        std::optional<KVDoc> stored = kv(key);
        // The upsert writes the whole row, so the version and fetch time are carried over from the
        // stored one. An absent value is written as such; the row itself remains.
        KVDoc row{key,
                  stored ? stored->kvVersion : -1,
                  valueJSON,
                  true,
                  fetchedMs ? fetchedMs : (stored ? stored->fetchedMs : std::nullopt),
                  at};
        kvDocs().upsert(row);
        return row;
    });
}

bool SYRepository::compareAndSetKV(const std::string& key, const std::optional<std::string>& valueJSON,
                                   std::int64_t expectedVersion, std::int64_t at) const {
    return database_->transaction([&](KXDB& db) {
        if (!kv(key)) {
            // Without a row there is no version to match, so expecting 3, say, fails and creates
            // nothing.
            if (expectedVersion != -1)
                return false;
            // A writer that created the key first wins; this one then answers false.
            return db.executeCountingChanges(
                       "INSERT INTO \"kv_doc\" (\"key\", \"kv_version\", \"value_json\", \"dirty\", "
                       "\"fetched_ms\", \"updated_ms\") VALUES (?, -1, ?, 1, NULL, ?) ON CONFLICT (\"key\") "
                       "DO NOTHING",
                       {key, valueJSON, at}) > 0;
        }
        // The version test sits in the WHERE clause, so a mismatch changes no row and gives false.
        // Since the version stays put, two calls expecting 4 on a document at 4 both succeed, and
        // the later value stands.
        return db.executeCountingChanges(
                   "UPDATE \"kv_doc\" SET \"value_json\" = ?, \"dirty\" = 1, \"updated_ms\" = ? "
                   "WHERE \"key\" = ? AND \"kv_version\" = ?",
                   {valueJSON, at, key, expectedVersion}) > 0;
    });
}

bool SYRepository::markKVUploaded(const std::string& key, std::int64_t version, std::int64_t at) const {
    // Updates only an existing row: an unknown key gives false and is not created.
    return database_->executeCountingChanges("UPDATE \"kv_doc\" SET \"kv_version\" = ?, \"dirty\" = 0, "
                                             "\"fetched_ms\" = ?, \"updated_ms\" = ? WHERE \"key\" = ?",
                                             {version, at, at, key}) > 0;
}

std::vector<KVDoc> SYRepository::dirtyKVDocs(std::int64_t limit) const {
    return kvDocs().list(SQLPredicate::eq("dirty", 1), {SQLOrder::asc("updated_ms")}, limit);
}

std::optional<std::string> SYRepository::cursor(const std::string& scope, const std::string& key) const {
    // An absent cursor gives no value, which callers can tell apart from a stored empty text.
    if (auto row = syncCursors().get(scope, key))
        return row->value;
    return std::nullopt;
}

SyncCursor SYRepository::setCursor(const std::string& scope, const std::string& key, const std::string& value,
                                   std::int64_t at) const {
    return database_->transaction([&](KXDB&) {
        std::optional<SyncCursor> stored = syncCursors().get(scope, key);
        // v is read first because the upsert replaces the whole row and would otherwise reset it
        // to 1.
        SyncCursor row{scope, key, value, at, stored ? stored->v : 1};
        syncCursors().upsert(row);
        return row;
    });
}

} // namespace zentrova::db
