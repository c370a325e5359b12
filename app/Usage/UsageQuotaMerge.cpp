/*
 * Gathers quota observations one call at a time and then writes the outcome over a copy of a
 * section, judging staleness only at that point.
 */
#include "app/Usage/UsageQuotaMerge.hpp"

#include <algorithm>

namespace zentrova::app {

void UsageQuotaMerge::merge(const UsageQuotaObservation& observation) {
    // The check runs against the growing list, so a repeated id inside one observation is dropped
    // as well.
    for (const auto& window : observation.windows)
        if (std::none_of(windows.begin(), windows.end(), [&](const auto& w) { return w.id == window.id; }))
            windows.push_back(window);
    if (!reason)
        reason = observation.reason;
    if (observation.limitResetsAt)
        limitResetsAt =
            limitResetsAt ? std::max(*limitResetsAt, *observation.limitResetsAt) : *observation.limitResetsAt;
    // Both values are replaced together, so a reporting probe with no credits clears earlier ones.
    if (observation.reportsCredits) {
        credits = observation.credits;
        extraUsage = observation.extraUsage;
        reportsCredits = true;
    }
}

kit::UsageAgentSection UsageQuotaMerge::apply(kit::UsageAgentSection section, kit::UsageDate now) const {
    section.windows = markingStale(windows, now);
    // A reason survives only while no window is known.
    section.quotaReason = windows.empty() ? reason : std::nullopt;
    section.limitResetAt = limitResetsAt;
    if (reportsCredits) {
        section.credits = credits;
        section.extraUsage = extraUsage;
    }
    return section;
}

std::vector<kit::UsageQuotaWindow> UsageQuotaMerge::markingStale(std::vector<kit::UsageQuotaWindow> windows,
                                                                 kit::UsageDate now) {
    for (auto& window : windows) {
        // The limits differ at the edge: a reset exactly at `now` is stale, an observation exactly
        // 21600 seconds old is not.
        bool stale = window.stale == true || (window.resetsAt && *window.resetsAt <= now) ||
                     !window.observedAt || now - *window.observedAt > std::chrono::seconds(21600);
        window.stale = stale ? std::optional<bool>(true) : std::nullopt;
    }
    return windows;
}

} // namespace zentrova::app
