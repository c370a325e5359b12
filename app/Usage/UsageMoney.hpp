#pragma once
// Sums of US-dollar amounts on the micro-dollar grid that published totals use.

#include <optional>
#include <vector>

namespace zentrova::app {

struct UsageMoney {
    UsageMoney() = delete;
    /// The present amounts added in order and rounded to six decimals, halves away from zero; nothing
    /// when none is present.
    static std::optional<double> sum(const std::vector<std::optional<double>>& amounts);
    /// `amount` rounded to six decimals, halves away from zero.
    static double rounded(double amount);
};

} // namespace zentrova::app
