/*
 * Writes a double in a locale's style through ICU, and falls back to plain printf notation when
 * ICU reports an error.
 */
#include "platform/text/NumberText.hpp"

#include "platform/text/IcuText.hpp"

#include <unicode/locid.h>
#include <unicode/numberformatter.h>

#include <algorithm>
#include <cstdio>

namespace zentrova::platform::text {

std::string formatDecimal(double value, int maxFractionDigits, std::string_view localeIdentifier) {
    // A count out of range is pulled to the nearest bound instead of refused: -1 gives 0 and 20
    // gives 15.
    const int digits = std::clamp(maxFractionDigits, 0, 15);
    const icu::Locale locale(std::string(localeIdentifier).c_str());
    UErrorCode status = U_ZERO_ERROR;
    const auto formatted = icu::number::NumberFormatter::withLocale(locale)
                               .precision(icu::number::Precision::maxFraction(digits))
                               .roundingMode(UNUM_ROUND_HALFEVEN)
                               .formatDouble(value, status);
    icu::UnicodeString written = formatted.toString(status);
    // formatDouble and toString share one status, so this single test covers both. The fallback
    // writes exactly the clamped number of decimals, trailing zeros included.
    if (U_FAILURE(status)) {
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, "%.*f", digits, value);
        return buffer;
    }
    return icu_text::toUTF8(written);
}

} // namespace zentrova::platform::text
