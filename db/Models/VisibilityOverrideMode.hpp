#pragma once
// The user's explicit choice of a visibility override (visibility_override.mode).

#include "db/Core/KXDBStringEnum.hpp"

namespace zentrova::db {

enum class VisibilityOverrideMode { show, hide };

template <>
struct KXDBStringEnumTraits<VisibilityOverrideMode> {
    static constexpr std::string_view typeName = "VisibilityOverrideMode";
    static constexpr auto table = platform::makeWireTable<VisibilityOverrideMode>(
        std::pair{VisibilityOverrideMode::show, "show"}, std::pair{VisibilityOverrideMode::hide, "hide"});
};

} // namespace zentrova::db
