/*
 * Adds cost pieces into one sum that remembers how complete it is, and words that sum for display
 * with the shared dollar format.
 */
#include "kit/Usage/UsageCostSum.hpp"

#include "kit/Usage/UsageCostFormat.hpp"
#include "kit/Usage/UsageLanguage.hpp"

namespace zentrova::kit {

std::optional<UsageCostSum> UsageCostSum::make(const std::vector<UsageCostPart>& parts) {
    std::optional<UsageCostSum> sum;
    bool anyUnpriced = false;
    for (const auto& part : parts) {
        if (!part.usd) {
            anyUnpriced = true;
            continue;
        }
        if (!sum)
            sum = UsageCostSum{};
        sum->usd += *part.usd;
        sum->isLowerBound = sum->isLowerBound || part.isPartial;
        if (part.asOf && (!sum->asOf || *part.asOf < *sum->asOf))
            sum->asOf = part.asOf;
    }
    // Applied after the loop because an unpriced piece may come before the first priced one:
    // absent, 2 and 3 give 5 as a lower bound, while absent pieces alone give nothing.
    if (sum && anyUnpriced)
        sum->isLowerBound = true;
    return sum;
}

std::string UsageCostSum::amountText() const {
    return (isLowerBound ? "≥" : "") + UsageCostFormat::usd(usd);
}

std::string UsageCostSum::shortLine() const {
    return UsageLanguage::text(isLowerBound ? "至少 %@" : "约 %@", {UsageCostFormat::usd(usd)});
}

std::string UsageCostSum::line() const {
    if (!asOf)
        return shortLine();
    return UsageLanguage::text("%@ · 按 %@ 官方价格折算", {shortLine(), *asOf});
}

} // namespace zentrova::kit
