#pragma once
// How long a temporary notification rule lasts: an hour, the rest of today, until the end of tomorrow,
// or for good. Day boundaries follow the caller's calendar and zone, daylight-saving days included.

#include "domain/Localization/AppCalendar.hpp"
#include "platform/WireEnum.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace zentrova::store {

enum class NotifyMuteDuration { oneHour, today, tomorrow, forever };

inline constexpr auto notifyMuteDurationWire = platform::makeWireTable<NotifyMuteDuration>(
    std::pair{NotifyMuteDuration::oneHour, "oneHour"}, std::pair{NotifyMuteDuration::today, "today"},
    std::pair{NotifyMuteDuration::tomorrow, "tomorrow"}, std::pair{NotifyMuteDuration::forever, "forever"});

/// The title in the interface language.
std::string notifyMuteDurationTitle(NotifyMuteDuration duration);
/// The deadline in epoch milliseconds for a rule made at `from`; nothing for `forever`.
std::optional<std::int64_t> notifyMuteExpiry(NotifyMuteDuration duration, domain::AppCalendar::Date from,
                                             const domain::AppCalendar& calendar);

} // namespace zentrova::store
