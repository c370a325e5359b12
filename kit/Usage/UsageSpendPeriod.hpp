#pragma once
// The period over which the usage window sums each agent's spend.

#include "platform/WireEnum.hpp"

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace zentrova::kit {

enum class UsageSpendPeriod { today, week, month };

inline constexpr auto usageSpendPeriodNames = platform::makeWireTable<UsageSpendPeriod>(
    std::pair{UsageSpendPeriod::today, "today"}, std::pair{UsageSpendPeriod::week, "week"},
    std::pair{UsageSpendPeriod::month, "month"});

inline std::optional<UsageSpendPeriod> usageSpendPeriodFromRawValue(std::string_view text) {
    return usageSpendPeriodNames.parse(text);
}
inline std::string_view rawValue(UsageSpendPeriod value) {
    return usageSpendPeriodNames.name(value);
}
inline constexpr std::array<UsageSpendPeriod, 3> allUsageSpendPeriods = {
    UsageSpendPeriod::today, UsageSpendPeriod::week, UsageSpendPeriod::month};
/// "今天", "近 7 天" or "近 30 天".
std::string title(UsageSpendPeriod period);

} // namespace zentrova::kit
