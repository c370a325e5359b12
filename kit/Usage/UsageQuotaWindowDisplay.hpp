#pragma once
// One provider quota window as every quota view shows it: label, tone, state, pace and the short texts
// beside its bar. Built only by `UsageQuotaDerivation::window`.

#include "kit/Usage/UsageDate.hpp"
#include "kit/Usage/UsageQuotaPace.hpp"
#include "kit/Usage/UsageQuotaTone.hpp"
#include "kit/Usage/UsageQuotaWindow.hpp"
#include "kit/Usage/UsageQuotaWindowState.hpp"
#include "kit/Usage/UsageSource.hpp"
#include "kit/Usage/UsageWindowStatus.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace zentrova::kit {

struct UsageQuotaWindowDisplay {
    /// The window's own id; the agent is not part of it.
    std::string id{};
    std::string agent{};
    std::string agentName{};
    std::string label{};
    std::optional<std::string> planType{};
    /// As reported, not clamped.
    std::optional<double> usedPercent{};
    std::optional<double> remainingPercent{};
    UsageWindowStatus status = UsageWindowStatus::unknown;
    UsageQuotaTone tone = UsageQuotaTone::unknown;
    UsageQuotaWindowState state = UsageQuotaWindowState::usageUnknown;
    std::optional<UsageDate> resetsAt{};
    std::optional<UsageDate> observedAt{};
    std::optional<std::string> sourceText{};
    std::optional<std::string> resetText{};
    std::optional<std::string> observedText{};
    std::optional<std::string> staleText{};
    std::optional<std::string> staleLocalText{};
    std::optional<UsageQuotaPace> pace{};
    std::optional<std::int64_t> windowMinutes{};
    std::optional<UsageSource> source{};
    bool statusDerived = false;
    UsageQuotaWindow raw{};

    /// Active or stale with a used share.
    bool drawsBar() const;
    /// Active, stale or expired.
    bool showsUsage() const;
    bool isRejected() const { return status == UsageWindowStatus::rejected; }
    bool isWarning() const { return tone == UsageQuotaTone::warning || tone == UsageQuotaTone::critical; }
    /// The used share rounded, "%" after it; "—" for a value that is not finite.
    std::optional<std::string> usedText() const;
    /// "还剩 %@" with the remaining share.
    std::optional<std::string> remainingText() const;
    /// Reset, pace, run-out and last-to-reset texts joined with " · ".
    std::optional<std::string> detailText() const;
    /// Name, label, used, detail and (when stale) the stale text, joined with the separator "，".
    std::string accessibilityLabel() const;

    friend bool operator==(const UsageQuotaWindowDisplay&, const UsageQuotaWindowDisplay&) = default;
};

} // namespace zentrova::kit
