/*
 * Answers questions about rows the builder has already filled in: whether any agent reports, and
 * the largest cost and the largest token count of the spend list.
 */
#include "kit/Usage/UsagePanelData.hpp"

#include <algorithm>

namespace zentrova::kit {

bool UsagePanelData::hasData() const {
    return std::any_of(agents.begin(), agents.end(), [](const auto& row) { return row.hasData(); });
}

std::optional<double> UsagePanelData::spendCostMax() const {
    std::optional<double> largest;
    for (const auto& row : spend)
        if (row.costUSD && (!largest || *row.costUSD > *largest))
            largest = row.costUSD;
    if (largest && *largest > 0)
        return largest;
    return std::nullopt;
}

std::optional<double> UsagePanelData::spendTokenMax() const {
    std::optional<std::int64_t> largest;
    for (const auto& row : spend) {
        // Rows with a positive cost are left out, so 900 tokens at 2 dollars are passed over and a
        // costless row of 300 gives 300.
        if (row.costUSD && *row.costUSD > 0)
            continue;
        if (row.tokens && (!largest || *row.tokens > *largest))
            largest = row.tokens;
    }
    if (largest && *largest > 0)
        return static_cast<double>(*largest);
    return std::nullopt;
}

} // namespace zentrova::kit
