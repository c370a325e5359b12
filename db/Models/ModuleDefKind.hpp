#pragma once
// What a module of the user interface is (module_def.kind).

#include "db/Core/KXDBStringEnum.hpp"

namespace zentrova::db {

enum class ModuleDefKind { page, section, entry };

template <>
struct KXDBStringEnumTraits<ModuleDefKind> {
    static constexpr std::string_view typeName = "ModuleDefKind";
    static constexpr auto table = platform::makeWireTable<ModuleDefKind>(
        std::pair{ModuleDefKind::page, "page"}, std::pair{ModuleDefKind::section, "section"},
        std::pair{ModuleDefKind::entry, "entry"});
};

} // namespace zentrova::db
