/*
 * Gives a spend row its text, its place in the list and its bar length, preferring cost and
 * falling back to tokens.
 */
#include "kit/Usage/UsageSpendAgentRow.hpp"

#include "kit/Usage/UsageCostFormat.hpp"
#include "kit/Usage/UsageNumberFormat.hpp"

#include <algorithm>

namespace zentrova::kit {

std::string UsageSpendAgentRow::valueText() const {
    // A cost of 0 counts as no cost here, so the tokens are shown.
    if (costUSD && *costUSD > 0)
        return (costIsLowerBound ? "≥" : "") + UsageCostFormat::usd(*costUSD);
    if (!tokens)
        return "—";
    return (tokensIsLowerBound ? "≥" : "") + UsageNumberFormat::tokens(*tokens, 3);
}

// Presence is compared before value, so a cost of 0 still precedes an absent one. The agent id
// settles ties and keeps the order stable between refreshes.
bool UsageSpendAgentRow::spendOrder(const UsageSpendAgentRow& a, const UsageSpendAgentRow& b) {
    if (a.costUSD.has_value() != b.costUSD.has_value())
        return a.costUSD.has_value();
    if (a.costUSD && *a.costUSD != *b.costUSD)
        return *a.costUSD > *b.costUSD;
    if (a.tokens.has_value() != b.tokens.has_value())
        return a.tokens.has_value();
    if (a.tokens && *a.tokens != *b.tokens)
        return *a.tokens > *b.tokens;
    return a.agent < b.agent;
}

std::optional<double> UsageSpendAgentRow::barFraction(const std::optional<double>& costMax,
                                                      const std::optional<double>& tokenMax) const {
    // A cost of 3 against a maximum of 12 gives 0.25.
    if (costUSD && *costUSD > 0 && costMax && *costMax > 0)
        return std::min(*costUSD / *costMax, 1.0);
    if (tokens && *tokens > 0 && tokenMax && *tokenMax > 0)
        return std::min(static_cast<double>(*tokens) / *tokenMax, 1.0);
    return std::nullopt;
}

} // namespace zentrova::kit
