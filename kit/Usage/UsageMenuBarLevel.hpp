#pragma once
// The alert level of the quota section and of the menu bar.

#include "platform/WireEnum.hpp"

#include <optional>
#include <string_view>

namespace zentrova::kit {

enum class UsageMenuBarLevel { normal, warning, critical, unavailable };

inline constexpr auto usageMenuBarLevelNames = platform::makeWireTable<UsageMenuBarLevel>(
    std::pair{UsageMenuBarLevel::normal, "normal"}, std::pair{UsageMenuBarLevel::warning, "warning"},
    std::pair{UsageMenuBarLevel::critical, "critical"},
    std::pair{UsageMenuBarLevel::unavailable, "unavailable"});

/// The case whose raw value is exactly `text`.
inline std::optional<UsageMenuBarLevel> usageMenuBarLevelFromRawValue(std::string_view text) {
    return usageMenuBarLevelNames.parse(text);
}
inline std::string_view rawValue(UsageMenuBarLevel value) {
    return usageMenuBarLevelNames.name(value);
}

} // namespace zentrova::kit
