/*
 * Checks how quota samples are folded into one value per calendar day. The result runs from the
 * oldest day to the day of the given moment, with an empty slot where no sample counts. The
 * calendar's time zone decides which day a sample belongs to, so the same samples are read in
 * Shanghai and in UTC.
 */
#include "kit/Usage/UsageQuotaHistory.hpp"

#include "kit/tests/UsagePanelFixtures.hpp"

#include <gtest/gtest.h>

#include <cmath>

using namespace zentrova::kit;
using namespace zentrova::kit::testsupport;
using namespace std::chrono_literals;

namespace {
// Noon of 7 March 2026 in Shanghai.
const auto historyNow = utc(2026, 3, 7, 4);
} // namespace

TEST(UsageQuotaHistoryTest, HighestShareOfEachLocalDay) {
    const auto calendar = shanghai();
    // A count of zero or below gives an empty list, while one day without samples still gives one
    // empty slot.
    EXPECT_TRUE(UsageQuotaHistory::daily({{"w", historyNow, 10}}, "w", historyNow, 0, calendar).empty());
    EXPECT_TRUE(UsageQuotaHistory::daily({{"w", historyNow, 10}}, "w", historyNow, -3, calendar).empty());
    EXPECT_EQ(UsageQuotaHistory::daily({}, "w", historyNow, 1, calendar),
              (std::vector<std::optional<double>>{std::nullopt}));

    // 09:00 and 18:00 on 7 March local: 40 and 20, the day keeps 40.
    const std::vector<UsageQuotaSample> sameDay = {
        {"w", utc(2026, 3, 7, 1), 40}, {"w", utc(2026, 3, 7, 10), 20}, {"other", utc(2026, 3, 7, 2), 90}};
    // The 90 lies on the same day but belongs to another window id, so it must not raise the
    // result.
    EXPECT_EQ(UsageQuotaHistory::daily(sameDay, "w", historyNow, 1, calendar),
              (std::vector<std::optional<double>>{40}));

    // 0 and 100 are valid and land on 5 and 6 March. The samples at 100.5, -1 and NaN are dropped,
    // and the one a day ahead lies outside the range, so 7 March stays empty.
    const std::vector<UsageQuotaSample> bounds = {{"w", historyNow - 24h, 100}, {"w", historyNow - 48h, 0},
                                                  {"w", historyNow, 100.5},     {"w", historyNow, -1},
                                                  {"w", historyNow, NAN},       {"w", historyNow + 24h, 50}};
    EXPECT_EQ(UsageQuotaHistory::daily(bounds, "w", historyNow, 3, calendar),
              (std::vector<std::optional<double>>{0, 100, std::nullopt}));

    // 23:30 on 4 March in Shanghai belongs to 4 March; 00:30 on 5 March there is still 4 March in UTC.
    const std::vector<UsageQuotaSample> late = {{"w", utc(2026, 3, 4, 15, 30), 70},
                                                {"w", utc(2026, 3, 4, 16, 30), 60}};
    // The seven slots are 1 to 7 March, so index 3 is 4 March and index 4 is 5 March.
    auto week = UsageQuotaHistory::daily(late, "w", historyNow, 7, calendar);
    EXPECT_EQ(week, (std::vector<std::optional<double>>{std::nullopt, std::nullopt, std::nullopt, 70, 60,
                                                        std::nullopt, std::nullopt}));
    // In UTC both samples fall on 4 March, at 15:30 and 16:30; the higher 70 stays and 5 March is
    // empty.
    auto utcWeek = UsageQuotaHistory::daily(late, "w", historyNow, 7, utcCalendar());
    EXPECT_EQ(utcWeek[3], 70);
    EXPECT_EQ(utcWeek[4], std::nullopt);
}
