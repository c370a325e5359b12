/*
 * Formats a model's tokens to three significant digits and its cost, with a dash when the cost is
 * absent.
 */
#include "kit/Usage/UsageModelRow.hpp"

#include "kit/Usage/UsageNumberFormat.hpp"

namespace zentrova::kit {

std::string UsageModelRow::tokensText() const {
    return (isLowerBound ? "≥" : "") + UsageNumberFormat::tokens(tokens, 3);
}

std::string UsageModelRow::costText() const {
    return UsageNumberFormat::cost(costUSD);
}

} // namespace zentrova::kit
