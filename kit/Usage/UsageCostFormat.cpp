/*
 * Turns a dollar amount into display text, settling the special amounts first so that only finite
 * values of at least one cent reach the number formatter.
 */
#include "kit/Usage/UsageCostFormat.hpp"

#include "kit/Usage/UsageLanguage.hpp"
#include "platform/text/NumberFormat.hpp"

#include <cmath>
#include <cstdio>

namespace zentrova::kit {

std::string UsageCostFormat::usd(double value) {
    if (!std::isfinite(value) || value < 0)
        return "—";
    if (value == 0)
        return "$0.00";
    if (value < 0.01)
        return "<$0.01";
    if (auto text = platform::text::NumberFormat::decimal(value, 2, true, UsageLanguage::locale()))
        return "$" + *text;
    // Without a text from the formatter, the amount is written ungrouped.
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.2f", value);
    return "$" + std::string(buffer);
}

} // namespace zentrova::kit
