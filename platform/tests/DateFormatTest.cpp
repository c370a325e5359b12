/*
 * Formats one fixed instant under different calendars and zones, then shares a single const
 * formatter between threads, and finally reads the host's zone through the TZ variable.
 */
#include "platform/text/DateFormat.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>
#include <vector>

using zentrova::platform::text::DateFormat;

namespace {

constexpr std::int64_t sample = 1735787045000; // 2025-01-02 03:04:05 UTC

TEST(DateFormatTest, CalendarSystemAndZoneShapeTheText) {
    // The Buddhist era runs 543 years ahead: 2025 + 543 = 2568.
    EXPECT_EQ(DateFormat("y", "buddhist", "UTC", "en_US").format(sample), "2568 BE");
    EXPECT_EQ(DateFormat("y", "gregorian", "UTC", "en_US").format(sample), "2025");
    // New York is at UTC-5 in January, so 03:04 becomes 22:04 of the day before.
    EXPECT_EQ(DateFormat("Hm", "gregorian", "America/New_York", "en_US").format(sample), "22:04");
    // A zone nobody knows formats as UTC instead of failing.
    EXPECT_EQ(DateFormat("Hm", "gregorian", "No/Such_Zone", "en_US").format(sample), "03:04");
}

TEST(DateFormatTest, FormattingFromManyThreadsAgrees) {
    const DateFormat format("yMMMdjms", "gregorian", "Asia/Shanghai", "en_US");
    const std::string expected = format.format(sample);
    std::vector<std::thread> threads;
    // One slot per thread, sized before any thread starts, so the counts need no lock and are read
    // only after the joins.
    std::vector<int> wrong(6, 0);
    for (std::size_t t = 0; t < wrong.size(); ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i)
                wrong[t] += format.format(sample) != expected;
        });
    for (auto& thread : threads)
        thread.join();
    for (int count : wrong)
        EXPECT_EQ(count, 0);
}

TEST(DateFormatTest, HostTimeZoneFollowsTZ) {
    const char* saved = std::getenv("TZ");
    // Copied because setenv may invalidate the pointer that getenv returned.
    const std::string previous = saved ? saved : "";
    setenv("TZ", "Asia/Tokyo", 1);
    EXPECT_EQ(DateFormat::hostTimeZoneID(), "Asia/Tokyo");
    // An unset TZ is not the same as an empty one, so the variable is removed again if it was
    // absent.
    if (saved)
        setenv("TZ", previous.c_str(), 1);
    else
        unsetenv("TZ");
}

} // namespace
