/*
 * Keeps the shadow comparison's records: a running total per slice and a limited number of
 * detailed events per local day. Recording raises the total first, then counts the day's events
 * through the same query that callers can use, and adds an event only below the limit. The slice's
 * raw value ties the parts together, as the end of the counter's key and as the event's error
 * domain.
 */
#include "store/Settings/ShadowDiagnostics.hpp"

#include "db/KXDB.hpp"
#include "db/Repositories/KXDBDiagnostics.hpp"
#include "store/Settings/ShadowCompareDefaults.hpp"

#include <chrono>

namespace zentrova::store {

namespace {

std::string statKey(SliceName slice) {
    return std::string(ShadowCompareDefaults::statKeyPrefix) + std::string(db::rawValue(slice));
}

std::int64_t toMs(domain::AppCalendar::Date date) {
    using namespace std::chrono;
    return duration_cast<milliseconds>(date.time_since_epoch()).count();
}

} // namespace

std::int64_t ShadowDiagnostics::mismatchCount(db::KXDB& database, SliceName slice) {
    try {
        // A slice with no counter row yields no value, which reads as 0.
        return database
            .scalarInt64("SELECT CAST(json_extract(\"value_json\", '$.count') AS INTEGER) FROM \"diag_stat\" "
                         "WHERE \"key\" = ?",
                         {statKey(slice)})
            .value_or(0);
    } catch (...) {
        return 0;
    }
}

std::pair<std::int64_t, std::int64_t> ShadowDiagnostics::dayBounds(std::int64_t atMs,
                                                                   const domain::AppCalendar& calendar) {
    using namespace std::chrono;
    domain::AppCalendar::Date instant{duration_cast<domain::AppCalendar::Date::duration>(milliseconds(atMs))};
    // If the calendar gives no start of day, the instant itself serves as the start.
    auto start = calendar.startOfDay(instant).value_or(instant);
    // The calendar adds the day because a local day can last 23 or 25 hours when clocks change.
    auto end = calendar.addingDays(1, start);
    std::int64_t startMs = toMs(start);
    return {startMs, end ? toMs(*end) : startMs + 86'400'000};
}

std::int64_t ShadowDiagnostics::eventCount(db::KXDB& database, SliceName slice, std::int64_t atMs,
                                           const domain::AppCalendar& calendar) {
    // The range is half-open, so an event exactly at midnight counts for the new day only.
    auto [start, end] = dayBounds(atMs, calendar);
    try {
        return database
            .scalarInt64(
                "SELECT COUNT(*) FROM \"diag_event\" WHERE \"kind\" = ? AND \"error_domain\" = ? AND "
                "\"at_ms\" >= ? AND \"at_ms\" < ?",
                {std::string(ShadowCompareDefaults::eventKind), std::string(db::rawValue(slice)), start, end})
            .value_or(0);
    } catch (...) {
        return 0;
    }
}

void ShadowDiagnostics::recordMismatch(db::KXDB& database, SliceName slice, const std::string& entityKind,
                                       std::int64_t atMs, const domain::AppCalendar& calendar,
                                       int eventLimit) {
    db::KXDBDiagnostics::incrementCounter(database, statKey(slice), 1, atMs);
    // With a limit of 20, the twentieth event is still written and the next mismatch only raises
    // the counter. A failed count reads as 0 and so does not hold the event back.
    if (eventCount(database, slice, atMs, calendar) >= eventLimit)
        return;
    db::KXDBDiagnostics::logEvent(database, {.eventID = std::nullopt,
                                             .atMs = atMs,
                                             .kind = std::string(ShadowCompareDefaults::eventKind),
                                             .errorDomain = std::string(db::rawValue(slice)),
                                             .rawReason = entityKind});
}

} // namespace zentrova::store
