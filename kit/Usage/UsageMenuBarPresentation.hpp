#pragma once
// What the status item shows next to its mark: today's cost, the bar of the tightest quota window, the
// alert dot and the tooltip, from the quota section, today's cost and the connection.

#include "kit/Usage/UsageDate.hpp"
#include "kit/Usage/UsageMenuBarBar.hpp"
#include "kit/Usage/UsageMenuBarLevel.hpp"
#include "kit/Usage/UsageQuotaSection.hpp"
#include "kit/Usage/UsageQuotaWindowDisplay.hpp"

#include <optional>
#include <string>

namespace zentrova::kit {

struct UsageMenuBarPresentation {
    UsageMenuBarLevel level = UsageMenuBarLevel::unavailable;
    /// Shown next to the mark; may be empty.
    std::string text{};
    std::string tooltip{};
    bool showsAlertDot = false;
    std::optional<UsageQuotaWindowDisplay> tightest{};
    std::optional<UsageMenuBarBar> bar{};

    /// `todayCostUSD` is all agents' cost today; `now` does not change the result.
    static UsageMenuBarPresentation make(const UsageQuotaSection& quota,
                                         const std::optional<double>& todayCostUSD, bool connected,
                                         UsageDate now);

    friend bool operator==(const UsageMenuBarPresentation&, const UsageMenuBarPresentation&) = default;
};

} // namespace zentrova::kit
