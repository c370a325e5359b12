#pragma once
// What a schedule does when it fires: start an agent with its prompt, or only remind the user of it.

#include "platform/WireEnum.hpp"

#include <optional>
#include <string_view>
#include <utility>

namespace zentrova::kit {

enum class ScheduleKind { agent, reminder };

inline constexpr auto scheduleKindNames = platform::makeWireTable<ScheduleKind>(
    std::pair{ScheduleKind::agent, "agent"}, std::pair{ScheduleKind::reminder, "reminder"});

inline std::string_view rawValue(ScheduleKind kind) {
    return scheduleKindNames.name(kind);
}
/// Nothing for any text other than the two raw values (compared exactly).
inline std::optional<ScheduleKind> scheduleKindFromRaw(std::string_view raw) {
    return scheduleKindNames.parse(raw);
}

} // namespace zentrova::kit
