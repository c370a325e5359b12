/*
 * Checks that date formatters are shared by template and time zone, that output follows zone and
 * locale, and that the cache drops everything when it overflows. The cache is shared by the whole
 * process, so the last test works from its current size.
 */
#include "domain/Localization/AppDateFormatters.hpp"

#include <gtest/gtest.h>

using namespace zentrova::domain;

namespace {

AppCalendar calendar(const std::string& zone) {
    AppCalendar c;
    c.timeZoneID = zone;
    return c;
}

} // namespace

TEST(AppDateFormattersTest, SharesOneFormatterPerKey) {
    auto a = AppDateFormatters::formatter("jm", calendar("UTC"));
    EXPECT_EQ(AppDateFormatters::formatter("jm", calendar("UTC")), a);
    // Changing either the zone or the template must give another formatter.
    EXPECT_NE(AppDateFormatters::formatter("jm", calendar("Asia/Shanghai")), a);
    EXPECT_NE(AppDateFormatters::formatter("MMMd", calendar("UTC")), a);
}

TEST(AppDateFormattersTest, FormatsInTheCalendarsTimeZone) {
    const std::int64_t ms = 1735787045000; // 2025-01-02 03:04:05 UTC
    EXPECT_EQ(AppDateFormatter("Hm", calendar("UTC"), "en_US").format(ms), "03:04");
    // Shanghai is eight hours ahead of UTC, so 03:04 becomes 11:04.
    EXPECT_EQ(AppDateFormatter("Hm", calendar("Asia/Shanghai"), "en_US").format(ms), "11:04");
    // The template names fields; the locale picks their order and separators.
    EXPECT_EQ(AppDateFormatter("yMd", calendar("UTC"), "en_US").format(ms), "1/2/2025");
    EXPECT_EQ(AppDateFormatter("yMd", calendar("UTC"), "zh_CN").format(ms), "2025/1/2");
    AppDateFormatter english("MMMd", calendar("UTC"), "en_US");
    EXPECT_EQ(english.format(ms), "Jan 2");
    AppDateFormatter chinese("MMMd", calendar("UTC"), "zh_CN");
    EXPECT_EQ(chinese.format(ms), "1月2日");
    // The template "Hm" asks for hour and minute; the resulting pattern pads both to two digits.
    EXPECT_EQ(AppDateFormatter("Hm", calendar("UTC"), "zh_CN").pattern(), "HH:mm");
}

TEST(AppDateFormattersTest, CacheIsEmptiedWholeWhenFull) {
    const AppCalendar early = calendar("GMT+00:01");
    auto before = AppDateFormatters::formatter("Hm", early);
    // Fill the cache with fresh keys until it holds 65 formatters.
    int minute = 2;
    // Each call gives a zone not used before in this test, starting after the early one: minute 61
    // becomes "GMT+01:01".
    auto freshZone = [&] {
        char zone[32];
        std::snprintf(zone, sizeof zone, "GMT+%02d:%02d", minute / 60, minute % 60);
        ++minute;
        return calendar(zone);
    };
    while (AppDateFormatters::cacheSize() < AppDateFormatters::capacity + 1)
        AppDateFormatters::formatter("Hm", freshZone());
    // Looking up a key already held neither adds an entry nor empties the cache, even at 65.
    EXPECT_EQ(AppDateFormatters::formatter("Hm", early), before);
    EXPECT_EQ(AppDateFormatters::cacheSize(), 65u);

    // One more new key clears all 65 and leaves only itself.
    AppDateFormatters::formatter("Hm", freshZone());
    EXPECT_EQ(AppDateFormatters::cacheSize(), 1u);
    EXPECT_NE(AppDateFormatters::formatter("Hm", early), before);
}
