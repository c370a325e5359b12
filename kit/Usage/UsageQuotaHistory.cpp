/*
 * Reduces one window's samples to a daily series in two passes: the first keeps the highest valid
 * share per local day, the second walks the requested days and looks each one up. Both passes
 * build the day key with the calendar's time zone; with different zones the lookups would miss.
 */
#include "kit/Usage/UsageQuotaHistory.hpp"

#include "kit/Usage/UsageAgentSection.hpp"

#include <cmath>
#include <map>
#include <string>

namespace zentrova::kit {

std::vector<std::optional<double>> UsageQuotaHistory::daily(const std::vector<UsageQuotaSample>& samples,
                                                            std::string_view id, UsageDate now, int days,
                                                            const domain::AppCalendar& calendar) {
    std::vector<std::optional<double>> out;
    if (days < 1)
        return out;
    std::map<std::string, double> highest;
    for (const auto& sample : samples) {
        // Invalid shares are dropped before the comparison, so they can't become a day's highest.
        if (sample.id != id || !std::isfinite(sample.usedPercent) || sample.usedPercent < 0 ||
            sample.usedPercent > 100)
            continue;
        auto day = UsageAgentSection::localDay(sample.at, calendar.timeZoneID);
        auto [it, inserted] = highest.emplace(std::move(day), sample.usedPercent);
        if (!inserted && sample.usedPercent > it->second)
            it->second = sample.usedPercent;
    }
    out.reserve(static_cast<std::size_t>(days));
    // For 3 days, k runs 2, 1, 0, which puts today last.
    for (int k = days - 1; k >= 0; --k) {
        const auto date = calendar.addingDays(-k, now).value_or(now);
        auto found = highest.find(UsageAgentSection::localDay(date, calendar.timeZoneID));
        out.push_back(found == highest.end() ? std::nullopt : std::optional(found->second));
    }
    return out;
}

} // namespace zentrova::kit
