/*
 * Takes the signed offset date minus now in fractional seconds, so past moments are negative: 59.9
 * seconds either way gives the fixed text, while exactly 60 goes to the platform's wording.
 */
#include "kit/Localization/RelativeTime.hpp"

#include "domain/Localization/AppLocale.hpp"
#include "kit/Localization/KitResources.hpp"
#include "platform/text/CalendarText.hpp"

#include <cmath>

namespace zentrova::kit {

std::string RelativeTime::string(std::chrono::system_clock::time_point date,
                                 std::chrono::system_clock::time_point now) {
    const std::chrono::duration<double> offset = date - now;
    if (std::fabs(offset.count()) < 60)
        return KitResources::tr("刚刚");
    return platform::text::relativeTime(offset, domain::AppLocale::current());
}

} // namespace zentrova::kit
