/*
 * Tests the retention run, which deletes usage rows past the cutoff of their table and adds the
 * deleted numbers to stored counters. Rows are placed on both sides of the cutoffs, then a run is
 * checked by its result, the remaining rows and the counters. A run that fails leaves rows and
 * counters as they were.
 */
#include "store/Usage/UsageRetention.hpp"

#include "store/Usage/UsageStoreCore.hpp"
#include "store/tests/UsageTestSupport.hpp"

#include <gtest/gtest.h>

namespace zentrova::store {
namespace {

using namespace testing;

constexpr std::int64_t dayMs = 86'400'000;

class UsageRetentionTest : public ::testing::Test {
protected:
    UsageDatabase data;
    UsageRetention retention{data.db, utcCalendar()};
    kit::UsageDate now = utc(2025, 3, 10, 12);
    // The same instant as now, in milliseconds; change both together or the row ages below no
    // longer match the cutoffs.
    std::int64_t nowMs = 1741608000000;

    void day(const char* d) {
        db::USRepository::DayFigures f;
        f.tokens = 1;
        data.us().recordUsageDay("m1", "claude", d, "UTC", 1, f);
    }
    std::int64_t count(const char* table) { return data.count(std::string("SELECT COUNT(*) FROM ") + table); }
    std::optional<std::int64_t> counter(const std::string& table) {
        return UsageStoreCore(data.db, utcCalendar(), data.now()).counterValue("usage_retention." + table);
    }
};

TEST_F(UsageRetentionTest, RemovesWhatIsPastEachTablesCutoff) {
    EXPECT_EQ(UsageRetention::dayString(400, now, utcCalendar()), "2024-02-04");
    day("2024-02-04"); // 400 days: stays
    day("2024-02-03"); // 401 days: goes
    auto sessions = data.us().usageSessions();
    // A session without a last activity has no age and stays; exactly 90 days also stays, one
    // millisecond more goes.
    sessions.upsert({"m1", "claude", "aaaaaaaaaaaa", {}, {}, {}, {}, {}, {}, {}, std::nullopt});
    sessions.upsert({"m1", "claude", "bbbbbbbbbbbb", {}, {}, {}, {}, {}, {}, {}, nowMs - 90 * dayMs - 1});
    sessions.upsert({"m1", "claude", "cccccccccccc", {}, {}, {}, {}, {}, {}, {}, nowMs - 90 * dayMs});
    auto samples = data.us().usageWindowSamples();
    samples.upsert({"m1", "claude", "w", nowMs - 31 * dayMs, 1, {}, {}, {}, {}, 1});
    // Rounded down to the hour so the three samples share it. Thinning removes two of them, and
    // with the 31-day-old one that makes the 3 reported below.
    const std::int64_t hour = nowMs - 10 * dayMs - (nowMs % 3'600'000);
    for (int i = 1; i <= 3; ++i)
        samples.upsert({"m1", "claude", "w", hour + i, 1, {}, {}, {}, {}, 1});
    data.db.execute(
        "INSERT INTO usage_budget (budget_id, kind, scope, scope_id, threshold_percent, updated_ms, "
        "created_ms) VALUES ('b', 'quota_percent', 'account', '', 80, 1, 1)");
    data.us().recordAlertIfNew("b", "old", 80, nowMs - 15 * dayMs);
    data.us().recordAlertIfNew("b", "new", 80, nowMs - 13 * dayMs);

    auto result = retention.run(now);
    EXPECT_FALSE(result.error);
    EXPECT_EQ(
        result.deleted,
        (std::map<std::string, std::int64_t>{
            {"usage_alert_event", 1}, {"usage_day", 1}, {"usage_session", 1}, {"usage_window_sample", 3}}));
    EXPECT_EQ(result.total(), 6);
    EXPECT_EQ(count("usage_day"), 1);
    EXPECT_EQ(count("usage_session"), 2);
    EXPECT_EQ(count("usage_window_sample"), 1);
    EXPECT_EQ(counter("usage_window_sample"), 3);
    EXPECT_EQ(data.us().recordAlertIfNew("b", "old", 80, nowMs).has_value(), true)
        << "a pruned alert can fire again";

    auto second = retention.run(now);
    EXPECT_EQ(second.total(), 0);
    // The four tables are listed even when nothing was deleted from them.
    EXPECT_EQ(second.deleted.size(), 4u);
    EXPECT_EQ(counter("usage_session"), 1);
}

TEST_F(UsageRetentionTest, CountersAccumulateAndAFailureChangesNothing) {
    for (const char* d : {"2020-01-01", "2020-01-02", "2020-01-03"})
        day(d);
    retention.run(now);
    for (const char* d : {"2020-01-04", "2020-01-05"})
        day(d);
    retention.run(now);
    EXPECT_EQ(counter("usage_day"), 5);

    day("2020-01-06");
    // Old enough to be due for deletion, so the run has to touch this table and hit the trigger.
    data.us().usageWindowSamples().upsert({"m1", "claude", "w", 1, 1, {}, {}, {}, {}, 1});
    data.db.execute("CREATE TEMP TRIGGER refuse BEFORE DELETE ON usage_window_sample "
                    "BEGIN SELECT RAISE(ABORT, 'refused'); END");
    auto failed = retention.run(now);
    EXPECT_EQ(failed, (UsageRetention::Result{{}, "retention-failed"}));
    // The expired day row is still there and its counter stays at 3 + 2 = 5, so deletions and
    // counters take effect together or not at all.
    EXPECT_EQ(count("usage_day"), 1);
    EXPECT_EQ(counter("usage_day"), 5);
}

} // namespace
} // namespace zentrova::store
