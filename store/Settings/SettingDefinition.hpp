#pragma once
// One setting as a settings screen lists it: its registry row, whether its module is visible, and
// its default and effective value as JSON text.

#include "db/Models/SettingDefBackedBy.hpp"
#include "db/Models/SettingDefValueType.hpp"
#include "db/Models/SettingScope.hpp"
#include "db/Models/SettingSurface.hpp"

#include <optional>
#include <string>

namespace zentrova::store {

struct SettingDefinition {
    db::SettingSurface surface{};
    std::string key;
    db::SettingScope scope{};
    db::SettingDefValueType valueType{};
    db::SettingDefBackedBy backedBy{};
    std::optional<std::string> backingRef;
    std::optional<std::string> legacyKey;
    std::string groupKey;
    bool uiVisible = true;
    std::optional<std::string> requiresModule;
    bool moduleVisible = true;
    std::optional<std::string> defaultJSON;
    std::optional<std::string> enumJSON;
    std::optional<std::string> effectiveValueJSON;
    bool isSet = false;

    /// Listed and its module visible.
    bool isVisible() const { return uiVisible && moduleVisible; }

    friend bool operator==(const SettingDefinition&, const SettingDefinition&) = default;
};

} // namespace zentrova::store
