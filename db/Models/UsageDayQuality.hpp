/*
 * Ties each level of completeness to the text stored for it, so records keep the enum by name and
 * not by number.
 */
#pragma once
// How complete a day's usage figures are (usage_day.quality).

#include "db/Core/KXDBStringEnum.hpp"

namespace zentrova::db {

enum class UsageDayQuality { complete, partial, estimated };

template <>
struct KXDBStringEnumTraits<UsageDayQuality> {
    static constexpr std::string_view typeName = "UsageDayQuality";
    // Rows already written hold these strings, so changing one cuts them off.
    static constexpr auto table = platform::makeWireTable<UsageDayQuality>(
        std::pair{UsageDayQuality::complete, "complete"}, std::pair{UsageDayQuality::partial, "partial"},
        std::pair{UsageDayQuality::estimated, "estimated"});
};

} // namespace zentrova::db
