/*
 * Turns reminder rules into the notifications that should be pending and compares them with those
 * that are. Each enabled reminder yields at most one candidate, its next occurrence, which then
 * passes the delivered and quiet-hours filters before the sort and the cut. Occurrences are worked
 * out on a local day count and converted back to instants through the zone's offset, which is
 * where clock changes are dealt with. Nothing is kept between calls: the current time, zone and
 * pending list come in as arguments.
 */
#include "kit/Tasks/ReminderLocalNotificationPlanner.hpp"

#include "kit/Localization/KitResources.hpp"
#include "platform/text/ZoneCalendar.hpp"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <set>

namespace zentrova::kit::ReminderLocalNotificationPlanner {

using platform::text::ZoneCalendar;

namespace {

constexpr std::int64_t plannerDayMs = 86'400'000;
// The system clock counts nanoseconds in 64 bits: about ±292 years around 1970.
constexpr std::int64_t plannerClockLimitMs = 9'000'000'000'000'000;

struct PlannerWallClock {
    std::int64_t year = 1970;
    std::int64_t month = 1;
    std::int64_t day = 1;
    std::int64_t hour = 0;
    std::int64_t minute = 0;
    /// 1 = Sunday ... 7 = Saturday.
    std::int64_t weekday = 5;
};

// Rounds down where plain division rounds toward zero, so that instants before 1970 land on the
// right day: -1 ms gives day -1, not day 0. `b` must not be zero.
std::int64_t plannerFloorDiv(std::int64_t a, std::int64_t b) {
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

// Day 0 is 1970-01-01, a Thursday: (0 + 4) % 7 + 1 = 5. Adding 7 after the first remainder keeps
// days before 1970 in range, so day -1 gives 4, Wednesday.
std::int64_t plannerWeekday(std::int64_t localDay) {
    return ((localDay % 7 + 7) % 7 + 4) % 7 + 1;
}

PlannerWallClock plannerWallClock(std::int64_t unixMs, const std::string& zone) {
    const std::int64_t local = unixMs + ZoneCalendar::utcOffsetMs(unixMs, zone);
    const std::int64_t days = plannerFloorDiv(local, plannerDayMs);
    const std::int64_t inDay = local - days * plannerDayMs;
    // Civil date of a day count (proleptic Gregorian).
    const std::int64_t z = days + 719468;
    // Years are counted from 1 March, which puts the leap day last, in eras of 400 years or 146097
    // days. For day 0, z = 719468 gives era 4, doe 135080, yoe 369, doy 306 and mp 10, hence 1
    // January.
    const std::int64_t era = plannerFloorDiv(z, 146097);
    const std::int64_t doe = z - era * 146097;
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    PlannerWallClock out;
    out.day = doy - (153 * mp + 2) / 5 + 1;
    out.month = mp < 10 ? mp + 3 : mp - 9;
    // January and February close the March-based year, so they belong to the next calendar year:
    // 369 + 4 * 400 + 1 = 1970.
    out.year = yoe + era * 400 + (out.month <= 2 ? 1 : 0);
    out.hour = inDay / 3'600'000;
    out.minute = inDay % 3'600'000 / 60'000;
    out.weekday = plannerWeekday(days);
    return out;
}

std::int64_t plannerLocalOf(std::int64_t unixMs, const std::string& zone) {
    return unixMs + ZoneCalendar::utcOffsetMs(unixMs, zone);
}

// The instant whose wall clock reads `local` (milliseconds as if the zone were UTC): its first
// occurrence when the clock passes it twice, the first instant after the gap when a change skips it.
std::int64_t plannerResolveWall(std::int64_t local, const std::string& zone) {
    // The offset is needed to find the instant, and the instant to find the offset. Sampling a day
    // to either side gives the offsets before and after a nearby clock change, and so two guesses,
    // which are equal when nothing changes.
    const std::int64_t before = local - ZoneCalendar::utcOffsetMs(local - plannerDayMs, zone);
    const std::int64_t after = local - ZoneCalendar::utcOffsetMs(local + plannerDayMs, zone);
    std::optional<std::int64_t> found;
    // A guess counts only if it reads back as `local`. If 02:30 comes twice as the offset falls
    // from +2 h to +1 h, both 00:30 and 01:30 UTC do, and the earlier is taken.
    for (const std::int64_t t : {before, after})
        if (plannerLocalOf(t, zone) == local && (!found || t < *found))
            found = t;
    if (found)
        return *found;
    // Neither guess matched, so `local` was skipped. The search keeps the clock at or below
    // `local` at `lo` and above it at `hi`. For 02:30 with the offset rising from +1 h to +2 h at
    // 01:00 UTC, it starts from 00:30 and 01:30 UTC and closes in on 01:00 UTC, where the clock
    // reads 03:00.
    std::int64_t lo = std::min(before, after);
    std::int64_t hi = std::max(before, after);
    while (hi - lo > 1) {
        const std::int64_t mid = lo + (hi - lo) / 2;
        if (plannerLocalOf(mid, zone) > local)
            hi = mid;
        else
            lo = mid;
    }
    return hi;
}

std::int64_t plannerMs(Date date) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(date.time_since_epoch()).count();
}

Date plannerDate(std::int64_t ms) {
    return Date(std::chrono::milliseconds(ms));
}

// The first instant strictly after `after` at hour:minute, on the given weekday when there is one.
std::optional<Date> plannerNextMatching(Date after, const std::string& zone, std::int64_t hour,
                                        std::int64_t minute, std::optional<std::int64_t> weekday) {
    // Checked here because the sum below would otherwise carry hour 24 into the following day
    // instead of refusing it.
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59)
        return std::nullopt;
    const std::int64_t afterMs = plannerMs(after);
    if (afterMs > plannerClockLimitMs - 9 * plannerDayMs || afterMs < -plannerClockLimitMs)
        return std::nullopt;
    const std::int64_t today = plannerFloorDiv(plannerLocalOf(afterMs, zone), plannerDayMs);
    // Days are tried in ascending order, so the first hit is the earliest. The range has to reach
    // past today + 7: when today is the wanted weekday but the time has gone by, the next match is
    // a full week away.
    for (std::int64_t day = today - 1; day <= today + 8; ++day) {
        if (weekday && plannerWeekday(day) != *weekday)
            continue;
        const std::int64_t at =
            plannerResolveWall(day * plannerDayMs + hour * 3'600'000 + minute * 60'000, zone);
        // Compared as dates and not as milliseconds: `afterMs` has lost any finer fraction, and an
        // instant equal to `after` must not fire again.
        if (plannerDate(at) > after)
            return plannerDate(at);
    }
    return std::nullopt;
}

ReminderDateComponents plannerFullComponents(Date date, const std::string& zone) {
    const auto wall = plannerWallClock(plannerMs(date), zone);
    return {wall.year, wall.month, wall.day, wall.hour, wall.minute, std::nullopt};
}

// Rule days run from 0 for Sunday to 6. A missing or empty list means Monday to Friday, but a list
// holding only values out of range gives an empty result and so no occurrence. The set sorts and
// drops repeats: {5, 1, 5, 9} becomes {1, 5}.
std::vector<std::int64_t> plannerUsableDays(const std::optional<std::vector<std::int64_t>>& days) {
    if (!days || days->empty())
        return {1, 2, 3, 4, 5};
    std::set<std::int64_t> usable;
    for (const auto day : *days)
        if (day >= 0 && day <= 6)
            usable.insert(day);
    return {usable.begin(), usable.end()};
}

std::vector<std::string> plannerSortedUnique(std::vector<std::string> identifiers) {
    // Sorting comes first because `unique` only drops equal neighbours.
    std::sort(identifiers.begin(), identifiers.end());
    identifiers.erase(std::unique(identifiers.begin(), identifiers.end()), identifiers.end());
    return identifiers;
}

} // namespace

std::string defaultTitle() {
    return KitResources::tr("提醒");
}
std::string defaultBody() {
    return KitResources::tr("时间到了");
}

std::string identifier(const std::string& computerId, const std::string& scheduleId) {
    return std::string(identifierPrefix) + computerId + "." + scheduleId;
}

bool matches(std::string_view candidate, const std::string& computerId, const std::string& scheduleId) {
    const auto own = identifier(computerId, scheduleId);
    // The dot keeps one schedule from claiming another whose id merely starts the same: for
    // schedule "s1", an identifier ending in "s1.x" matches and one ending in "s10" does not.
    return candidate == own ||
           (candidate.starts_with(own) && candidate.size() > own.size() && candidate[own.size()] == '.');
}

std::optional<std::pair<std::string, std::string>> scheduleFrom(std::string_view candidate) {
    if (!candidate.starts_with(identifierPrefix))
        return std::nullopt;
    const auto rest = candidate.substr(identifierPrefix.size());
    const auto dot = rest.find('.');
    // Both halves must be non-empty. Later dots stay in the schedule id, so "kx.reminder.c1.s1.x"
    // gives "c1" and "s1.x".
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == rest.size())
        return std::nullopt;
    return std::pair{std::string(rest.substr(0, dot)), std::string(rest.substr(dot + 1))};
}

