#pragma once
// The settings family: settings with their stamps, the registry's setting and module definitions,
// sightings of agents and computers, and visibility overrides. A value over the facade; it keeps
// no state of its own.

#include "db/Core/TableRepository.hpp"
#include "db/Models/EntitySeen.hpp"
#include "db/Models/ModuleDef.hpp"
#include "db/Models/Setting.hpp"
#include "db/Models/SettingDef.hpp"
#include "db/Models/VisibilityOverride.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zentrova::db {

class STRepository {
public:
    explicit STRepository(KXDB& database)
        : database_(&database) {}

    KXDB& database() const { return *database_; }
    TableRepository<Setting> settings() const { return TableRepository<Setting>(*database_); }
    TableRepository<EntitySeen> entitySeen() const { return TableRepository<EntitySeen>(*database_); }
    TableRepository<VisibilityOverride> visibilityOverrides() const {
        return TableRepository<VisibilityOverride>(*database_);
    }
    TableRepository<ModuleDef> moduleDefs() const { return TableRepository<ModuleDef>(*database_); }
    TableRepository<SettingDef> settingDefs() const { return TableRepository<SettingDef>(*database_); }

    /// The stored row, soft-deleted or not.
    std::optional<Setting> setting(SettingSurface surface, const std::string& key) const;
    /// Writes the value as a local change in one transaction (a savepoint inside a caller's): not
    /// synced, not deleted, rev raised (1 for a new row), creation time and v kept, the device id
    /// kept unless a new one is given. Returns the row as written.
    Setting setSetting(SettingSurface surface, const std::string& key, SettingScope scope,
                       const std::string& valueJSON, std::int64_t at,
                       const std::optional<std::string>& originDeviceID = std::nullopt) const;
    /// Soft delete: deleted_ms and updated_ms set to `at`, rev raised; whether a row changed.
    bool removeSetting(SettingSurface surface, const std::string& key, std::int64_t at) const;
    /// Live account settings without a sync stamp, oldest change first; a negative limit is none.
    std::vector<Setting> dirtyAccountSettings(std::int64_t limit) const;

    std::optional<EntitySeen> seen(EntitySeenEntityType type, const std::string& entityID) const;
    /// Records a sighting in one statement: a new row keeps `via` and `at` as its first sighting
    /// for good; later calls only raise the last sighting and update time. Returns the stored row.
    /// (store::VisibilityWriteThrough::recordSeen keeps its own rule: an earlier sighting moves the
    /// first one back, and "installed" sticks as the reason.)
    EntitySeen recordSeen(EntitySeenEntityType type, const std::string& entityID, EntitySeenVia via,
                          std::int64_t at) const;

private:
    KXDB* database_;
};

} // namespace zentrova::db
