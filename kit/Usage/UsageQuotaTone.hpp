#pragma once
// The colour class of a quota window; the views map it to colours.

#include "platform/WireEnum.hpp"

#include <optional>
#include <string_view>

namespace zentrova::kit {

enum class UsageQuotaTone { normal, warning, critical, unknown };

inline constexpr auto usageQuotaToneNames = platform::makeWireTable<UsageQuotaTone>(
    std::pair{UsageQuotaTone::normal, "normal"}, std::pair{UsageQuotaTone::warning, "warning"},
    std::pair{UsageQuotaTone::critical, "critical"}, std::pair{UsageQuotaTone::unknown, "unknown"});

/// The case whose raw value is exactly `text`.
inline std::optional<UsageQuotaTone> usageQuotaToneFromRawValue(std::string_view text) {
    return usageQuotaToneNames.parse(text);
}
inline std::string_view rawValue(UsageQuotaTone value) {
    return usageQuotaToneNames.name(value);
}

} // namespace zentrova::kit
