/*
 * Binds a template, calendar and locale to one platform formatter at construction; both format
 * overloads end in it, the time_point one after reducing the instant to whole milliseconds since
 * 1970.
 */
#include "domain/Localization/AppDateFormatter.hpp"

namespace zentrova::domain {

AppDateFormatter::AppDateFormatter(std::string_view templateText, const AppCalendar& calendar,
                                   std::string_view localeIdentifier)
    : format_(templateText, calendar.identifier, calendar.timeZoneID, localeIdentifier) {}

std::string AppDateFormatter::format(std::int64_t unixMs) const {
    return format_.format(unixMs);
}

std::string AppDateFormatter::format(std::chrono::system_clock::time_point date) const {
    return format(std::chrono::duration_cast<std::chrono::milliseconds>(date.time_since_epoch()).count());
}

} // namespace zentrova::domain
