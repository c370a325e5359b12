#include "app/SessionsWindow/SessionTimeText.hpp"

#include "app/Localization/AppResources.hpp"
#include "domain/Localization/ZVLanguage.hpp"
#include "kit/Localization/LocalizedDate.hpp"

namespace zentrova::app {

std::string SessionTimeText::relative(Date date, Date now, const domain::AppCalendar& calendar) {
    return relative(date, now, calendar, domain::ZVLanguage::resolved());
}

std::string SessionTimeText::relative(Date date, Date now, const domain::AppCalendar& calendar,
                                      domain::ZVLanguage language) {
    const auto elapsed = std::chrono::duration<double>(now - date).count();
    if (elapsed < 60)
        return AppResources::tr(language, "刚刚");
    const auto minutes = static_cast<long long>(elapsed / 60);
    if (minutes <= 59)
        return AppResources::tr(language, "%lld 分钟前", {domain::ZVFormatArg(minutes)});
    if (calendar.isSameDay(date, now)) {
        // The clock time is the same text in every language.
        return kit::LocalizedDate::clock(date, calendar, language);
    }
    if (auto yesterday = calendar.addingDays(-1, now); yesterday && calendar.isSameDay(date, *yesterday))
        return AppResources::tr(language, "昨天");
    return kit::LocalizedDate::monthDay(date, calendar, language);
}

} // namespace zentrova::app
