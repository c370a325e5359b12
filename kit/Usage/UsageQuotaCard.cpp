/*
 * Rescans the card's windows on each call, so both answers follow the current list.
 */
#include "kit/Usage/UsageQuotaCard.hpp"

#include <algorithm>

namespace zentrova::kit {

std::optional<double> UsageQuotaCard::maxUsedPercent() const {
    std::optional<double> out;
    // A share of 0 still counts, unlike no share.
    for (const auto& w : windows)
        if (w.usedPercent && (!out || *w.usedPercent > *out))
            out = w.usedPercent;
    return out;
}

bool UsageQuotaCard::hasRejected() const {
    return std::any_of(windows.begin(), windows.end(), [](const auto& w) { return w.isRejected(); });
}

} // namespace zentrova::kit
