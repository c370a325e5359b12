#pragma once
// The registry row of one setting: its code, where its value lives, the key the earlier application
// kept it under, its settings group and its default as JSON text.

#include "db/Models/SettingDefBackedBy.hpp"
#include "db/Models/SettingDefValueType.hpp"
#include "db/Models/SettingScope.hpp"
#include "db/Models/SettingSurface.hpp"

#include <optional>
#include <string>

namespace zentrova::store {

struct SettingKeyMetadata {
    /// "S-" and three digits, unique in the registry.
    std::string id;
    db::SettingSurface surface{};
    db::SettingScope scope{};
    db::SettingDefValueType valueType{};
    db::SettingDefBackedBy backedBy{};
    std::optional<std::string> backingRef;
    std::optional<std::string> legacyKey;
    std::string groupKey;
    bool uiVisible = true;
    std::optional<std::string> requiresModule;
    std::string registryDefaultJSON;
    /// The template ("permission_fingerprint.<id>") of a template row; absent otherwise.
    std::optional<std::string> pattern;

    friend bool operator==(const SettingKeyMetadata&, const SettingKeyMetadata&) = default;
};

} // namespace zentrova::store
