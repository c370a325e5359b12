/*
 * Produces weekday names and relative-time phrases from ICU's locale data. Both functions build
 * their ICU objects anew on each call and share no state of their own. When ICU reports an error
 * they return an empty list or an empty string instead of throwing.
 */
#include "platform/text/CalendarText.hpp"

#include "platform/text/IcuText.hpp"

#include <unicode/dtfmtsym.h>
#include <unicode/locid.h>
#include <unicode/reldatefmt.h>

#include <cmath>
#include <memory>

namespace zentrova::platform::text {

using icu_text::toUTF8;

std::vector<std::string> weekdaySymbols(std::string_view localeIdentifier, WeekdayWidth width) {
    UErrorCode status = U_ZERO_ERROR;
    // ICU needs a null-terminated name, which a string_view does not promise, hence the temporary
    // string.
    const icu::Locale locale(std::string(localeIdentifier).c_str());
    icu::DateFormatSymbols symbols(locale, status);
    std::vector<std::string> out;
    if (U_FAILURE(status))
        return out;
    std::int32_t count = 0;
    const icu::UnicodeString* names =
        width == WeekdayWidth::abbreviated
            ? symbols.getWeekdays(count, icu::DateFormatSymbols::FORMAT, icu::DateFormatSymbols::ABBREVIATED)
            : symbols.getWeekdays(count, icu::DateFormatSymbols::STANDALONE, icu::DateFormatSymbols::NARROW);
    // ICU's list is indexed by UCAL_SUNDAY (1) to UCAL_SATURDAY (7); entry 0 is empty.
    for (std::int32_t i = UCAL_SUNDAY; i < count && i <= UCAL_SATURDAY; ++i)
        out.push_back(toUTF8(names[i]));
    return out;
}

std::string relativeTime(std::chrono::duration<double> offset, std::string_view localeIdentifier) {
    double seconds = offset.count();
    struct Unit {
        double seconds;
        URelativeDateTimeUnit unit;
    };
    // The order must stay from largest to smallest, because the first unit that fits wins: 90 days
    // reach the month before the week and give 3 months.
    static constexpr Unit units[] = {
        {365.0 * 86400, UDAT_REL_UNIT_YEAR}, {30.0 * 86400, UDAT_REL_UNIT_MONTH},
        {7.0 * 86400, UDAT_REL_UNIT_WEEK},   {86400, UDAT_REL_UNIT_DAY},
        {3600, UDAT_REL_UNIT_HOUR},          {60, UDAT_REL_UNIT_MINUTE},
    };
    // NaN and infinity would match no sensible unit, so they are treated as no distance at all.
    if (!std::isfinite(seconds))
        seconds = 0;
    const double distance = std::fabs(seconds);
    Unit chosen{1, UDAT_REL_UNIT_SECOND};
    for (const auto& unit : units)
        if (distance >= unit.seconds) {
            chosen = unit;
            break;
        }
    // Truncation works on the distance and the sign is put back afterwards: -5400 seconds are 1.5
    // hours and become -1 hour.
    double count = std::trunc(distance / chosen.seconds);
    if (seconds < 0)
        count = -count;

    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale locale(std::string(localeIdentifier).c_str());
    icu::RelativeDateTimeFormatter formatter(locale, nullptr, UDAT_STYLE_LONG, UDISPCTX_CAPITALIZATION_NONE,
                                             status);
    if (U_FAILURE(status))
        return {};
    icu::UnicodeString out;
    // The numeric form keeps a number in the text, where ICU's other form may choose a word such
    // as "yesterday".
    formatter.formatNumeric(count, chosen.unit, out, status);
    return U_SUCCESS(status) ? toUTF8(out) : std::string{};
}

} // namespace zentrova::platform::text
