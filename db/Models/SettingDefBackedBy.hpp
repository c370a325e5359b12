/*
 * Pairs each place a setting can live with the text stored for it; the database never sees the
 * enumerators' numbers.
 */
#pragma once
// Where a setting value lives (setting_def.backed_by).

#include "db/Core/KXDBStringEnum.hpp"

namespace zentrova::db {

// A value-initialized field, as in SettingDef, starts as the first enumerator, setting.
enum class SettingDefBackedBy { setting, table, derived, external };

template <>
struct KXDBStringEnumTraits<SettingDefBackedBy> {
    static constexpr std::string_view typeName = "SettingDefBackedBy";
    static constexpr auto table = platform::makeWireTable<SettingDefBackedBy>(
        std::pair{SettingDefBackedBy::setting, "setting"}, std::pair{SettingDefBackedBy::table, "table"},
        std::pair{SettingDefBackedBy::derived, "derived"},
        std::pair{SettingDefBackedBy::external, "external"});
};

} // namespace zentrova::db
