#pragma once
// The usage family: model prices, collection status, budgets and their alerts, days, sessions,
// quota windows and their samples, and configured usage sources, each as a table repository with
// lookups typed by its key, and the operations that need more than the generic ones.
//
// Every operation that reads before it writes, or writes more than one table, runs in one facade
// transaction (a savepoint inside a caller's). A value over the facade; it keeps no state of its own.

#include "db/Models/PriceModel.hpp"
#include "db/Models/UsageAgentStatus.hpp"
#include "db/Models/UsageAlertEvent.hpp"
#include "db/Models/UsageBudget.hpp"
#include "db/Models/UsageDay.hpp"
#include "db/Models/UsageSession.hpp"
#include "db/Models/UsageSourceConfig.hpp"
#include "db/Models/UsageWindow.hpp"
#include "db/Models/UsageWindowSample.hpp"
#include "db/Repositories/KeyedTableRepository.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zentrova::db {

class USRepository {
public:
    using PriceModels = KeyedTableRepository<PriceModel, std::string, PriceModelSource>;
    using UsageAgentStatuses = KeyedTableRepository<UsageAgentStatus, std::string, std::string>;
    using UsageBudgets = KeyedTableRepository<UsageBudget, std::string>;
    using UsageAlertEvents = KeyedTableRepository<UsageAlertEvent, std::string, std::string, std::int64_t>;
    using UsageDays = KeyedTableRepository<UsageDay, std::string, std::string, std::string, std::string>;
    using UsageSessions = KeyedTableRepository<UsageSession, std::string, std::string, std::string>;
    using UsageWindows = KeyedTableRepository<UsageWindow, std::string, std::string, std::string>;
    using UsageWindowSamples =
        KeyedTableRepository<UsageWindowSample, std::string, std::string, std::string, std::int64_t>;
    using UsageSourceConfigs = KeyedTableRepository<UsageSourceConfig, std::string, std::string>;

    /// The figures of one day of usage; an absent count was not reported.
    struct DayFigures {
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
    };
    /// One reading of a quota window.
    struct WindowReading {
        std::optional<double> usedPercent{};
        std::optional<std::int64_t> windowMinutes{};
        std::optional<std::int64_t> resetsMs{};
        std::optional<UsageWindowStatus> status{};
        std::optional<bool> statusDerived{};
        std::optional<std::string> planType{};
        std::optional<std::string> sourceKind{};
        std::optional<std::int64_t> observedMs{};
        bool stale = false;
    };
    /// Sums over day rows; a NULL count adds nothing, a sum over nothing is 0.
    struct Total {
        std::int64_t tokens = 0;
        std::int64_t costUSDMicros = 0;
        friend bool operator==(const Total&, const Total&) = default;
    };

    explicit USRepository(KXDB& database)
        : database_(&database) {}

    KXDB& database() const { return *database_; }
    PriceModels priceModels() const { return PriceModels(*database_); }
    UsageAgentStatuses usageAgentStatuses() const { return UsageAgentStatuses(*database_); }
    UsageBudgets usageBudgets() const { return UsageBudgets(*database_); }
    UsageAlertEvents usageAlertEvents() const { return UsageAlertEvents(*database_); }
    UsageDays usageDays() const { return UsageDays(*database_); }
    UsageSessions usageSessions() const { return UsageSessions(*database_); }
    UsageWindows usageWindows() const { return UsageWindows(*database_); }
    UsageWindowSamples usageWindowSamples() const { return UsageWindowSamples(*database_); }
    UsageSourceConfigs usageSourceConfigs() const { return UsageSourceConfigs(*database_); }

    /// Upserts the day (every non-key column replaced) with updatedMs = `at`; returns the row.
    UsageDay recordUsageDay(const std::string& machineID, const std::string& agentID, const std::string& day,
                            const std::string& tz, std::int64_t at, const DayFigures& figures) const;
    /// The days of the machine (and agent), `from` and `to` inclusive, oldest first; every time zone.
    std::vector<UsageDay> usageDays(const std::string& machineID,
                                    const std::optional<std::string>& agentID = std::nullopt,
                                    const std::optional<std::string>& from = std::nullopt,
                                    const std::optional<std::string>& to = std::nullopt) const;
    /// Tokens and cost of the machine's (and agent's) days from `from` on.
    Total usageTotal(const std::string& machineID, const std::optional<std::string>& agentID = std::nullopt,
                     const std::optional<std::string>& from = std::nullopt) const;

    /// Upserts a reported window: not a placeholder, usage known, no label key or account reference.
    UsageWindow saveUsageWindow(const std::string& machineID, const std::string& agentID,
                                const std::string& windowID, const WindowReading& reading) const;

    /// Enabled budgets that are not deleted, oldest first.
    std::vector<UsageBudget> activeBudgets() const;
    /// Records the alert unless one of that budget, period and level exists, in one transaction with
    /// an insert that leaves an existing row alone: nothing when it was recorded before, also by
    /// another writer meanwhile. A budget id without a budget row fails with the constraint error.
    std::optional<UsageAlertEvent> recordAlertIfNew(const std::string& budgetID, const std::string& periodKey,
                                                    std::int64_t level, std::int64_t at) const;
    /// Sets acked_ms to `at` in one update; whether the alert exists (acknowledged before or not).
    bool acknowledgeAlert(const std::string& budgetID, const std::string& periodKey, std::int64_t level,
                          std::int64_t at) const;

    /// Writes the status row (every column not given becomes NULL) and, for "ok" or "partial",
    /// records the agent as seen through usage at `observedMs` or now, in one transaction.
    UsageAgentStatus
    upsertAgentStatus(const std::string& machineID, const std::string& agentID, UsageAgentStatusStatus status,
                      std::optional<std::int64_t> observedMs = std::nullopt,
                      const std::optional<std::string>& errorCode = std::nullopt,
                      const std::optional<std::string>& sourceKind = std::nullopt,
                      const std::optional<std::string>& via = std::nullopt,
                      std::optional<UsageDailyAttribution> dailyAttribution = std::nullopt) const;
    /// upsertAgentStatus without via and daily attribution.
    UsageAgentStatus setUsageAgentStatus(const std::string& machineID, const std::string& agentID,
                                         UsageAgentStatusStatus status,
                                         std::optional<std::int64_t> observedMs = std::nullopt,
                                         const std::optional<std::string>& errorCode = std::nullopt,
                                         const std::optional<std::string>& sourceKind = std::nullopt) const;

    std::optional<PriceModel> price(const std::string& model, PriceModelSource source) const;
    /// In one transaction: removes the fetched and override prices (built-in ones stay), then upserts
    /// `prices` in order. The first failure rolls everything back.
    void replacePrices(const std::vector<PriceModel>& prices) const;

private:
    KXDB* database_;
};

} // namespace zentrova::db
