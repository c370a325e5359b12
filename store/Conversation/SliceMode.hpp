#pragma once
// Which storage serves a slice: the earlier storage alone (off), the earlier storage compared with
// the database beside it (shadow), or the database (on).

#include "db/Core/KXDBStringEnum.hpp"

#include <optional>
#include <string_view>

namespace zentrova::store {

enum class SliceMode { off, shadow, on };

/// "on" and "shadow" name their modes; any other text, and none, is off.
SliceMode parseSliceMode(std::optional<std::string_view> text);

} // namespace zentrova::store

namespace zentrova::db {

template <>
struct KXDBStringEnumTraits<store::SliceMode> {
    static constexpr std::string_view typeName = "SliceMode";
    static constexpr auto table = platform::makeWireTable<store::SliceMode>(
        std::pair{store::SliceMode::off, "off"}, std::pair{store::SliceMode::shadow, "shadow"},
        std::pair{store::SliceMode::on, "on"});
};

} // namespace zentrova::db
