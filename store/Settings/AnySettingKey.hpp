#pragma once
// A setting key of any value type, as the store and the list of all keys handle it.

#include "store/Settings/SettingKeyMetadata.hpp"
#include "store/Settings/SettingValue.hpp"

#include <string>

namespace zentrova::store {

class AnySettingKey {
public:
    virtual ~AnySettingKey() = default;
    virtual db::SettingSurface surface() const = 0;
    /// The text key, dotted lower snake case ("notify.quiet_hours_start_hour").
    virtual const std::string& key() const = 0;
    virtual const SettingKeyMetadata& metadata() const = 0;
    /// The typed default as the store's untyped value.
    virtual SettingValue defaultSettingValue() const = 0;
};

} // namespace zentrova::store
