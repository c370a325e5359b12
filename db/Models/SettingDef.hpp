#pragma once
// One definition of the setting registry: surface, key, scope, value type, default, where the value
// lives and how the settings page shows it.

#include "db/Core/KXDBRecord.hpp"
#include "db/Models/SettingDefBackedBy.hpp"
#include "db/Models/SettingDefValueType.hpp"
#include "db/Models/SettingScope.hpp"
#include "db/Models/SettingSurface.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace zentrova::db {

struct SettingDef {
    SettingSurface surface{};
    std::string key;
    SettingScope scope{};
    SettingDefValueType valueType{};
    std::optional<std::string> defaultJSON{};
    std::optional<std::string> enumJSON{};
    SettingDefBackedBy backedBy{};
    std::optional<std::string> backingRef{};
    std::optional<std::string> legacyKey{};
    std::string groupKey;
    bool uiVisible = false;
    std::optional<std::string> requiresModule{};
    std::optional<std::int64_t> deprecatedMs{};
    std::int64_t updatedMs = 0;
    std::int64_t v = 0;

    /// The "setting_def" table: its columns in order, its key and soft-delete column.
    static const KXDBTableSchema& table();
    /// Throws the row getters' KXDBError at the first bad column.
    static SettingDef fromRow(const SQLiteRow& row);
    KXDBStoredValues storedValues() const;

    friend bool operator==(const SettingDef&, const SettingDef&) = default;
};

} // namespace zentrova::db
