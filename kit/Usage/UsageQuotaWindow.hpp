#pragma once
// One provider quota window as the computer last saw it: how much is used, when it resets, the
// provider's verdict, where the figure comes from, whether it is fresh, and optional pace figures
// that the quota presentation takes instead of deriving its own.

#include "kit/Usage/UsageDate.hpp"
#include "kit/Usage/UsagePaceConfidence.hpp"
#include "kit/Usage/UsageSource.hpp"
#include "kit/Usage/UsageWindowStatus.hpp"
#include "platform/JsonFwd.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace zentrova::kit {

struct UsageQuotaWindow {
    /// The agent id, a dot and the provider's name for the window.
    std::string id{};
    std::optional<double> usedPercent{};
    std::optional<std::int64_t> windowMinutes{};
    std::optional<UsageDate> resetsAt{};
    std::optional<UsageWindowStatus> status{};
    std::optional<bool> statusDerived{};
    std::optional<std::string> planType{};
    std::optional<UsageDate> observedAt{};
    std::optional<UsageSource> source{};
    std::optional<bool> stale{};
    std::optional<bool> isPlaceholder{};
    std::optional<bool> usageKnown{};
    std::optional<std::string> accountRef{};
    std::optional<double> expectedUsedPercent{};
    std::optional<double> deltaPercent{};
    std::optional<double> etaSeconds{};
    std::optional<bool> willLastToReset{};
    std::optional<UsagePaceConfidence> paceConfidence{};

    /// 100 minus the used share; nothing when the share is unknown, negative, above 100 or not finite.
    std::optional<double> remainingPercent() const;

    /// Throws JsonError for a value that is not an object and, without a text "id", missingKey
    /// "window without id"; every other defect costs only its field.
    static UsageQuotaWindow decode(const platform::Json& json);
    platform::Json encode() const;

    friend bool operator==(const UsageQuotaWindow&, const UsageQuotaWindow&) = default;
};

} // namespace zentrova::kit
