/*
 * Adds optional dollar amounts and rounds once, after the sum, so that rounding errors do not add
 * up.
 */
#include "app/Usage/UsageMoney.hpp"

#include <cmath>

namespace zentrova::app {

double UsageMoney::rounded(double amount) {
    // For example, 0.1234567 becomes 123456.7, then 123457, then 0.123457.
    return std::round(amount * 1'000'000.0) / 1'000'000.0;
}

std::optional<double> UsageMoney::sum(const std::vector<std::optional<double>>& amounts) {
    std::optional<double> total;
    for (const auto& amount : amounts)
        if (amount)
            total = total.value_or(0.0) + *amount;
    if (!total)
        return std::nullopt;
    return rounded(*total);
}

} // namespace zentrova::app
