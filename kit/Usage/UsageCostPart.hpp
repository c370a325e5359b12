#pragma once
// One piece of a usage cost: the dollars priced (absent when nothing could be priced), whether only
// part of its usage was priced, and the day of the price list used.

#include "kit/Usage/UsageTotalsV2.hpp"

#include <optional>
#include <string>

namespace zentrova::kit {

struct UsageCostPart {
    std::optional<double> usd{};
    bool isPartial = false;
    /// A day text of the price list; such texts sort by date.
    std::optional<std::string> asOf{};

    /// The totals' cost and partial flag (absent totals give an unpriced piece); `asOf` as given.
    static UsageCostPart from(const std::optional<UsageTotalsV2>& totals, std::optional<std::string> asOf) {
        UsageCostPart part;
        if (totals) {
            part.usd = totals->costUSD;
            part.isPartial = totals->costPartial.value_or(false);
        }
        part.asOf = std::move(asOf);
        return part;
    }

    friend bool operator==(const UsageCostPart&, const UsageCostPart&) = default;
};

} // namespace zentrova::kit
