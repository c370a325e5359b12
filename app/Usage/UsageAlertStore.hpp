#pragma once
// The usage alert settings and budget alerts of one machine over the account database: loads and saves
// the settings and evaluates a snapshot against the budgets. Never fails: without a database, or when
// the budget service fails, the defaults, false or no alerts.

#include "domain/Localization/AppCalendar.hpp"
#include "kit/Usage/UsageAlertSettings.hpp"
#include "kit/Usage/UsageDate.hpp"
#include "store/Usage/UsageBudgetAlert.hpp"

#include <memory>
#include <string>
#include <vector>

namespace zentrova::db {
class KXDB;
}
namespace zentrova::kit {
struct UsageSnapshotV2;
}

namespace zentrova::app {

struct UsageAlertStore {
    std::shared_ptr<db::KXDB> database;
    std::string machineID;
    /// The calendar budget periods are counted in; the system's by default.
    domain::AppCalendar calendar = domain::AppCalendar::current();

    kit::UsageAlertSettings loadSettings(kit::UsageDate now) const;
    bool saveSettings(const kit::UsageAlertSettings& settings, kit::UsageDate now) const;
    std::vector<store::UsageBudgetAlert> evaluate(const kit::UsageSnapshotV2& snapshot,
                                                  kit::UsageDate now) const;
};

} // namespace zentrova::app
