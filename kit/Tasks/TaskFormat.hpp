#pragma once
// The task board's texts: a rule, a day and time, a countdown, a schedule's next run and a run's
// result, localised and formatted in the caller's calendar.

#include "domain/Localization/AppCalendar.hpp"
#include "kit/Tasks/Schedule.hpp"

#include <chrono>
#include <cstdint>
#include <string>
#include <utility>

namespace zentrova::kit::TaskFormat {

using Date = std::chrono::system_clock::time_point;

std::string ruleText(const ScheduleRule& rule, Date now, const domain::AppCalendar& calendar);
/// Today, tomorrow or yesterday, the weekday within the week ahead, else month and day; with the time.
std::string dayTime(std::int64_t unixMs, Date now, const domain::AppCalendar& calendar);
std::string countdown(std::int64_t unixMs, Date now);
std::string nextRunText(const Schedule& schedule, Date now, const domain::AppCalendar& calendar);
/// The text and the result's own status.
std::pair<std::string, ScheduleResult::Status> resultText(const ScheduleResult& result, Date now,
                                                          const domain::AppCalendar& calendar);

/// The clock text of an hour and minute (rolled over by the calendar when out of range).
std::string clock(std::int64_t hour, std::int64_t minute, const domain::AppCalendar& calendar);
/// The short weekday name of 0 = Sunday ... 6 = Saturday; empty outside that range.
std::string weekdayName(std::int64_t index, const domain::AppCalendar& calendar);

} // namespace zentrova::kit::TaskFormat
