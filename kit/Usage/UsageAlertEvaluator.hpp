#pragma once
// Turns each new usage snapshot into the alerts the user gets: quota windows at 80 % and 90 % once per
// window instance and level, daily cost limits once per local day, scope and limit. All memory is in
// the caller's `UsageAlertState`.

#include "domain/Localization/AppCalendar.hpp"
#include "kit/Usage/UsageAlert.hpp"
#include "kit/Usage/UsageAlertSettings.hpp"
#include "kit/Usage/UsageAlertState.hpp"
#include "kit/Usage/UsageDate.hpp"
#include "kit/Usage/UsageQuotaWindow.hpp"
#include "kit/Usage/UsageSnapshotV2.hpp"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zentrova::kit {

struct UsageAlertEvaluator {
    /// Percent, in the order they are tried.
    static constexpr std::array<int, 2> quotaThresholds = {90, 80};

    UsageAlertSettings settings{};
    domain::AppCalendar calendar{};

    /// The new alerts, quota alerts first (section, then window order), then per-agent cost alerts,
    /// the total last; `state` is pruned and updated in place. The caller must not evaluate two
    /// snapshots against one state at the same time.
    std::vector<UsageAlert> evaluate(const UsageSnapshotV2& snapshot, UsageDate now,
                                     UsageAlertState& state) const;

    /// "%04d-%02d-%02d" in the calendar.
    static std::string localDay(UsageDate date, const domain::AppCalendar& calendar);
    /// The id of one instance of a window and when it ends: by its reset time, else by the local day
    /// of its observation (ending at the next local midnight).
    static std::pair<std::string, UsageDate> windowIdentity(std::string_view agent,
                                                            const UsageQuotaWindow& window,
                                                            UsageDate observedAt,
                                                            const domain::AppCalendar& calendar);
    /// The alerts' own short agent names.
    static std::string displayName(std::string_view agent);
    /// "今天 HH:mm", "明天 HH:mm" or "M月d日 HH:mm" as the string tables word them, in the calendar's zone.
    static std::string resetText(UsageDate reset, UsageDate now, const domain::AppCalendar& calendar);
    /// "cost|" scope "|" day "|" the limit in whole cents; nothing for a limit that is not a finite
    /// amount above 0 (such a limit is ignored).
    static std::optional<std::string> costKey(std::string_view scope, std::string_view day, double limit);
};

} // namespace zentrova::kit
