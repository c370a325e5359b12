#pragma once
// The token usage and cost of one agent on one computer for one local calendar day ("YYYY-MM-DD"
// in the time zone `tz`). A NULL count was not reported; 0 is a reported zero.

#include "db/Core/KXDBRecord.hpp"
#include "db/Models/UsageDayQuality.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace zentrova::db {

struct UsageDay {
    std::string machineID;
    std::string agentID;
    std::string day;
    std::string tz;
    std::optional<std::int64_t> inputTokens{};
    std::optional<std::int64_t> outputTokens{};
    std::optional<std::int64_t> cacheReadTokens{};
    std::optional<std::int64_t> cacheWriteTokens{};
    std::optional<std::int64_t> reasoningTokens{};
    std::optional<std::int64_t> tokens{};
    std::optional<std::int64_t> requestCount{};
    std::optional<std::int64_t> costUSDMicros{};
    bool isLowerBound = false;
    std::optional<UsageDayQuality> quality{};
    std::optional<std::string> sourceKind{};
    std::int64_t updatedMs = 0;

    /// The "usage_day" table: its columns in order and its key.
    static const KXDBTableSchema& table();
    /// Throws the row getters' KXDBError at the first bad column.
    static UsageDay fromRow(const SQLiteRow& row);
    KXDBStoredValues storedValues() const;

    friend bool operator==(const UsageDay&, const UsageDay&) = default;
};

} // namespace zentrova::db
