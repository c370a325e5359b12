/*
 * Turns schedule rules, times and run results into localised display text. Hours, weekdays and
 * dates are worked out in the calendar's time zone, and the relative texts are measured from the
 * time the caller passes in. ruleText builds on clock, weekdayName and dayTime; nextRunText joins
 * dayTime with countdown, and resultText puts dayTime before the outcome.
 */
#include "kit/Tasks/TaskFormat.hpp"

#include "domain/Localization/AppDateFormatters.hpp"
#include "kit/Localization/KitResources.hpp"
#include "platform/text/Text.hpp"
#include "platform/text/ZoneCalendar.hpp"

#include <algorithm>
#include <cmath>
#include <set>
#include <variant>

namespace zentrova::kit::TaskFormat {

using domain::AppCalendar;
using domain::AppDateFormatters;
namespace text = platform::text;

namespace {

std::int64_t taskMs(Date date) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(date.time_since_epoch()).count();
}

std::string taskFormat(std::string_view templateText, std::int64_t unixMs, const AppCalendar& calendar) {
    return AppDateFormatters::formatter(templateText, calendar)->format(unixMs);
}

// Days since 1970-01-01 of a Gregorian date (proleptic), for weekday arithmetic.
std::int64_t taskCivilDays(std::int64_t y, unsigned m, unsigned d) {
    // January and February count as the end of the previous year, which puts the leap day last in
    // the shifted year.
    y -= m <= 2;
    // Subtracting 399 makes the division round down for negative years: -1 gives era -1, not 0.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    // March becomes month 0 and February month 11; for March the unsigned sum wraps around to 0 as
    // intended.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // An era of 400 years has 146097 days. For 1970-01-01 the shifted year is 1969, so era is 4,
    // yoe 369, doy 306 and doe 135080; 584388 + 135080 - 719468 gives 0.
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// 0 = Sunday ... 6 = Saturday, of the local day of `unixMs` in the calendar's zone.
std::int64_t taskWeekday(std::int64_t unixMs, const AppCalendar& calendar) {
    const auto day = text::ZoneCalendar::gregorianDay(unixMs, calendar.timeZoneID);
    const auto days =
        taskCivilDays(day.year, static_cast<unsigned>(day.month), static_cast<unsigned>(day.day));
    // The remainder is negative before 1970, so 7 is added first: day -1 gives (-1 + 7 + 4) % 7 =
    // 3, a Wednesday.
    return ((days % 7) + 7 + 4) % 7; // 1970-01-01 was a Thursday
}

// Absent and blank texts both become empty, so resultText needs only one test.
std::string taskTrimmed(const std::optional<std::string>& value) {
    return value ? text::trim(*value, text::isSpaceOrNewline) : std::string();
}

} // namespace

std::string clock(std::int64_t hour, std::int64_t minute, const AppCalendar& calendar) {
    std::int64_t ms = 978'307'200'000; // 2001-01-01T00:00:00Z
    // The date merely carries the time of day. Starting from local midnight makes the formatter,
    // which uses the same calendar, show the requested hour: 7:30 adds 450 minutes, or 27,000,000
    // ms.
    if (const auto start = calendar.startOfDay(2001, 1, 1))
        ms = taskMs(*start);
    return taskFormat("jm", ms + (hour * 60 + minute) * 60'000, calendar);
}

std::string weekdayName(std::int64_t index, const AppCalendar& calendar) {
    if (index < 0 || index > 6)
        return {};
    // Noon of a known Sunday in the calendar's zone, moved by the index.
    std::int64_t ms = 978'868'800'000; // 2001-01-07T12:00:00Z, a Sunday
    // Index 3 gives 10 January 2001, a Wednesday. Noon stays well away from both day boundaries.
    if (const auto start = calendar.startOfDay(2001, 1, 7 + index))
        ms = taskMs(*start) + 12 * 3'600'000;
    else
        ms += index * 86'400'000;
    return taskFormat("E", ms, calendar);
}

std::string ruleText(const ScheduleRule& rule, Date now, const AppCalendar& calendar) {
    if (const auto* daily = std::get_if<ScheduleRule::Daily>(&rule.value))
        return KitResources::tr("每天 %@", {clock(daily->hour, daily->minute, calendar)});
    if (const auto* weekdays = std::get_if<ScheduleRule::Weekdays>(&rule.value)) {
        const auto time = clock(weekdays->hour, weekdays->minute, calendar);
        if (!weekdays->days || weekdays->days->empty())
            return KitResources::tr("工作日 %@", {time});
        // The set removes repeats and sorts, so 5, 1, 1, 9 becomes 1, 5 and the comparisons below
        // do not depend on the order sent.
        std::set<std::int64_t> days;
        for (const auto day : *weekdays->days)
            if (day >= 0 && day <= 6)
                days.insert(day);
        if (days.size() == 7)
            return KitResources::tr("每天 %@", {time});
        if (days == std::set<std::int64_t>{1, 2, 3, 4, 5})
            return KitResources::tr("工作日 %@", {time});
        if (days == std::set<std::int64_t>{0, 6})
            return KitResources::tr("周末 %@", {time});
        if (days.size() == 1)
            return KitResources::tr("每%@ %@", {weekdayName(*days.begin(), calendar), time});
        std::string names;
        const auto separator = KitResources::tr("、");
        for (const auto day : days)
            names += (names.empty() ? "" : separator) + weekdayName(day, calendar);
        return names + " " + time;
    }
    if (const auto* interval = std::get_if<ScheduleRule::Interval>(&rule.value)) {
        const auto n = interval->everyMinutes;
        // The largest unit that divides evenly is used: 2880 reads as 2 days, 120 as 2 hours, 90
        // as 90 minutes. Days must be tested first, because multiples of 1440 are also multiples
        // of 60.
        if (n % 1440 == 0)
            return KitResources::tr("每 %lld 天", {n / 1440});
        if (n % 60 == 0)
            return KitResources::tr("每 %lld 小时", {n / 60});
        return KitResources::tr("每 %lld 分钟", {n});
    }
    const auto& once = std::get<ScheduleRule::Once>(rule.value);
    return KitResources::tr("%@ 一次", {dayTime(once.at, now, calendar)});
}

std::string dayTime(std::int64_t unixMs, Date now, const AppCalendar& calendar) {
    const auto time = taskFormat("jm", unixMs, calendar);
    // The difference counts local calendar days, not elapsed hours: from 23:50 to 00:10 is already
    // tomorrow.
    const auto d = text::ZoneCalendar::localDayNumber(unixMs, calendar.timeZoneID) -
                   text::ZoneCalendar::localDayNumber(taskMs(now), calendar.timeZoneID);
    if (d == 0)
        return KitResources::tr("今天 %@", {time});
    if (d == 1)
        return KitResources::tr("明天 %@", {time});
    if (d == -1)
        return KitResources::tr("昨天 %@", {time});
    // A weekday name is clear only up to six days ahead, since day seven has today's name again.
    // Later days and those before yesterday get a date.
    if (d >= 2 && d <= 6)
        return weekdayName(taskWeekday(unixMs, calendar), calendar) + " " + time;
    return taskFormat("MMMd", unixMs, calendar) + " " + time;
}

std::string countdown(std::int64_t unixMs, Date now) {
    const double seconds = static_cast<double>(unixMs) / 1000.0 - static_cast<double>(taskMs(now)) / 1000.0;
    // Fractions are cut, so 0.9 seconds left already counts as 0 and reads as about to start.
    const auto s = static_cast<std::int64_t>(std::trunc(seconds));
    if (s <= 0)
        return KitResources::tr("即将开始");
    if (s <= 59)
        return KitResources::tr("1 分钟内");
    if (s < 3600)
        return KitResources::tr("%lld 分钟后", {s / 60});
    if (s < 86400) {
        // Leftover seconds are ignored: 7230 is 120 whole minutes and reads as 2 hours, while 5400
        // reads as 1 hour 30 minutes.
        if ((s / 60) % 60 == 0)
            return KitResources::tr("%lld 小时后", {s / 3600});
        return KitResources::tr("%lld 小时 %lld 分后", {s / 3600, (s / 60) % 60});
    }
    // The second day is still given in hours, so 90000 seconds reads as 25 hours; days begin at
    // 172800.
    if (s < 172800)
        return KitResources::tr("%lld 小时后", {s / 3600});
    return KitResources::tr("%lld 天后", {s / 86400});
}

std::string nextRunText(const Schedule& schedule, Date now, const AppCalendar& calendar) {
    // Tested first, so a paused schedule shows as paused even if it still holds a next run.
    if (!schedule.enabled)
        return KitResources::tr("已暂停");
    if (schedule.nextRun)
        return KitResources::tr(
            "%@（%@）", {dayTime(*schedule.nextRun, now, calendar), countdown(*schedule.nextRun, now)});
    // An enabled one-time rule with no next run counts as finished; other rules without one get a
    // dash.
    if (std::holds_alternative<ScheduleRule::Once>(schedule.rule.value))
        return KitResources::tr("已完成");
    return "\u2014";
}

std::pair<std::string, ScheduleResult::Status> resultText(const ScheduleResult& result, Date now,
                                                          const AppCalendar& calendar) {
    const auto time = dayTime(result.at, now, calendar);
    const auto summary = taskTrimmed(result.summary);
    switch (result.status) {
    case ScheduleResult::Status::success:
        // A summary takes the place of the success wording.
        return {summary.empty() ? KitResources::tr("%@ · 成功", {time}) : time + " \u00B7 " + summary,
                result.status};
    case ScheduleResult::Status::error: {
        // The summary is preferred, and the error text is used only when no summary is left after
        // trimming.
        const auto detail = summary.empty() ? taskTrimmed(result.error) : summary;
        return {detail.empty() ? KitResources::tr("%@ · 失败", {time})
                               : KitResources::tr("%@ · 失败：%@", {time, detail}),
                result.status};
    }
    case ScheduleResult::Status::skipped: {
        // An absent reason does not equal "missed" and gets the plain skipped text.
        const auto reason = result.reason == "missed" ? KitResources::tr("电脑当时未开机，已跳过")
                                                      : KitResources::tr("已跳过");
        return {time + " \u00B7 " + reason, result.status};
    }
    }
    return {time, result.status};
}

} // namespace zentrova::kit::TaskFormat
