#pragma once
// The effective value of a registered setting kept in the setting table: the live stored value,
// else the definition's default.

#include "db/Models/SettingDefBackedBy.hpp"
#include "db/Models/SettingScope.hpp"
#include "db/Models/SettingSurface.hpp"

#include <optional>
#include <string>

namespace zentrova::db {

struct KXEffectiveSetting {
    SettingSurface surface{};
    std::string key;
    SettingScope scope{};
    SettingDefBackedBy backedBy{};
    /// Nothing when there is no live stored value and the definition has no default.
    std::optional<std::string> valueJSON{};
    bool isSet = false;

    friend bool operator==(const KXEffectiveSetting&, const KXEffectiveSetting&) = default;
};

} // namespace zentrova::db
