#pragma once
// A sum of usage cost pieces that knows whether it is only a lower bound (some piece was unpriced or
// partly priced) and the earliest price-list day it rests on.

#include "kit/Usage/UsageCostPart.hpp"

#include <optional>
#include <string>
#include <vector>

namespace zentrova::kit {

struct UsageCostSum {
    double usd = 0;
    bool isLowerBound = false;
    std::optional<std::string> asOf{};

    /// The sum of the priced pieces in list order; nothing when no piece is priced.
    static std::optional<UsageCostSum> make(const std::vector<UsageCostPart>& parts);

    /// This sum as a piece of a larger sum.
    UsageCostPart part() const { return UsageCostPart{usd, isLowerBound, asOf}; }
    bool isZero() const { return usd == 0; }
    /// The dollar text, after "≥" for a lower bound; not localised.
    std::string amountText() const;
    /// "至少 %@" for a lower bound, else "约 %@".
    std::string shortLine() const;
    /// `shortLine`, with "%@ · 按 %@ 官方价格折算" around it when the price day is known.
    std::string line() const;

    friend bool operator==(const UsageCostSum&, const UsageCostSum&) = default;
};

} // namespace zentrova::kit
