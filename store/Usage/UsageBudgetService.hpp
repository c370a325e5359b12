#pragma once
// The usage alert settings the user edits, stored as usage_budget rows (whose schema the phone shares),
// and the alerts a snapshot raises against them, each recorded in usage_alert_event so that it fires
// once per budget, period and level. Also imports the alert state of the earlier application once.
//
// A value made per use; all state lives in the two tables. Runs on the caller's thread and throws the
// database's errors.

#include "domain/Localization/AppCalendar.hpp"
#include "kit/Usage/UsageAlertSettings.hpp"
#include "kit/Usage/UsageAlertState.hpp"
#include "kit/Usage/UsageDate.hpp"
#include "store/Usage/UsageBudgetAlert.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace zentrova::db {
class KXDB;
struct UsageBudget;
} // namespace zentrova::db
namespace zentrova::kit {
struct UsageSnapshotV2;
}

namespace zentrova::store {

class UsageBudgetService {
public:
    /// The level of every daily-cost alert.
    static constexpr std::int64_t dailyCostLevel = 100;

    UsageBudgetService(db::KXDB& database, std::string machineID, domain::AppCalendar calendar);

    /// The settings the stored budgets describe; nothing when no budget row is stored.
    std::optional<kit::UsageAlertSettings> settings() const;
    /// As `settings`, storing the defaults first when there are none.
    kit::UsageAlertSettings settingsOrDefaults(kit::UsageDate now) const;
    /// Replaces the budgets by those the settings describe, in one transaction.
    void save(const kit::UsageAlertSettings& settings, kit::UsageDate now) const;
    void importLegacy(bool quotaEnabled, bool dailyCostEnabled, std::optional<double> dailyCostTotalUSD,
                      const std::map<std::string, double>& dailyCostAgentUSD, kit::UsageDate now) const;
    std::vector<db::UsageBudget> activeBudgets() const;
    /// The alerts the snapshot raises for the first time, each recorded.
    std::vector<UsageBudgetAlert> evaluate(const kit::UsageSnapshotV2& snapshot, kit::UsageDate now) const;
    /// Records the alerts the earlier application had shown; how many event rows were new.
    std::int64_t importLegacyState(const kit::UsageAlertState& state, kit::UsageDate now) const;
    bool acknowledge(const std::string& budgetID, const std::string& periodKey, std::int64_t level,
                     kit::UsageDate at) const;

    /// The alert state the recorded events of the active budgets stand for.
    kit::UsageAlertState loadState(const std::vector<db::UsageBudget>& active) const;

private:
    db::KXDB* database_;
    std::string machineID_;
    domain::AppCalendar calendar_;
};

} // namespace zentrova::store
