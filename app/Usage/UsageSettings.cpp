/*
 * Resolves a Boolean switch from two places and writes it to both. A read tries the database row
 * first, then the defaults key, and ends at true, so a switch that was never stored is on. Both
 * reading overloads share that path; a write fills the defaults store before the database, which
 * may be absent.
 */
#include "app/Usage/UsageSettings.hpp"

#include "db/KXDB.hpp"
#include "db/Repositories/STRepository.hpp"
#include "platform/DefaultsStore.hpp"
#include "store/Conversation/KXStoreProvider.hpp"

namespace zentrova::app {

bool UsageSettings::boolValue(const std::string& settingKey, const std::string& legacyKey,
                              const platform::DefaultsStore& defaults,
                              const store::KXStoreProvider& provider) {
    return boolValue(settingKey, legacyKey, defaults, provider.current());
}

bool UsageSettings::boolValue(const std::string& settingKey, const std::string& legacyKey,
                              const platform::DefaultsStore& defaults,
                              const std::shared_ptr<db::KXDB>& database) {
    if (database) {
        std::optional<db::Setting> row;
        try {
            row = database->st().setting(db::SettingSurface::mac, settingKey);
        } catch (const std::exception&) {
            row.reset();
        }
        // A row marked deleted, or one holding text such as "1" or "TRUE", decides nothing and
        // falls through to the defaults key.
        if (row && !row->deletedMs) {
            if (row->valueJSON == "true")
                return true;
            if (row->valueJSON == "false")
                return false;
        }
    }
    // A stored value for which `asBool` gives no Boolean is passed over like a missing key.
    if (const auto legacy = defaults.value(legacyKey))
        if (const bool* value = legacy->asBool())
            return *value;
    return true;
}

void UsageSettings::setBool(const std::string& settingKey, const std::string& legacyKey, bool value,
                            platform::DefaultsStore& defaults, const std::shared_ptr<db::KXDB>& database,
                            std::chrono::system_clock::time_point at) {
    // Stored first and unconditionally, so the choice is kept even when no account database is
    // open.
    defaults.set(legacyKey, value);
    if (!database)
        return;
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch()).count();
    try {
        database->st().setSetting(db::SettingSurface::mac, settingKey, db::SettingScope::device,
                                  value ? "true" : "false", ms);
    } catch (const std::exception&) {
        // The defaults copy still holds the switch.
    }
}

} // namespace zentrova::app
