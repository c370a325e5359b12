#pragma once
// How exactly a section's usage is attributed to days; any other text reads as `unknown`.

#include "platform/WireEnum.hpp"

#include <optional>
#include <string_view>

namespace zentrova::kit {

enum class UsageDailyQuality { exact, sessionAttributed, unknown };

inline constexpr auto usageDailyQualityNames = platform::makeWireTable<UsageDailyQuality>(
    std::pair{UsageDailyQuality::exact, "exact"},
    std::pair{UsageDailyQuality::sessionAttributed, "session-attributed"},
    std::pair{UsageDailyQuality::unknown, "unknown"});

/// The case whose raw value is exactly `text`.
inline std::optional<UsageDailyQuality> usageDailyQualityFromRawValue(std::string_view text) {
    return usageDailyQualityNames.parse(text);
}
inline std::string_view rawValue(UsageDailyQuality value) {
    return usageDailyQualityNames.name(value);
}

} // namespace zentrova::kit
