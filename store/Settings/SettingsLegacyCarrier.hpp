#pragma once
// The earlier storage of settings, which the settings store keeps up to date beside the database
// and, by the settings slice's mode, reads from. No operation fails towards its caller.

#include "db/Models/SettingSurface.hpp"
#include "store/Settings/SettingValue.hpp"

#include <optional>
#include <string_view>

namespace zentrova::store {

class SettingsLegacyCarrier {
public:
    virtual ~SettingsLegacyCarrier() = default;
    /// The value under a legacy key brought to the declared type, or nothing.
    virtual std::optional<SettingValue> read(db::SettingSurface surface, std::string_view key,
                                             db::SettingDefValueType type) = 0;
    virtual void write(const SettingValue& value, db::SettingSurface surface, std::string_view key,
                       db::SettingDefValueType type) = 0;
    virtual void remove(db::SettingSurface surface, std::string_view key) = 0;
};

} // namespace zentrova::store
