#pragma once
// The one-time import of the earlier application's usage alert settings and the alerts it had already
// fired, from the defaults store into usage_budget and usage_alert_event. Budget settings the database
// already holds are never overwritten.

#include "kit/Usage/UsageAlertSettings.hpp"
#include "store/Import/LegacyImport.hpp"

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace zentrova::store {

struct LegacyUsageAlertImport {
    static constexpr std::string_view importName = "usage_alerts";
    static constexpr std::string_view quotaEnabledKey = "usageAlertQuotaEnabled";
    static constexpr std::string_view dailyCostEnabledKey = "usageAlertDailyCostEnabled";
    static constexpr std::string_view dailyCostTotalKey = "usageAlertDailyCostTotalUSD";
    static constexpr std::string_view dailyCostAgentKey = "usageAlertDailyCostAgentUSD";
    /// Data holding the JSON alert marks.
    static constexpr std::string_view stateKey = "usageAlertState";
    static constexpr std::array<std::string_view, 5> sourceKeys = {
        quotaEnabledKey, dailyCostEnabledKey, dailyCostTotalKey, dailyCostAgentKey, stateKey};

    struct Report {
        bool settingsImported = false;
        std::int64_t marksImported = 0;
        friend bool operator==(const Report&, const Report&) = default;
    };

    /// The settings the four settings keys describe; missing or unusable values take their defaults
    /// (quota alerts on, daily cost alerts off, no limits). Only finite limits above 0 count.
    static kit::UsageAlertSettings settings(const LegacyImport::Values& values);

    /// Throws the framework's, the budget service's and the database's errors; the keys stay then.
    static std::pair<LegacyImport::Outcome, Report>
    run(db::KXDB& database, const std::string& machineID, platform::DefaultsStore& defaults,
        const std::optional<std::filesystem::path>& backupDirectory, const LegacyImport::Clock& now);
};

} // namespace zentrova::store
