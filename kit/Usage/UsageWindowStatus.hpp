#pragma once
// The provider's verdict on a quota window; any other text reads as `unknown`.

#include "platform/WireEnum.hpp"

#include <optional>
#include <string_view>

namespace zentrova::kit {

enum class UsageWindowStatus { allowed, warning, rejected, unknown };

inline constexpr auto usageWindowStatusNames = platform::makeWireTable<UsageWindowStatus>(
    std::pair{UsageWindowStatus::allowed, "allowed"}, std::pair{UsageWindowStatus::warning, "warning"},
    std::pair{UsageWindowStatus::rejected, "rejected"}, std::pair{UsageWindowStatus::unknown, "unknown"});

/// The case whose raw value is exactly `text`.
inline std::optional<UsageWindowStatus> usageWindowStatusFromRawValue(std::string_view text) {
    return usageWindowStatusNames.parse(text);
}
inline std::string_view rawValue(UsageWindowStatus value) {
    return usageWindowStatusNames.name(value);
}

} // namespace zentrova::kit
