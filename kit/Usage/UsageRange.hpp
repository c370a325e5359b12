#pragma once
// The range of days of the usage window's day bars and of the CSV export.

#include "platform/WireEnum.hpp"

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace zentrova::kit {

enum class UsageRange { seven, fourteen };

inline constexpr auto usageRangeNames = platform::makeWireTable<UsageRange>(
    std::pair{UsageRange::seven, "seven"}, std::pair{UsageRange::fourteen, "fourteen"});

/// Exactly "seven" or "fourteen".
inline std::optional<UsageRange> usageRangeFromRawValue(std::string_view text) {
    return usageRangeNames.parse(text);
}
inline std::string_view rawValue(UsageRange value) {
    return usageRangeNames.name(value);
}
inline constexpr std::array<UsageRange, 2> allUsageRanges = {UsageRange::seven, UsageRange::fourteen};
/// 7 or 14.
inline int days(UsageRange range) {
    return range == UsageRange::seven ? 7 : 14;
}
/// "7 天" or "14 天".
std::string title(UsageRange range);

} // namespace zentrova::kit
