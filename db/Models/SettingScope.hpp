#pragma once
// Whether a setting belongs to this installation or follows the account (setting.scope,
// setting_def.scope).

#include "db/Core/KXDBStringEnum.hpp"

namespace zentrova::db {

enum class SettingScope { device, account };

template <>
struct KXDBStringEnumTraits<SettingScope> {
    static constexpr std::string_view typeName = "SettingScope";
    static constexpr auto table = platform::makeWireTable<SettingScope>(
        std::pair{SettingScope::device, "device"}, std::pair{SettingScope::account, "account"});
};

} // namespace zentrova::db
