#pragma once
// A quota window's samples folded into the highest used share per local day.

#include "domain/Localization/AppCalendar.hpp"
#include "kit/Usage/UsageQuotaSample.hpp"

#include <optional>
#include <string_view>
#include <vector>

namespace zentrova::kit {

struct UsageQuotaHistory {
    /// One entry per local day of the last `days` days ending with today's, oldest first: the highest
    /// share sampled that day (0 to 100), or nothing. Empty for `days` below 1.
    static std::vector<std::optional<double>> daily(const std::vector<UsageQuotaSample>& samples,
                                                    std::string_view id, UsageDate now, int days,
                                                    const domain::AppCalendar& calendar);
};

} // namespace zentrova::kit
