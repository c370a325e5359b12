/*
 * Builds the number texts of the usage displays. Absent values become a dash, and the other
 * numbers are rounded here first, then written by decimalText in the current language's locale,
 * except dollar amounts, which go to the cost formatter.
 */
#include "kit/Usage/UsageNumberFormat.hpp"

#include "kit/Usage/UsageCostFormat.hpp"
#include "kit/Usage/UsageLanguage.hpp"
#include "platform/text/NumberFormat.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

namespace zentrova::kit {

std::string UsageNumberFormat::tokens(std::int64_t value, int significantDigits) {
    if (value < 0)
        value = 0;
    if (value <= 999)
        return decimalText(static_cast<double>(value), 0);
    static constexpr std::array<std::string_view, 4> units = {"K", "M", "B", "T"};
    std::size_t unit = 0;
    double x = static_cast<double>(value) / 1000.0;
    // Stops at the last unit, so 10^18 is written as 1000000T.
    while (x >= 1000.0 && unit + 1 < units.size()) {
        x /= 1000.0;
        ++unit;
    }
    // Digits left for the fraction after the whole part: 12345 gives x = 12.345, so 3 - 1 - 1 = 1
    // and the text is 12.3K.
    int digits =
        std::max(significantDigits - 1 - static_cast<int>(std::floor(std::log10(std::max(x, 1.0)))), 0);
    double scale = std::pow(10.0, digits);
    double m = std::round(x * scale) / scale;
    // Rounding can reach the next unit: 999950 gives 999.95, which rounds to 1000 K and is redone
    // from the unrounded x as 1.00M.
    if (m >= 1000.0 && unit + 1 < units.size()) {
        digits = std::max(significantDigits - 1, 0);
        scale = std::pow(10.0, digits);
        m = std::round((x / 1000.0) * scale) / scale;
        ++unit;
    }
    return decimalText(m, digits) + std::string(units[unit]);
}

std::string UsageNumberFormat::tokens(const std::optional<std::int64_t>& value) {
    return value ? tokens(*value, 3) : std::string(absent);
}

std::string UsageNumberFormat::cost(const std::optional<double>& usd) {
    return usd ? UsageCostFormat::usd(*usd) : std::string(absent);
}

std::string UsageNumberFormat::percent(const std::optional<double>& value) {
    if (!value || !std::isfinite(*value))
        return std::string(absent);
    // Rounding first keeps halves away from zero: 2.5 gives 3%, where decimalText alone would give
    // 2.
    return decimalText(std::round(*value), 0) + "%";
}

std::string UsageNumberFormat::relative(const std::optional<std::string>& text) {
    return text ? *text : std::string(absent);
}

std::string UsageNumberFormat::decimalText(double value, int fractionDigits) {
    if (auto text =
            platform::text::NumberFormat::decimal(value, fractionDigits, false, UsageLanguage::locale()))
        return *text;
    // Fallback when the locale formatter returns nothing; it ignores fractionDigits.
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%g", value);
    return buffer;
}

std::optional<std::int64_t> UsageNumberFormat::roundedInteger(double value) {
    if (!std::isfinite(value))
        return std::nullopt;
    const double r = std::round(value);
    // The bounds are -2^63 and 2^63. The upper one is excluded because 2^63 itself does not fit,
    // and the cast would then be undefined.
    if (r < -9.2233720368547758e18 || r >= 9.2233720368547758e18)
        return std::nullopt;
    return static_cast<std::int64_t>(r);
}

} // namespace zentrova::kit
