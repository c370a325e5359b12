#pragma once
// The number texts of every usage surface: token counts with units, dollars, percentages and plain
// decimals in the interface language's locale. "—" stands for an absent number.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zentrova::kit {

struct UsageNumberFormat {
    /// The absent-value text, U+2014.
    static constexpr std::string_view absent = "—";
    /// The lower-bound mark put directly in front of a number, U+2265.
    static constexpr std::string_view lowerBound = "≥";

    /// 0 to 999 as they are, then K, M, B and T with `significantDigits` digits (negative counts as
    /// 0); rounding up to 1000 of a unit moves to the next unit, T stays T.
    static std::string tokens(std::int64_t value, int significantDigits);
    /// "—" for nothing, else the token text with 3 significant digits.
    static std::string tokens(const std::optional<std::int64_t>& value);
    /// "—" for nothing, else the dollar text.
    static std::string cost(const std::optional<double>& usd);
    /// "—" for nothing or a value that is not finite; else the value rounded (halves away from zero)
    /// and "%". Not clamped.
    static std::string percent(const std::optional<double>& value);
    /// "—" for nothing, else the text unchanged.
    static std::string relative(const std::optional<std::string>& text);
    /// Decimal style in the locale, no grouping, exactly `fractionDigits` fraction digits (rounded
    /// half to even).
    static std::string decimalText(double value, int fractionDigits);

    /// Rounds halves away from zero to a whole number; nothing when the value is not finite or the
    /// result does not fit 64 bits.
    static std::optional<std::int64_t> roundedInteger(double value);
};

} // namespace zentrova::kit
