/*
 * Builds date texts in two steps: a Chinese key is looked up in the kit's table to get a pattern
 * or separator, and the platform formatter then applies it in the locale that belongs to the
 * language. The calendar supplies the identifier and the time zone, so the same instant can show
 * different days for different calendars.
 */
#include "kit/Localization/LocalizedDate.hpp"

#include "domain/Localization/ZVLocalizer.hpp"
#include "kit/Localization/KitResources.hpp"
#include "platform/text/CalendarText.hpp"
#include "platform/text/DateFormat.hpp"

#include <algorithm>

namespace zentrova::kit {

namespace {

using domain::ZVLanguage;

// Every language other than English takes the Chinese locale.
std::string localeOf(ZVLanguage language) {
    return language == ZVLanguage::en ? "en_US" : "zh_CN";
}

std::string tableEntry(const std::string& key, ZVLanguage language) {
    const auto bundle = KitResources::bundle();
    return domain::ZVLocalizer::string(key, bundle.get(), language);
}

std::string formatted(LocalizedDate::Date date, const std::string& pattern,
                      const domain::AppCalendar& calendar, ZVLanguage language) {
    // A list shows one of these per row at every build: the formatter is kept per thread, since
    // making one costs far more than using it.
    return platform::text::DateFormat::format(
        platform::text::DateFormat::usePattern, pattern, calendar.identifier, calendar.timeZoneID,
        localeOf(language),
        std::chrono::duration_cast<std::chrono::milliseconds>(date.time_since_epoch()).count());
}

} // namespace

std::string LocalizedDate::monthDay(Date date, const domain::AppCalendar& calendar, ZVLanguage language) {
    return formatted(date, tableEntry("M月d日", language), calendar, language);
}

std::string LocalizedDate::fullDate(Date date, const domain::AppCalendar& calendar, ZVLanguage language) {
    return formatted(date, tableEntry("y年M月d日", language), calendar, language);
}

std::string LocalizedDate::clock(Date date, const domain::AppCalendar& calendar, ZVLanguage language) {
    return formatted(date, "HH:mm", calendar, language);
}

std::string LocalizedDate::weekdayList(const std::vector<int>& days, ZVLanguage language) {
    const auto names = platform::text::weekdaySymbols(
        localeOf(language), language == ZVLanguage::en ? platform::text::WeekdayWidth::abbreviated
                                                       : platform::text::WeekdayWidth::narrow);
    // Sorted in a copy, so the caller's order is untouched; a repeated day stays and is named
    // twice.
    std::vector<int> sorted = days;
    std::sort(sorted.begin(), sorted.end());
    const std::string separator = tableEntry("、", language);
    std::string joined;
    bool first = true;
    for (const int day : sorted) {
        // The sign is tested before the cast, since a negative index would turn into a huge
        // unsigned one.
        if (day < 0 || static_cast<std::size_t>(day) >= names.size())
            continue;
        // Days {5, 1, 9} sort to 1, 5, 9 and 9 is skipped; the flag changes only after a name was
        // written, so skipped days leave no stray separator.
        if (!first)
            joined += separator;
        joined += names[static_cast<std::size_t>(day)];
        first = false;
    }
    // With no valid day the placeholder is filled with an empty text.
    return KitResources::tr(language, "每周%@", {joined});
}

} // namespace zentrova::kit
