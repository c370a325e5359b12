#pragma once
// The user's choice of menu-bar text: the mark only, the mark with the tightest percent, or with a
// percent per agent.

#include "platform/WireEnum.hpp"

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace zentrova::kit {

enum class UsageMenuBarTextMode { iconOnly, tightest, perAgent };

inline constexpr auto usageMenuBarTextModeNames = platform::makeWireTable<UsageMenuBarTextMode>(
    std::pair{UsageMenuBarTextMode::iconOnly, "icon"}, std::pair{UsageMenuBarTextMode::tightest, "tightest"},
    std::pair{UsageMenuBarTextMode::perAgent, "per-agent"});

inline std::optional<UsageMenuBarTextMode> usageMenuBarTextModeFromRawValue(std::string_view text) {
    return usageMenuBarTextModeNames.parse(text);
}
inline std::string_view rawValue(UsageMenuBarTextMode value) {
    return usageMenuBarTextModeNames.name(value);
}
inline constexpr std::array<UsageMenuBarTextMode, 3> allUsageMenuBarTextModes = {
    UsageMenuBarTextMode::iconOnly, UsageMenuBarTextMode::tightest, UsageMenuBarTextMode::perAgent};
/// Looked up each time it is read.
std::string title(UsageMenuBarTextMode mode);

} // namespace zentrova::kit
