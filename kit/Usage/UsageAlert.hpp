#pragma once
// One usage alert for the user: a quota window past 80 % or 90 %, or a daily cost that reached its
// limit, with the notification's title and body and the figures behind it.

#include "kit/Usage/UsageDate.hpp"
#include "platform/WireEnum.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace zentrova::kit {

struct UsageAlert {
    enum class Kind { quotaWarning, quotaCritical, dailyCostAgent, dailyCostTotal };

    /// Absent for the daily total.
    std::optional<std::string> agent{};
    Kind kind = Kind::quotaWarning;
    /// The window identity (quota) or the cost key (cost).
    std::string dedupeKey{};
    std::string title{};
    std::string body{};
    UsageDate createdAt{};
    /// Quota: the window's used share, not rounded.
    std::optional<double> usedPercent{};
    std::optional<UsageDate> resetAt{};
    /// Cost: the cost that reached the limit, and the limit.
    std::optional<double> costUSD{};
    std::optional<double> thresholdUSD{};
    std::optional<std::string> pricesAsOf{};
    bool isLowerBound = false;

    friend bool operator==(const UsageAlert&, const UsageAlert&) = default;
};

inline constexpr auto usageAlertKindNames =
    platform::makeWireTable<UsageAlert::Kind>(std::pair{UsageAlert::Kind::quotaWarning, "quotaWarning"},
                                              std::pair{UsageAlert::Kind::quotaCritical, "quotaCritical"},
                                              std::pair{UsageAlert::Kind::dailyCostAgent, "dailyCostAgent"},
                                              std::pair{UsageAlert::Kind::dailyCostTotal, "dailyCostTotal"});

inline std::optional<UsageAlert::Kind> usageAlertKindFromRawValue(std::string_view text) {
    return usageAlertKindNames.parse(text);
}
inline std::string_view rawValue(UsageAlert::Kind value) {
    return usageAlertKindNames.name(value);
}

} // namespace zentrova::kit
