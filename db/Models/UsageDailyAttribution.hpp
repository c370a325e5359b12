#pragma once
// Whether an agent's daily totals are exact or attributed to days through its sessions
// (usage_agent_status.daily_attribution).

#include "db/Core/KXDBStringEnum.hpp"

namespace zentrova::db {

enum class UsageDailyAttribution { exact, sessionAttributed };

template <>
struct KXDBStringEnumTraits<UsageDailyAttribution> {
    static constexpr std::string_view typeName = "UsageDailyAttribution";
    static constexpr auto table = platform::makeWireTable<UsageDailyAttribution>(
        std::pair{UsageDailyAttribution::exact, "exact"},
        std::pair{UsageDailyAttribution::sessionAttributed, "session_attributed"});
};

} // namespace zentrova::db
