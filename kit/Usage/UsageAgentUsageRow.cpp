/*
 * Answers whether a row has figures to show and builds its display texts from the stored fields,
 * without changing the row.
 */
#include "kit/Usage/UsageAgentUsageRow.hpp"

#include "kit/Usage/UsageCostFormat.hpp"
#include "kit/Usage/UsageNumberFormat.hpp"

namespace zentrova::kit {

bool UsageAgentUsageRow::hasData() const {
    return (status == UsageAgentRowStatus::ok || status == UsageAgentRowStatus::partial) && today.has_value();
}

std::string UsageAgentUsageRow::todayTokensText() const {
    return UsageNumberFormat::tokens(todayTokens);
}

std::string UsageAgentUsageRow::todayCostText() const {
    // An absent cost shows a dash, while a stored 0 goes on to the formatter.
    if (!todayCost)
        return "—";
    return (todayCostPartial ? "≥" : "") + UsageCostFormat::usd(*todayCost);
}

std::string UsageAgentUsageRow::weekTokensText() const {
    return UsageNumberFormat::tokens(weekTokens);
}

} // namespace zentrova::kit
