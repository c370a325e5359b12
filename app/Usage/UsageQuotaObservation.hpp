#pragma once
// What one quota probe saw: the provider's rate-limit windows, or a reason code why there are none,
// and the credit and extra-usage facts the provider reports.

#include "kit/Usage/UsageCredits.hpp"
#include "kit/Usage/UsageDate.hpp"
#include "kit/Usage/UsageExtraUsage.hpp"
#include "kit/Usage/UsageQuotaWindow.hpp"

#include <optional>
#include <string>
#include <vector>

namespace zentrova::app {

struct UsageQuotaObservation {
    std::vector<kit::UsageQuotaWindow> windows;
    /// "not-offered", "parse-failure", "codex-not-observed", "source-disabled".
    std::optional<std::string> reason;
    bool transient = false;
    std::optional<kit::UsageDate> limitResetsAt;
    std::optional<kit::UsageCredits> credits;
    std::optional<kit::UsageExtraUsage> extraUsage;
    /// Whether the probe reports credits at all, so that its missing credits mean "none".
    bool reportsCredits = false;

    friend bool operator==(const UsageQuotaObservation&, const UsageQuotaObservation&) = default;
};

} // namespace zentrova::app
