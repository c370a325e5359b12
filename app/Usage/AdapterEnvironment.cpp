/*
 * Turns the run's instant, calendar and environment map into day keys, shifted instants and agent
 * folder paths. Each result comes from the struct's own fields and the argument, not from a clock
 * or the process environment.
 */
#include "app/Usage/AdapterEnvironment.hpp"

#include "app/Usage/GuardedUsageFileSystem.hpp"
#include "platform/text/ZoneCalendar.hpp"

#include <cstdio>

namespace zentrova::app {

std::string AdapterEnvironment::localDay(Date date) const {
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(date.time_since_epoch()).count();
    auto day = platform::text::ZoneCalendar::gregorianDay(ms, calendar.timeZoneID);
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d", day.year, day.month, day.day);
    return buffer;
}

AdapterEnvironment::Date AdapterEnvironment::nowPlusDays(std::int64_t days) const {
    return calendar.addingDays(days, now).value_or(now);
}

std::optional<std::string> AdapterEnvironment::folderVariable(const std::string& name) const {
    auto found = environment.find(name);
    if (found == environment.end())
        return std::nullopt;
    const std::string& value = found->second;
    // Only one absolute path is accepted: "/data/agent" passes, while "", "~/agent" and "/a,/b"
    // count as unset.
    if (value.empty() || value.front() != '/' || value.find_first_of(",\n\r") != std::string::npos)
        return std::nullopt;
    return GuardedUsageFileSystem::normalize(value);
}

} // namespace zentrova::app
