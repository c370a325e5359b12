/*
 * Turns internet date-time text into a clock instant in one pass from left to right. Two small
 * readers, one for digits and one for single characters, move a shared position along; after the
 * last field it must stand at the end of the text. The fields then go through timegm as UTC, and
 * the offset is taken off afterwards.
 */
#include "platform/InternetDate.hpp"

#include <cstdint>
#include <ctime>

namespace zentrova::platform {

using namespace std::chrono;

std::optional<system_clock::time_point> parseInternetDate(std::string_view text) {
    std::size_t at = 0;
    // Moves the position only when all the digits are there, so a year needs four of them and
    // "25-" is refused.
    auto number = [&](std::size_t count) -> std::optional<int> {
        if (text.size() - at < count)
            return std::nullopt;
        int value = 0;
        for (std::size_t i = 0; i < count; ++i) {
            char c = text[at + i];
            if (c < '0' || c > '9')
                return std::nullopt;
            value = value * 10 + (c - '0');
        }
        at += count;
        return value;
    };
    auto literal = [&](char c) {
        if (at >= text.size() || text[at] != c)
            return false;
        ++at;
        return true;
    };
    auto year = number(4);
    if (!year || !literal('-'))
        return std::nullopt;
    auto month = number(2);
    if (!month || !literal('-'))
        return std::nullopt;
    auto day = number(2);
    if (!day || !literal('T'))
        return std::nullopt;
    auto hour = number(2);
    if (!hour || !literal(':'))
        return std::nullopt;
    auto minute = number(2);
    if (!minute || !literal(':'))
        return std::nullopt;
    auto second = number(2);
    if (!second)
        return std::nullopt;
    int millis = 0;
    if (literal('.')) {
        const auto digitsFrom = at;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9')
            ++at;
        if (at == digitsFrom)
            return std::nullopt;
        // The first three digits count, with zeros for absent ones: ".5" gives 500 and ".6789"
        // gives 678.
        for (std::size_t i = 0; i < 3; ++i)
            millis = millis * 10 + (digitsFrom + i < at ? text[digitsFrom + i] - '0' : 0);
    }
    long offset = 0;
    if (!literal('Z')) {
        if (at >= text.size() || (text[at] != '+' && text[at] != '-'))
            return std::nullopt;
        const bool west = text[at++] == '-';
        auto hours = number(2);
        // The result is dropped because +01:30 and +0130 are both accepted.
        literal(':');
        auto minutes = hours ? number(2) : std::nullopt;
        if (!hours || !minutes)
            return std::nullopt;
        if (*hours > 23 || *minutes > 59)
            return std::nullopt;
        offset = (west ? -1 : 1) * (*hours * 3600L + *minutes * 60L);
    }
    if (at != text.size())
        return std::nullopt;

    std::tm tm{};
    tm.tm_year = *year - 1900;
    tm.tm_mon = *month - 1;
    tm.tm_mday = *day;
    tm.tm_hour = *hour;
    tm.tm_min = *minute;
    tm.tm_sec = *second;
    if (tm.tm_mon < 0 || tm.tm_mon > 11 || tm.tm_mday < 1 || tm.tm_mday > 31 || tm.tm_hour > 23 ||
        tm.tm_min > 59 || tm.tm_sec > 59)
        return std::nullopt;
    // timegm normalises its argument, so it works on a copy: 30 February 2025 turns into 2 March,
    // and the changed day gives it away.
    std::tm check = tm;
    const std::int64_t seconds = timegm(&check);
    if (check.tm_mday != tm.tm_mday) // the 31st of a shorter month
        return std::nullopt;
    // A date the clock cannot hold (before 1678 or after 2261) is unreadable, not wrapped around.
    constexpr std::int64_t earliest =
        ceil<std::chrono::seconds>(system_clock::time_point::min().time_since_epoch()).count() + 1;
    // One second short of the clock's limit, which leaves room for the milliseconds added at the
    // end.
    constexpr std::int64_t latest =
        floor<std::chrono::seconds>(system_clock::time_point::max().time_since_epoch()).count() - 1;
    // Local time runs ahead of UTC by the offset: 03:04:05+01:30 has an offset of 5400 seconds and
    // becomes 01:34:05 UTC.
    const std::int64_t instant = seconds - offset;
    if (instant < earliest || instant > latest)
        return std::nullopt;
    return system_clock::time_point(std::chrono::seconds(instant)) + milliseconds(millis);
}

} // namespace zentrova::platform
