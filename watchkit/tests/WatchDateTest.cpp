/*
 * Checks that WatchDate reads UTC and offset times to the same instant, refuses malformed or
 * unrepresentable dates, and writes whole seconds in UTC.
 */
#include "watchkit/WatchDate.hpp"

#include <gtest/gtest.h>

namespace zentrova::watch {
namespace {

using namespace std::chrono;

TEST(WatchDateTest, ReadsZonesAndRefusesDatesTheClockCannotHold) {
    const WatchTime morning{sys_days(2026y / May / 1) + 8h + 30min};
    // An offset is subtracted to reach UTC: 10:30 at +02:00 and 03:00 at -05:30 are both 08:30Z.
    // The outermost accepted values are the whole seconds that fit in 64-bit nanoseconds.
    const std::vector<std::pair<std::string, std::optional<WatchTime>>> cases = {
        {"2026-05-01T08:30:00Z", morning},
        {"2026-05-01t08:30:00z", morning},
        {"2026-05-01T10:30:00+02:00", morning},
        {"2026-05-01T03:00:00-05:30", morning},
        {"2026-05-01T08:30:00", std::nullopt},
        {"2026-05-01T08:30:00+0200", std::nullopt},
        {"2026-02-29T08:30:00Z", std::nullopt},
        {"2026-05-01T24:00:00Z", std::nullopt},
        // The clock holds 1677-09-21T00:12:44Z to 2262-04-11T23:47:16Z.
        {"9999-12-31T23:59:59Z", std::nullopt},
        {"0000-01-01T00:00:00Z", std::nullopt},
        {"2262-04-11T23:47:17Z", std::nullopt},
        {"1677-09-21T00:12:43Z", std::nullopt},
        {"2262-04-11T23:47:16Z", WatchTime(seconds(9'223'372'036))},
        {"1677-09-21T00:12:44Z", WatchTime(seconds(-9'223'372'036))},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(WatchDate::parse(text), expected) << text;
    // The fraction is cut off, not rounded: 900 ms past the second still prints as :00.
    EXPECT_EQ(WatchDate::format(morning + 900ms), "2026-05-01T08:30:00Z");
}

} // namespace
} // namespace zentrova::watch
