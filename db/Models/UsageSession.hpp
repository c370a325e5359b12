#pragma once
// The usage of one recent agent session on one computer, under a hashed session reference.

#include "db/Core/KXDBRecord.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace zentrova::db {

struct UsageSession {
    std::string machineID;
    std::string agentID;
    std::string ref;
    std::optional<std::string> conversationID{};
    std::optional<std::string> projectRef{};
    std::optional<std::string> projectName{};
    std::optional<std::int64_t> totalTokens{};
    std::optional<std::int64_t> requestCount{};
    std::optional<std::int64_t> costUSDMicros{};
    std::optional<bool> managedByPelto{};
    std::optional<std::int64_t> lastActivityMs{};

    /// The "usage_session" table: its columns in order and its key.
    static const KXDBTableSchema& table();
    /// Throws the row getters' KXDBError at the first bad column.
    static UsageSession fromRow(const SQLiteRow& row);
    KXDBStoredValues storedValues() const;

    friend bool operator==(const UsageSession&, const UsageSession&) = default;
};

} // namespace zentrova::db
