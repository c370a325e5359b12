/*
 * Turns the distance between two dates into one localised phrase, and converts between dates and
 * their month-day or dashed text. Both relative texts reduce the distance to whole minutes and
 * then pick minutes, hours or days by the same thresholds, 60 and 1440. They round in opposite
 * directions: elapsed time down, remaining time up.
 */
#include "kit/Usage/UsageTimeFormat.hpp"

#include "kit/Usage/UsageLanguage.hpp"
#include "platform/text/Text.hpp"
#include "platform/text/ZoneCalendar.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <vector>

namespace zentrova::kit {

namespace {

double secondsBetween(UsageDate from, UsageDate to) {
    return std::chrono::duration<double>(to - from).count();
}

// Floor, unlike a plain duration cast, also rounds dates before 1970 towards the earlier
// millisecond.
std::int64_t unixMs(UsageDate date) {
    return std::chrono::floor<std::chrono::milliseconds>(date).time_since_epoch().count();
}

/// An optional "+" and decimal digits only, within 64 bits.
std::optional<std::int64_t> wholeNumber(std::string_view piece) {
    // The plus sign is dropped here because std::from_chars does not accept one.
    if (!piece.empty() && piece.front() == '+')
        piece.remove_prefix(1);
    if (piece.empty())
        return std::nullopt;
    for (char c : piece)
        if (c < '0' || c > '9')
            return std::nullopt;
    std::int64_t value = 0;
    auto [end, error] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
    if (error != std::errc() || end != piece.data() + piece.size())
        return std::nullopt;
    return value;
}

} // namespace

std::string UsageTimeFormat::ago(UsageDate date, UsageDate now) {
    const double interval = secondsBetween(date, now);
    // Written as a negation so that a date ahead of now, whose interval is negative, takes this
    // branch too.
    if (!(interval >= 60))
        return UsageLanguage::text("刚刚");
    const double minutesValue = std::trunc(interval / 60);
    // Capped before the cast, since converting a double beyond the 64-bit range is undefined
    // behaviour.
    const auto minutes = minutesValue > 9.0e18 ? std::int64_t{9'000'000'000'000'000'000}
                                               : static_cast<std::int64_t>(minutesValue);
    if (minutes <= 59)
        return UsageLanguage::text("%lld 分钟前", {minutes});
    // Division drops the remainder: 1439 minutes read as 23 hours and 2879 as 1 day.
    if (minutes >= 1440)
        return UsageLanguage::text("%lld 天前", {minutes / 1440});
    return UsageLanguage::text("%lld 小时前", {minutes / 60});
}

std::string UsageTimeFormat::updatedAgo(UsageDate date, UsageDate now) {
    return UsageLanguage::text("%@更新", {platform::text::lowercased(ago(date, now))});
}

std::string UsageTimeFormat::countdown(UsageDate target, UsageDate now) {
    const double interval = secondsBetween(now, target);
    if (!(interval > 0))
        return UsageLanguage::text("已重置");
    // Rounding up keeps a running countdown from showing 0 minutes: 61 seconds give 2, and half a
    // second gives 1.
    const double minutesValue = std::max(std::ceil(interval / 60), 1.0);
    const auto minutes = minutesValue > 9.0e18 ? std::int64_t{9'000'000'000'000'000'000}
                                               : static_cast<std::int64_t>(minutesValue);
    if (minutes <= 59)
        return UsageLanguage::text("%lld 分钟后", {minutes});
    if (minutes >= 1440)
        return UsageLanguage::text("%lld 天后", {minutes / 1440});
    // 120 minutes show as 2 hours alone, 150 as 2 hours 30 minutes. From 1440 on, the branch above
    // has already dropped hours and minutes.
    if (minutes % 60 == 0)
        return UsageLanguage::text("%lld 小时后", {minutes / 60});
    return UsageLanguage::text("%lld 小时 %lld 分后", {minutes / 60, minutes % 60});
}

std::string UsageTimeFormat::shortDate(UsageDate date, std::string_view timeZoneID) {
    const auto day = platform::text::ZoneCalendar::gregorianDay(unixMs(date), timeZoneID);
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%02d-%02d", day.month, day.day);
    return buffer;
}

std::optional<UsageDate> UsageTimeFormat::day(std::string_view text, const domain::AppCalendar& calendar) {
    std::vector<std::int64_t> numbers;
    std::size_t start = 0;
    // Each "-" is a separator and never a sign. Pieces that are not numbers are passed over, so
    // "2024--05-01" still yields 2024, 5 and 1.
    while (start <= text.size()) {
        auto dash = text.find('-', start);
        auto piece =
            text.substr(start, dash == std::string_view::npos ? std::string_view::npos : dash - start);
        if (auto n = wholeNumber(piece))
            numbers.push_back(*n);
        if (dash == std::string_view::npos)
            break;
        start = dash + 1;
    }
    if (numbers.size() != 3)
        return std::nullopt;
    // The numbers go on in text order as year, month and day, with no range check here.
    return calendar.startOfDay(numbers[0], numbers[1], numbers[2]);
}

} // namespace zentrova::kit
