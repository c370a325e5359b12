#pragma once
// The earlier storage over a user-defaults store: the phone, watch and shared settings under
// "zentrova." and their legacy key, the Mac and command-line ones under the legacy key itself, and
// the members of the earlier notification-settings object (one JSON object stored as bytes) for the
// legacy keys "notificationSettings.<member>".

#include "platform/DefaultsStore.hpp"
#include "store/Settings/SettingsLegacyCarrier.hpp"

#include <mutex>
#include <string>

namespace zentrova::store {

class UserDefaultsSettingsLegacyCarrier final : public SettingsLegacyCarrier {
public:
    static constexpr std::string_view notificationSettingsKey = "zentrova.notificationSettings";

    /// A carrier over `defaults`, which must outlive it.
    explicit UserDefaultsSettingsLegacyCarrier(platform::DefaultsStore& defaults);

    std::optional<SettingValue> read(db::SettingSurface surface, std::string_view key,
                                     db::SettingDefValueType type) override;
    void write(const SettingValue& value, db::SettingSurface surface, std::string_view key,
               db::SettingDefValueType type) override;
    void remove(db::SettingSurface surface, std::string_view key) override;

    /// The user-defaults key of a legacy key on a surface.
    static std::string storageKey(db::SettingSurface surface, std::string_view legacyKey);
    /// A stored user-defaults object brought to a declared type.
    static std::optional<SettingValue> convert(const platform::DefaultsValue& stored,
                                               db::SettingDefValueType type);

private:
    static std::optional<std::string> nestedProperty(std::string_view legacyKey);

    platform::DefaultsStore& defaults_;
    // Member updates read, change and store the whole notification object; two must not interleave.
    std::mutex notificationLock_;
};

} // namespace zentrova::store
