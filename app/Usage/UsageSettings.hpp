#pragma once
// The Boolean usage switches: the synced settings row (surface mac) wins when it says exactly "true"
// or "false", then the earlier defaults key, else on. Writing stores both.

#include <chrono>
#include <memory>
#include <string>

namespace zentrova::db {
class KXDB;
}
namespace zentrova::platform {
class DefaultsStore;
}
namespace zentrova::store {
class KXStoreProvider;
} // namespace zentrova::store

namespace zentrova::app {

struct UsageSettings {
    UsageSettings() = delete;

    static constexpr const char* reportingSettingKey = "usage_reporting.enabled";
    static constexpr const char* reportingLegacyKey = "usageReportingEnabled";
    static std::string agentSettingKey(const std::string& agentID) {
        return "usage.agent_enabled." + agentID;
    }
    static std::string agentLegacyKey(const std::string& agentID) { return "usageAgentEnabled." + agentID; }

    /// Over `provider`'s current database.
    static bool boolValue(const std::string& settingKey, const std::string& legacyKey,
                          const platform::DefaultsStore& defaults, const store::KXStoreProvider& provider);
    /// Over `database` (null: no database open). A row that cannot be read counts as none.
    static bool boolValue(const std::string& settingKey, const std::string& legacyKey,
                          const platform::DefaultsStore& defaults, const std::shared_ptr<db::KXDB>& database);
    /// Stores the Bool under `legacyKey` and, with a database, the settings row (scope device, value
    /// "true" or "false", revision raised). A database failure is ignored.
    static void setBool(const std::string& settingKey, const std::string& legacyKey, bool value,
                        platform::DefaultsStore& defaults, const std::shared_ptr<db::KXDB>& database,
                        std::chrono::system_clock::time_point at);
};

} // namespace zentrova::app
