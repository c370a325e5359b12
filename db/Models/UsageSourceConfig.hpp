#pragma once
// A usage source the user configured for one agent on this computer: a custom source of JSON-lines
// files, or a changed data directory for a built-in reader. Removed rows keep deleted_ms.

#include "db/Core/KXDBRecord.hpp"
#include "db/Models/UsageSourceAdapter.hpp"
#include "db/Models/UsageSourceFormat.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace zentrova::db {

struct UsageSourceConfig {
    std::string machineID;
    std::string agentID;
    UsageSourceAdapter adapter{};
    std::optional<std::string> logRoot{};
    std::optional<std::string> glob{};
    std::optional<UsageSourceFormat> format{};
    std::optional<std::string> mappingJSON{};
    std::optional<std::string> quotaFile{};
    std::optional<std::string> lastErrorCode{};
    std::int64_t createdMs = 0;
    std::int64_t updatedMs = 0;
    std::int64_t v = 1;
    std::optional<std::int64_t> deletedMs{};

    /// The "usage_source_config" table: its columns in order and its key.
    static const KXDBTableSchema& table();
    /// Throws the row getters' KXDBError at the first bad column.
    static UsageSourceConfig fromRow(const SQLiteRow& row);
    KXDBStoredValues storedValues() const;

    friend bool operator==(const UsageSourceConfig&, const UsageSourceConfig&) = default;
};

} // namespace zentrova::db
