#pragma once
// The app a setting belongs to (setting.surface, setting_def.surface); "shared" applies to every
// surface.

#include "db/Core/KXDBStringEnum.hpp"

namespace zentrova::db {

enum class SettingSurface { phone, watch, mac, cli, shared };

template <>
struct KXDBStringEnumTraits<SettingSurface> {
    static constexpr std::string_view typeName = "SettingSurface";
    static constexpr auto table = platform::makeWireTable<SettingSurface>(
        std::pair{SettingSurface::phone, "phone"}, std::pair{SettingSurface::watch, "watch"},
        std::pair{SettingSurface::mac, "mac"}, std::pair{SettingSurface::cli, "cli"},
        std::pair{SettingSurface::shared, "shared"});
};

} // namespace zentrova::db
