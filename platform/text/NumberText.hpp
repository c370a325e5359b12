#pragma once
// Decimal numbers written with a locale's digits, decimal mark and grouping. Thread-safe.

#include <string>
#include <string_view>

namespace zentrova::platform::text {

/// `value` rounded half to even to at most `maxFractionDigits` digits after the decimal mark, trailing
/// zeros left out, grouped as the locale groups ("en_US": "1,234.5"). NaN and infinities are written
/// by the locale's symbols.
std::string formatDecimal(double value, int maxFractionDigits, std::string_view localeIdentifier);

} // namespace zentrova::platform::text
