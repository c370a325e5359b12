#pragma once
// One computer of the account as this database knows it (not the relay's machine record): names,
// versions, colour, flags, the last heartbeat and what it was merged into or retired at.

#include "db/Core/KXDBRecord.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace zentrova::db {

struct Machine {
    std::string machineID;
    std::optional<std::string> host{};
    std::optional<std::string> nickname{};
    std::optional<std::string> platform{};
    std::optional<std::string> osVersion{};
    std::optional<std::string> homeDir{};
    std::optional<std::string> daemonVersion{};
    std::optional<std::string> appVersion{};
    std::optional<std::int64_t> colorIndex{};
    bool monitorOnly = false;
    bool confirmedByServer = false;
    std::optional<std::int64_t> lastSeenMs{};
    std::optional<std::string> daemonStateJSON{};
    std::optional<std::string> mergedInto{};
    std::optional<std::int64_t> retiredMs{};
    std::int64_t v = 0;
    std::optional<std::int64_t> deletedMs{};

    /// The "machine" table: its columns in order, its key and soft-delete column.
    static const KXDBTableSchema& table();
    /// Throws the row getters' KXDBError at the first bad column.
    static Machine fromRow(const SQLiteRow& row);
    KXDBStoredValues storedValues() const;

    friend bool operator==(const Machine&, const Machine&) = default;
};

} // namespace zentrova::db
