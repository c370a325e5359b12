/*
 * Writes, reads and shifts the watch documents' dates. `parse` checks the fixed layout, then the
 * calendar, then the clock's range, and gives nothing at the first failure; the two `required`
 * readers turn that into a JsonError through one shared template.
 */
#include "watchkit/WatchDate.hpp"

#include "platform/Json.hpp"
#include "platform/JsonFlat.hpp"

#include <cstdio>

namespace zentrova::watch {

using namespace std::chrono;

// `floor` goes to the earlier second before 1970 too: half a second before the epoch becomes -1 s,
// not 0.
WatchTime WatchDate::wholeSeconds(WatchTime time) {
    return floor<seconds>(time);
}

WatchTime WatchDate::shifted(WatchTime time, WatchTime::duration span) {
    WatchTime::rep moved;
    // The sum can overflow only in the direction of `span`, so its sign tells which end to hold
    // at.
    if (__builtin_add_overflow(time.time_since_epoch().count(), span.count(), &moved))
        return span.count() < 0 ? WatchTime::min() : WatchTime::max();
    return WatchTime(WatchTime::duration(moved));
}

std::string WatchDate::format(WatchTime time) {
    const auto secs = floor<seconds>(time);
    const auto day = floor<days>(secs);
    const year_month_day ymd(day);
    // Both parts are floored, so the difference is never negative: one second before 1970 gives
    // the previous day and 23:59:59.
    const hh_mm_ss hms(secs - day);
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02uT%02ld:%02ld:%02ldZ", static_cast<int>(ymd.year()),
                  static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                  static_cast<long>(hms.hours().count()), static_cast<long>(hms.minutes().count()),
                  static_cast<long>(hms.seconds().count()));
    return buffer;
}

std::optional<WatchTime> WatchDate::parse(std::string_view text) {
    // Takes ASCII digits only, so a sign or space inside a field fails. It checks the bounds
    // itself.
    const auto digits = [&](std::size_t at, std::size_t count, int& out) {
        if (at + count > text.size())
            return false;
        out = 0;
        for (std::size_t i = at; i < at + count; ++i) {
            if (text[i] < '0' || text[i] > '9')
                return false;
            out = out * 10 + (text[i] - '0');
        }
        return true;
    };
    int y, mo, d, h, mi, s;
    // The length test comes first and protects the direct indexing after it: 19 characters of date
    // and time plus at least one of zone.
    if (text.size() < 20 || !digits(0, 4, y) || text[4] != '-' || !digits(5, 2, mo) || text[7] != '-' ||
        !digits(8, 2, d) || (text[10] != 'T' && text[10] != 't') || !digits(11, 2, h) || text[13] != ':' ||
        !digits(14, 2, mi) || text[16] != ':' || !digits(17, 2, s))
        return std::nullopt;
    int offsetMinutes = 0;
    // The zone must start right after the seconds, so a fraction such as ".5Z" is refused.
    const std::string_view zone = text.substr(19);
    if (zone == "Z" || zone == "z") {
        offsetMinutes = 0;
    } else if (zone.size() == 6 && (zone[0] == '+' || zone[0] == '-') && zone[3] == ':') {
        int oh, om;
        if (!digits(20, 2, oh) || !digits(23, 2, om) || oh > 23 || om > 59)
            return std::nullopt;
        offsetMinutes = (oh * 60 + om) * (zone[0] == '-' ? -1 : 1);
    } else {
        return std::nullopt;
    }
    const year_month_day ymd{year(y), month(static_cast<unsigned>(mo)), day(static_cast<unsigned>(d))};
    // `ok` catches days like 30 February. A seconds value of 60 is refused.
    if (!ymd.ok() || h > 23 || mi > 59 || s > 59)
        return std::nullopt;
    // The offset is subtracted to reach UTC: 10:30 at +02:00 is 120 minutes ahead and becomes
    // 08:30Z.
    const sys_seconds at = sys_days(ymd) + hours(h) + minutes(mi) + seconds(s) - minutes(offsetMinutes);
    // The clock holds about 1678 to 2261; a date beyond is unreadable rather than wrapped around.
    constexpr auto earliest = ceil<seconds>(WatchTime::min().time_since_epoch());
    // Rounding the limits inwards, and comparing in whole seconds, ensures the conversion on
    // return cannot overflow.
    constexpr auto latest = floor<seconds>(WatchTime::max().time_since_epoch());
    if (at.time_since_epoch() < earliest || at.time_since_epoch() > latest)
        return std::nullopt;
    return WatchTime(at);
}

namespace {

template <typename Object>
WatchTime requiredWatchDate(const Object& object, std::string_view key) {
    const std::string text = platform::json::requiredString(object, key);
    const auto time = WatchDate::parse(text);
    if (!time)
        throw platform::JsonError(platform::JsonError::Code::invalidValue, std::string(key),
                                  "not a date: " + text);
    return *time;
}

} // namespace

WatchTime WatchDate::required(const platform::Json& object, std::string_view key) {
    return requiredWatchDate(object, key);
}

WatchTime WatchDate::requiredRecord(const platform::json::FlatObject& object, std::string_view key) {
    return requiredWatchDate(object, key);
}

} // namespace zentrova::watch
