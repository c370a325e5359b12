#pragma once
// The latest outcome of usage collection for one agent on one computer, with its source, coverage,
// prices, collector, credits, extra usage, data fingerprint and activity block. NULL is never a
// reported zero.

#include "db/Core/KXDBRecord.hpp"
#include "db/Models/UsageAgentStatusStatus.hpp"
#include "db/Models/UsageDailyAttribution.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace zentrova::db {

struct UsageAgentStatus {
    std::string machineID;
    std::string agentID;
    UsageAgentStatusStatus status{};
    std::optional<std::string> errorCode{};
    std::optional<std::string> sourceKind{};
    std::optional<std::string> tool{};
    std::optional<std::string> toolVersion{};
    std::optional<std::string> coverageFrom{};
    std::optional<std::string> coverageTo{};
    std::optional<bool> retentionLimited{};
    std::optional<std::string> dailyQuality{};
    std::optional<std::string> pricesAsOf{};
    std::optional<std::string> priceSource{};
    std::optional<std::int64_t> limitResetMs{};
    std::optional<std::string> quotaReason{};
    std::optional<std::int64_t> observedMs{};
    std::optional<std::string> collectorApp{};
    std::optional<std::string> collectorBuild{};
    std::int64_t schemaVersion = 2;
    std::optional<std::string> via{};
    std::optional<UsageDailyAttribution> dailyAttribution{};
    std::optional<bool> creditsHas{};
    std::optional<bool> creditsUnlimited{};
    std::optional<std::int64_t> creditsBalanceMicros{};
    std::optional<std::string> creditsCurrency{};
    std::optional<std::int64_t> creditsResetsMs{};
    std::optional<std::int64_t> extraUsedMicros{};
    std::optional<std::int64_t> extraLimitMicros{};
    std::optional<std::string> extraPeriod{};
    std::optional<std::int64_t> extraResetsMs{};
    std::optional<std::string> fingerprintHash{};
    std::optional<std::string> activityJSON{};

    /// The "usage_agent_status" table: its columns in order and its key.
    static const KXDBTableSchema& table();
    /// Throws the row getters' KXDBError at the first bad column.
    static UsageAgentStatus fromRow(const SQLiteRow& row);
    KXDBStoredValues storedValues() const;

    friend bool operator==(const UsageAgentStatus&, const UsageAgentStatus&) = default;
};

} // namespace zentrova::db
