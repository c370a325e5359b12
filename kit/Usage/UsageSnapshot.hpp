#pragma once
// The first format of a computer's usage document: token totals for today, the week and each day,
// the models without a price, the usage block in progress and the recent sessions of one agent.
// Published sealed under "usage.v1." followed by the machine id.

#include "platform/JsonFwd.hpp"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zentrova::kit {

struct UsageSnapshot {
    using Date = std::chrono::system_clock::time_point;

    struct Collector {
        std::string name;
        std::optional<std::string> version;
        std::string pricingMode;
        friend bool operator==(const Collector&, const Collector&) = default;
    };
    struct Totals {
        std::string periodStart;
        std::int64_t inputTokens = 0;
        std::int64_t outputTokens = 0;
        std::int64_t cacheCreationTokens = 0;
        std::int64_t cacheReadTokens = 0;
        std::int64_t totalTokens = 0;
        double estimatedCostUSD = 0;
        /// Input, output and cache-creation tokens; cache reads left out. A sum beyond the 64-bit range
        /// stops at its limit.
        std::int64_t freshTokens() const;
        friend bool operator==(const Totals&, const Totals&) = default;
    };
    struct ActivityBlock {
        Date startAt;
        Date endAt;
        std::optional<Date> lastActivityAt;
        std::int64_t totalTokens = 0;
        double estimatedCostUSD = 0;
        std::optional<double> tokensPerMinute;
        std::optional<std::int64_t> remainingMinutes;
        std::optional<std::int64_t> projectedTokens;
        std::optional<double> projectedCostUSD;
        bool isLocalEstimate = false;
        friend bool operator==(const ActivityBlock&, const ActivityBlock&) = default;
    };
    struct Session {
        std::string ref;
        std::string projectRef;
        std::optional<std::string> projectName;
        Date lastActivityAt;
        std::int64_t totalTokens = 0;
        double estimatedCostUSD = 0;
        std::optional<bool> managedByPelto;
        friend bool operator==(const Session&, const Session&) = default;
    };

    static constexpr std::string_view keyPrefix = "usage.v1.";
    static constexpr std::int64_t currentSchemaVersion = 1;
    static constexpr std::chrono::seconds staleAfter{900};

    std::int64_t schemaVersion = currentSchemaVersion;
    std::string machineId;
    Date collectedAt;
    Collector collector;
    Totals today;
    Totals week;
    std::vector<Totals> daily;
    std::vector<std::string> unpricedModels;
    std::optional<ActivityBlock> activeBlock;
    std::vector<Session> recentSessions;

    /// "usage.v1." followed by the machine id.
    static std::string key(std::string_view machineId);
    /// The machine id of a "usage.v1." key that is longer than the prefix.
    static std::optional<std::string> machineIdFromKey(std::string_view key);
    /// True when more than `after` has passed since `collectedAt`.
    bool isStale(Date now, std::chrono::duration<double> after = staleAfter) const;

    friend bool operator==(const UsageSnapshot&, const UsageSnapshot&) = default;
};

/// The canonical members, dates as "2025-01-02T03:04:05.678Z".
void to_json(platform::Json& j, const UsageSnapshot& v);
/// Strict: required members present with their JSON kind, optional ones missing or null; unknown
/// members ignored. Throws JsonError ("Invalid date " + text for a date it cannot read).
void from_json(const platform::Json& j, UsageSnapshot& v);

} // namespace zentrova::kit
