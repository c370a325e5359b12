#pragma once
// Everything a usage snapshot says about one agent on one computer: whether collecting worked, its
// totals for today and the week, its usage per day, model and session, its activity block, its quota
// windows, credits and extra usage, and where the numbers come from.

#include "kit/Usage/UsageActivityV2.hpp"
#include "kit/Usage/UsageAgentStatus.hpp"
#include "kit/Usage/UsageCredits.hpp"
#include "kit/Usage/UsageDailyQuality.hpp"
#include "kit/Usage/UsageDate.hpp"
#include "kit/Usage/UsageExtraUsage.hpp"
#include "kit/Usage/UsageModelUsage.hpp"
#include "kit/Usage/UsageQuotaWindow.hpp"
#include "kit/Usage/UsageSeriesPoint.hpp"
#include "kit/Usage/UsageSessionV2.hpp"
#include "kit/Usage/UsageSource.hpp"
#include "kit/Usage/UsageTotalsV2.hpp"
#include "platform/JsonFwd.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zentrova::kit {

struct UsageAgentSection {
    /// The agent's id (see UsageAgentID).
    std::string agent{};
    UsageAgentStatus status = UsageAgentStatus::error;
    /// Short kebab-case reason of a status other than ok ("no-token-data").
    std::optional<std::string> errorCode{};
    std::optional<UsageDate> observedAt{};
    std::optional<UsageSource> source{};
    std::optional<UsageDailyQuality> dailyQuality{};
    /// Totals of the local day named by their `start`.
    std::optional<UsageTotalsV2> today{};
    std::optional<UsageTotalsV2> week{};
    std::vector<UsageSeriesPoint> series{};
    std::vector<UsageModelUsage> models{};
    std::vector<UsageSessionV2> sessions{};
    std::optional<UsageActivityV2> activity{};
    std::vector<UsageQuotaWindow> windows{};
    std::optional<std::string> pricesAsOf{};
    std::optional<std::string> priceSource{};
    std::optional<UsageDate> limitResetAt{};
    std::optional<std::string> quotaReason{};
    std::optional<UsageCredits> credits{};
    std::optional<UsageExtraUsage> extraUsage{};

    /// The Gregorian day of `date` in the zone, "yyyy-MM-dd" (four-digit year).
    static std::string localDay(UsageDate date, std::string_view timeZoneID);
    /// `today` while it still describes the current local day: nothing when its `start` names another
    /// day of the given zone; with no zone, or no `start`, `today` as it is.
    std::optional<UsageTotalsV2> currentToday(UsageDate now,
                                              const std::optional<std::string>& timeZoneID) const;
    /// Today's tokens that were not cache reads: input + output + cache writes, or total minus cache
    /// reads when that sum is 0 and both are known (a zero sum with no cache-read count is 0).
    std::optional<std::int64_t> currentFreshToday(UsageDate now,
                                                  const std::optional<std::string>& timeZoneID) const;
    /// The "day" points of `series`, oldest first (stable for equal days).
    std::vector<UsageSeriesPoint> daySeries() const;
    /// True for status ok or partial with `today` present.
    bool hasData() const;

    /// Throws JsonError for a value that is not an object and, without a text "agent", missingKey
    /// "section without agent". Every other defect costs only its field or list element.
    static UsageAgentSection decode(const platform::Json& json);
    /// "agent", "status" and the four lists always; other fields when present.
    platform::Json encode() const;

    friend bool operator==(const UsageAgentSection&, const UsageAgentSection&) = default;
};

} // namespace zentrova::kit
