#pragma once
// Turns one snapshot quota window into what the quota views show: its label, tone, state, pace and
// texts, from the window, the agent id and the time now. Pure; nothing is stored.

#include "kit/Usage/UsageDate.hpp"
#include "kit/Usage/UsageQuotaPace.hpp"
#include "kit/Usage/UsageQuotaWindow.hpp"
#include "kit/Usage/UsageQuotaWindowDisplay.hpp"
#include "kit/Usage/UsageSource.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace zentrova::kit {

struct UsageQuotaDerivation {
    /// A window's observation older than this (strictly) is old.
    static constexpr std::chrono::seconds observationOldAfter{21600};

    static UsageQuotaWindowDisplay window(const UsageQuotaWindow& window, std::string_view agent,
                                          UsageDate now);
    /// By the window's length, else by the end of its id.
    static std::string label(const UsageQuotaWindow& window);
    /// The share an even spend would have used by now; nothing without a length and a reset within
    /// one window ahead.
    static std::optional<double> expectedUsedPercent(const UsageQuotaWindow& window, UsageDate now);
    /// True once the expected share reaches 3 (1 for windows longer than a day).
    static bool showsPace(const UsageQuotaWindow& window, const std::optional<double>& expected);
    static std::optional<UsageQuotaPace> pace(const UsageQuotaWindow& window, UsageDate now);
    /// Where the figures come from, by channel first, then by kind.
    static std::optional<std::string> sourceText(const std::optional<UsageSource>& source);
    /// The text of a known quota reason code; nothing for an unknown one.
    static std::optional<std::string> reasonText(const std::optional<std::string>& reason,
                                                 std::string_view agent);
};

} // namespace zentrova::kit
