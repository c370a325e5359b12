/*
 * Pairs each value type with its stored text, which for three of them differs from the enumerator.
 */
#pragma once
// The JSON type of a setting value (setting_def.value_type).

#include "db/Core/KXDBStringEnum.hpp"

namespace zentrova::db {

// The names bool, int and enum are C++ keywords, so the enumerators are spelled out while the
// table keeps the short texts.
enum class SettingDefValueType { boolean, integer, real, string, enumeration, json };

template <>
struct KXDBStringEnumTraits<SettingDefValueType> {
    static constexpr std::string_view typeName = "SettingDefValueType";
    static constexpr auto table = platform::makeWireTable<SettingDefValueType>(
        std::pair{SettingDefValueType::boolean, "bool"}, std::pair{SettingDefValueType::integer, "int"},
        std::pair{SettingDefValueType::real, "real"}, std::pair{SettingDefValueType::string, "string"},
        std::pair{SettingDefValueType::enumeration, "enum"}, std::pair{SettingDefValueType::json, "json"});
};

} // namespace zentrova::db
