#pragma once
// The one reader of internet date-times ("2025-01-02T03:04:05Z", "2025-01-02T03:04:05.678+01:30"):
// dates that other computers and tools send. Read by hand, without the locale or the time zone of
// this machine.

#include <chrono>
#include <optional>
#include <string_view>

namespace zentrova::platform {

/// "YYYY-MM-DDTHH:MM:SS", an optional fraction of one or more digits, then "Z" or an offset "+HH:MM"
/// or "+HHMM" (or with "-"); nothing for any other text, for a day the month does not have and for a
/// date the system clock cannot hold. Kept to the millisecond (finer digits cut off).
std::optional<std::chrono::system_clock::time_point> parseInternetDate(std::string_view text);

} // namespace zentrova::platform