std::optional<std::pair<Date, ReminderLocalTrigger>> nextOccurrence(const ScheduleRule& rule, Date after,
                                                                    const domain::AppCalendar& calendar) {
    using Result = std::optional<std::pair<Date, ReminderLocalTrigger>>;
    const auto& zone = calendar.timeZoneID;
    return std::visit(
        [&](const auto& r) -> Result {
            using T = std::decay_t<decltype(r)>;
            if constexpr (std::is_same_v<T, ScheduleRule::Daily>) {
                const auto at = plannerNextMatching(after, zone, r.hour, r.minute, std::nullopt);
                if (!at)
                    return std::nullopt;
                // Only hour and minute are set, so the components fit every day and not just the
                // one found.
                ReminderDateComponents components;
                components.hour = r.hour;
                components.minute = r.minute;
                return std::pair{*at, ReminderLocalTrigger{ReminderCalendarTrigger{components, true}}};
            } else if constexpr (std::is_same_v<T, ScheduleRule::Weekdays>) {
                const auto days = plannerUsableDays(r.days);
                std::optional<Date> earliest;
                for (const auto day : days) {
                    // Adding 1 moves the rule's 0 to 6 onto the calendar's 1 to 7, both starting
                    // at Sunday.
                    const auto at = plannerNextMatching(after, zone, r.hour, r.minute, day + 1);
                    if (at && (!earliest || *at < *earliest))
                        earliest = at;
                }
                if (!earliest)
                    return std::nullopt;
                // A single weekday fits one set of components that matches every week. Several
                // days do not, so the trigger then names the full date of the earliest, and the
                // following day needs a new plan.
                if (days.size() == 1) {
                    ReminderDateComponents components;
                    components.weekday = days.front() + 1;
                    components.hour = r.hour;
                    components.minute = r.minute;
                    return std::pair{*earliest,
                                     ReminderLocalTrigger{ReminderCalendarTrigger{components, true}}};
                }
                return std::pair{*earliest, ReminderLocalTrigger{ReminderCalendarTrigger{
                                                plannerFullComponents(*earliest, zone), false}}};
            } else if constexpr (std::is_same_v<T, ScheduleRule::Interval>) {
                // Zero and negative intervals become one minute. The count starts at `after`, so
                // planning again later moves the firing: 45 minutes gives `after` + 45 min and a
                // trigger of 2700 seconds.
                const std::int64_t minutes = r.everyMinutes > 1 ? r.everyMinutes : 1;
                const std::int64_t afterMs = plannerMs(after);
                if (minutes > (plannerClockLimitMs - std::max<std::int64_t>(afterMs, 0)) / 60'000)
                    return std::nullopt;
                const auto fire = after + std::chrono::minutes(minutes);
                return std::pair{fire, ReminderLocalTrigger{ReminderTimeIntervalTrigger{
                                           static_cast<double>(minutes) * 60.0, true}}};
            } else {
                if (r.at > plannerClockLimitMs || r.at < -plannerClockLimitMs)
                    return std::nullopt;
                const auto fire = plannerDate(r.at);
                // A one-time reminder due exactly at `after` counts as past.
                if (!(fire > after))
                    return std::nullopt;
                return std::pair{fire, ReminderLocalTrigger{ReminderCalendarTrigger{
                                           plannerFullComponents(fire, zone), false}}};
            }
        },
        rule.value);
}

// Does not look at `enabled`, which `plan` checks beforehand. The reminder's prompt is not used:
// the text shown is the caller's title and the default body.
std::optional<ReminderLocalNotification> candidate(const ReminderFallback& reminder, const std::string& title,
                                                   Date now, const domain::AppCalendar& calendar) {
    auto next = nextOccurrence(reminder.rule, now, calendar);
    if (!next)
        return std::nullopt;
    return ReminderLocalNotification{identifier(reminder.computerId, reminder.scheduleId),
                                     reminder.computerId,
                                     reminder.scheduleId,
                                     title,
                                     defaultBody(),
                                     next->first,
                                     std::move(next->second)};
}

ReminderLocalNotificationPlan plan(const std::vector<ReminderFallback>& reminders,
                                   const std::vector<ReminderPendingLocalNotification>& existing,
                                   const std::vector<ReminderFireKey>& handledFireTimes,
                                   const ReminderQuietHours& quietHours, const std::string& title, Date now,
                                   const domain::AppCalendar& calendar) {
    std::vector<ReminderLocalNotification> kept;
    for (const auto& reminder : reminders) {
        if (!reminder.enabled)
            continue;
        auto notification = candidate(reminder, title, now, calendar);
        if (!notification)
            continue;
        // A delivered firing drops the reminder from this plan; the occurrence after it is not
        // tried. With a push recorded for 09:00:00, a next firing at 09:01:30 is 90000 ms away,
        // within the default tolerance, and is skipped. Quiet hours below work the same way.
        if (ReminderFireKey::any(handledFireTimes, reminder.computerId, reminder.scheduleId,
                                 plannerMs(notification->fireDate)))
            continue;
        if (quietHours.suppresses(notification->fireDate, calendar))
            continue;
        kept.push_back(std::move(*notification));
    }
    // Must precede the cut, which keeps the front of the list. Ties are settled by identifier, so
    // the order of the input does not decide which of two different reminders survives.
    std::stable_sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) {
        if (a.fireDate != b.fireDate)
            return a.fireDate < b.fireDate;
        return a.identifier < b.identifier;
    });
    if (kept.size() > maxPending)
        kept.resize(maxPending);

    ReminderLocalNotificationPlan out;
    std::set<std::string, std::less<>> planned;
    // Identifiers are copied before `kept` is moved into the result, and after the cut, so a
    // pending notification beyond the limit is cancelled.
    for (const auto& notification : kept)
        planned.insert(notification.identifier);
    std::vector<std::string> cancelled;
    std::vector<std::string> deduped;
    for (const auto& pending : existing) {
        // Whatever is not planned is cancelled, with no check of the prefix, so `existing` must
        // hold only notifications the caller is willing to lose.
        if (!planned.contains(pending.identifier))
            cancelled.push_back(pending.identifier);
        // Independent of the check above. If a daily reminder's pending 09:00 firing was delivered
        // and tomorrow's is now planned under the same identifier, that identifier is listed as
        // deduped but not as cancelled; it can also be in both lists.
        if (const auto owner = scheduleFrom(pending.identifier);
            owner &&
            ReminderFireKey::any(handledFireTimes, owner->first, owner->second, plannerMs(pending.fireDate)))
            deduped.push_back(pending.identifier);
    }
    out.notifications = std::move(kept);
    out.cancelledIdentifiers = plannerSortedUnique(std::move(cancelled));
    out.dedupedIdentifiers = plannerSortedUnique(std::move(deduped));
    return out;
}

} // namespace zentrova::kit::ReminderLocalNotificationPlanner
