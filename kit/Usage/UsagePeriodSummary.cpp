/*
 * Formats the figures of one period for display. A missing number becomes a dash, or a short
 * message for the cost, so that it cannot be mistaken for a real 0.
 */
#include "kit/Usage/UsagePeriodSummary.hpp"

#include "kit/Usage/UsageCostFormat.hpp"
#include "kit/Usage/UsageLanguage.hpp"

namespace zentrova::kit {

std::string UsagePeriodSummary::tokensText() const {
    return tokens ? tokens->text() : "—";
}

std::string UsagePeriodSummary::costText() const {
    // Must come first, since both later forms dereference the cost.
    if (!costUSD)
        return UsageLanguage::text("暂无官方价格");
    if (costIsPartial)
        return "≥" + UsageCostFormat::usd(*costUSD);
    return UsageLanguage::text("约 %@", {UsageCostFormat::usd(*costUSD)});
}

std::string UsagePeriodSummary::requestText() const {
    return requestCount ? std::to_string(*requestCount) : "—";
}

std::string UsagePeriodSummary::sessionText() const {
    return sessionCount ? std::to_string(*sessionCount) : "—";
}

} // namespace zentrova::kit
