#include "domain/Localization/AppCalendar.hpp"

#include "platform/text/DateFormat.hpp"

namespace zentrova::domain {

AppCalendar AppCalendar::current() {
    AppCalendar calendar;
    if (auto zone = platform::text::DateFormat::hostTimeZoneID())
        calendar.timeZoneID = std::move(*zone);
    return calendar;
}

} // namespace zentrova::domain
