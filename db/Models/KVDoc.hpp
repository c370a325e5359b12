#pragma once
// The local copy of one document of the relay's key-value store: its JSON value, the server version it
// last matched (-1 for none) and whether a local change waits for upload.

#include "db/Core/KXDBRecord.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace zentrova::db {

struct KVDoc {
    std::string key;
    std::int64_t kvVersion = 0;
    std::optional<std::string> valueJSON{};
    bool dirty = false;
    std::optional<std::int64_t> fetchedMs{};
    std::int64_t updatedMs = 0;

    /// The "kv_doc" table: its columns in order, its key and soft-delete column.
    static const KXDBTableSchema& table();
    /// Throws the row getters' KXDBError at the first bad column.
    static KVDoc fromRow(const SQLiteRow& row);
    KXDBStoredValues storedValues() const;

    friend bool operator==(const KVDoc&, const KVDoc&) = default;
};

} // namespace zentrova::db
