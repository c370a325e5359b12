/*
 * Turns a mute length into its interface title and into the moment it runs out. The expiry is
 * worked out on the caller's calendar, stepping by calendar days rather than fixed 24-hour spans,
 * and only the final moment becomes epoch milliseconds. An empty expiry means the mute has no end.
 */
#include "store/Notify/NotifyMuteDuration.hpp"

#include "kit/Localization/KitResources.hpp"

#include <chrono>
#include <cmath>

namespace zentrova::store {

namespace {

using Date = domain::AppCalendar::Date;

Date nextDay(Date date, const domain::AppCalendar& calendar) {
    // The fixed 86400 seconds serve only when the calendar gives no answer; a day with a clock
    // change can last 23 or 25 hours.
    return calendar.addingDays(1, date).value_or(date + std::chrono::seconds(86400));
}

Date startOfNextDay(Date date, const domain::AppCalendar& calendar) {
    return nextDay(calendar.startOfDay(date).value_or(date), calendar);
}

std::int64_t epochMilliseconds(Date date) {
    const double seconds = std::chrono::duration<double>(date.time_since_epoch()).count();
    return static_cast<std::int64_t>(std::round(seconds * 1000.0));
}

} // namespace

std::string notifyMuteDurationTitle(NotifyMuteDuration duration) {
    switch (duration) {
    case NotifyMuteDuration::oneHour:
        return kit::KitResources::tr("1 小时");
    case NotifyMuteDuration::today:
        return kit::KitResources::tr("今天");
    case NotifyMuteDuration::tomorrow:
        return kit::KitResources::tr("直到明天");
    case NotifyMuteDuration::forever:
        return kit::KitResources::tr("永久");
    }
    return {};
}

std::optional<std::int64_t> notifyMuteExpiry(NotifyMuteDuration duration, Date from,
                                             const domain::AppCalendar& calendar) {
    switch (duration) {
    case NotifyMuteDuration::oneHour:
        return epochMilliseconds(from + std::chrono::seconds(3600));
    case NotifyMuteDuration::today:
        return epochMilliseconds(startOfNextDay(from, calendar));
    case NotifyMuteDuration::tomorrow:
        // From Monday 15:00, nextDay gives Tuesday 15:00, whose following midnight is Wednesday
        // 00:00; `today` would give Tuesday 00:00.
        return epochMilliseconds(startOfNextDay(nextDay(from, calendar), calendar));
    case NotifyMuteDuration::forever:
        return std::nullopt;
    }
    return std::nullopt;
}

} // namespace zentrova::store
