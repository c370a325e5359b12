/*
 * Puts a no-throw face on the budget service for callers that only show or save settings and
 * alerts. Each call builds a fresh service from the database, machine id and calendar, so nothing
 * but the database carries over between calls. A result of false or an empty list therefore does
 * not tell a missing database from a failed service.
 */
#include "app/Usage/UsageAlertStore.hpp"

#include "db/KXDB.hpp"
#include "kit/Usage/UsageSnapshotV2.hpp"
#include "store/Usage/UsageBudgetService.hpp"

namespace zentrova::app {

kit::UsageAlertSettings UsageAlertStore::loadSettings(kit::UsageDate now) const {
    if (!database)
        return {};
    try {
        return store::UsageBudgetService(*database, machineID, calendar).settingsOrDefaults(now);
    } catch (const std::exception&) {
        return {};
    }
}

bool UsageAlertStore::saveSettings(const kit::UsageAlertSettings& settings, kit::UsageDate now) const {
    if (!database)
        return false;
    try {
        store::UsageBudgetService(*database, machineID, calendar).save(settings, now);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

std::vector<store::UsageBudgetAlert> UsageAlertStore::evaluate(const kit::UsageSnapshotV2& snapshot,
                                                               kit::UsageDate now) const {
    if (!database)
        return {};
    try {
        return store::UsageBudgetService(*database, machineID, calendar).evaluate(snapshot, now);
    } catch (const std::exception&) {
        return {};
    }
}

} // namespace zentrova::app
