#include "domain/Localization/AppCalendar.hpp"

#include <unicode/timezone.h>

#include <memory>

namespace zentrova::domain {

AppCalendar AppCalendar::current() {
    AppCalendar calendar;
    std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::detectHostTimeZone());
    icu::UnicodeString id;
    if (zone)
        zone->getID(id);
    if (!id.isEmpty()) {
        calendar.timeZoneID.clear();
        id.toUTF8String(calendar.timeZoneID);
    }
    return calendar;
}

} // namespace zentrova::domain
