#pragma once
// What a quota window's figures are worth now: current, old, past its reset, a placeholder, or without a used
// share.

#include "platform/WireEnum.hpp"

#include <optional>
#include <string_view>

namespace zentrova::kit {

enum class UsageQuotaWindowState { active, stale, expired, placeholder, usageUnknown };

inline constexpr auto usageQuotaWindowStateNames = platform::makeWireTable<UsageQuotaWindowState>(
    std::pair{UsageQuotaWindowState::active, "active"}, std::pair{UsageQuotaWindowState::stale, "stale"},
    std::pair{UsageQuotaWindowState::expired, "expired"},
    std::pair{UsageQuotaWindowState::placeholder, "placeholder"},
    std::pair{UsageQuotaWindowState::usageUnknown, "usageUnknown"});

/// The case whose raw value is exactly `text`.
inline std::optional<UsageQuotaWindowState> usageQuotaWindowStateFromRawValue(std::string_view text) {
    return usageQuotaWindowStateNames.parse(text);
}
inline std::string_view rawValue(UsageQuotaWindowState value) {
    return usageQuotaWindowStateNames.name(value);
}

/// True for the states whose used share is drawn as a bar (active and stale).
inline bool drawsBar(UsageQuotaWindowState state) {
    return state == UsageQuotaWindowState::active || state == UsageQuotaWindowState::stale;
}

} // namespace zentrova::kit
