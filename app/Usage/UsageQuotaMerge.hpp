#pragma once
// The observations of all quota probes of one agent folded into one, in probe order, and laid over the
// agent's section: the probes decide its windows, quota reason and limit reset; credits only when a
// probe reports them.

#include "app/Usage/UsageQuotaObservation.hpp"
#include "kit/Usage/UsageAgentSection.hpp"

#include <optional>
#include <vector>

namespace zentrova::app {

struct UsageQuotaMerge {
    /// At most one per window id: the first probe's.
    std::vector<kit::UsageQuotaWindow> windows;
    /// The first reason a probe gave.
    std::optional<std::string> reason;
    /// The latest limit reset any probe gave.
    std::optional<kit::UsageDate> limitResetsAt;
    /// Of the last probe that reports credits.
    std::optional<kit::UsageCredits> credits;
    std::optional<kit::UsageExtraUsage> extraUsage;
    bool reportsCredits = false;

    void merge(const UsageQuotaObservation& observation);
    kit::UsageAgentSection apply(kit::UsageAgentSection section, kit::UsageDate now) const;

    /// Each window with `stale` true when it was already stale, has reset by `now`, has no observation
    /// time or was observed more than six hours before `now`; absent otherwise.
    static std::vector<kit::UsageQuotaWindow> markingStale(std::vector<kit::UsageQuotaWindow> windows,
                                                           kit::UsageDate now);
};

} // namespace zentrova::app
