/*
 * Writes a finite double with a fixed count of fraction digits, using a formatter cached per
 * thread. The arguments are checked first, then the formatter for that locale, digit count and
 * grouping is found or built, and its result is converted to UTF-8. With 2 digits, 0.125 lies
 * midway and goes to the even 0.12, while 0.375 goes to 0.38.
 */
#include "platform/text/NumberFormat.hpp"

#include "platform/text/IcuText.hpp"

#include <unicode/numberformatter.h>

#include <cmath>
#include <map>
#include <tuple>

namespace zentrova::platform::text {

namespace {

using Key = std::tuple<std::string, int, bool>;

/// Formatters are immutable once built; each thread keeps its own few, one per locale and form.
const icu::number::LocalizedNumberFormatter& formatter(std::string_view locale, int digits, bool grouping) {
    thread_local std::map<Key, icu::number::LocalizedNumberFormatter> cache;
    Key key{std::string(locale), digits, grouping};
    auto found = cache.find(key);
    if (found == cache.end()) {
        auto built = icu::number::NumberFormatter::with()
                         .precision(icu::number::Precision::fixedFraction(digits))
                         .roundingMode(UNUM_ROUND_HALFEVEN)
                         .grouping(grouping ? UNUM_GROUPING_AUTO : UNUM_GROUPING_OFF)
                         .locale(icu::Locale(std::get<0>(key).c_str()));
        // The key is moved only here, after the locale was built from its string. Map entries stay
        // put when others are added and none is erased, so the returned reference holds for the
        // thread's life.
        found = cache.emplace(std::move(key), std::move(built)).first;
    }
    return found->second;
}

} // namespace

std::optional<std::string> NumberFormat::decimal(double value, int fractionDigits, bool grouping,
                                                 std::string_view localeIdentifier) {
    if (!std::isfinite(value) || fractionDigits < 0 || fractionDigits > 20)
        return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    auto formatted = formatter(localeIdentifier, fractionDigits, grouping).formatDouble(value, status);
    if (U_FAILURE(status))
        return std::nullopt;
    auto text = formatted.toString(status);
    if (U_FAILURE(status))
        return std::nullopt;
    return icu_text::toUTF8(text);
}

} // namespace zentrova::platform::text
