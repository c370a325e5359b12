/*
 * Tests how quota readings become a compact history. A rule compares a reading with the last
 * stored sample, recording stores what passes and caps the length of a series, downsampling later
 * thins old hours, and a daily read returns one level per local day. Stored times are epoch
 * milliseconds, and one series must not affect another.
 */
#include "store/Usage/UsageQuotaSampler.hpp"

#include "kit/Usage/UsageQuotaWindow.hpp"
#include "store/tests/UsageTestSupport.hpp"

#include <gtest/gtest.h>

namespace zentrova::store {
namespace {

using namespace testing;
using Last = UsageQuotaSampler::LastSample;

constexpr std::int64_t minute = 60'000;
constexpr std::int64_t samplerHourMs = 3'600'000;

TEST(UsageQuotaSamplerRuleTest, RecordsChangesResetsAndTheHourlyHeartbeat) {
    const std::int64_t t0 = 1'000'000'000;
    const Last last{t0, 12.0, 5'000};
    struct Case {
        std::optional<Last> last;
        double level;
        std::optional<std::int64_t> resets;
        std::int64_t at;
        bool record;
        const char* why;
    };
    // Against a last level of 12.0, 12.4 is ignored and 12.5 is recorded. Losing a known reset
    // time counts as a change even at 12.2, but gaining a first one does not. A reading at or
    // before the last time, at time 0, or outside 0 to 100 is refused whatever its level.
    const Case cases[] = {
        {std::nullopt, 12.0, std::nullopt, t0, true, "first observation"},
        {last, 12.0, 5'000, t0 + 10 * minute, false, "unchanged within the hour"},
        {last, 12.0, 5'000, t0 + 61 * minute, true, "unchanged after an hour"},
        {last, 12.4, 5'000, t0 + minute, false, "less than half a point"},
        {last, 12.5, 5'000, t0 + minute, true, "half a point"},
        {Last{t0, 95, 5'000}, 3, 9'000, t0 + minute, true, "the window started over"},
        {last, 13, 9'000, t0 + minute, true, "a new reset and a rise"},
        {last, 12.2, std::nullopt, t0 + minute, true, "a reset time that went away"},
        {Last{t0, 12, std::nullopt}, 12.2, 9'000, t0 + minute, false, "a first reset time is no change"},
        {last, 50, 5'000, t0, false, "not newer"},
        {last, 50, 5'000, t0 - 1, false, "older"},
        {std::nullopt, 100.5, std::nullopt, t0, false, "above 100"},
        {std::nullopt, -1, std::nullopt, t0, false, "below 0"},
        {std::nullopt, 10, std::nullopt, 0, false, "no time"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(UsageQuotaSampler::shouldRecord(c.last, c.level, c.resets, c.at), c.record) << c.why;
}

class UsageQuotaSamplerTest : public ::testing::Test {
protected:
    UsageDatabase data;

    kit::UsageQuotaWindow window(double level, std::int64_t observedMs, const char* id = "w") {
        kit::UsageQuotaWindow w;
        w.id = id;
        w.usedPercent = level;
        w.observedAt = atMs(observedMs);
        w.resetsAt = atMs(observedMs + 10 * samplerHourMs);
        w.source = kit::UsageSource{kit::UsageSourceKind::officialHelper};
        return w;
    }
    std::int64_t samples(const char* id = "w") {
        return data.count("SELECT COUNT(*) FROM usage_window_sample WHERE window_id = ?", {id});
    }
};

TEST_F(UsageQuotaSamplerTest, StoresWindowsAndCapsEachSeries) {
    auto record = [&](const kit::UsageQuotaWindow& w) {
        UsageQuotaSampler::recordIfNeeded(data.db, "m1", "claude", w, atMs(0));
    };
    // Each of these four would be the first observation of its series, so the zero count shows
    // that each is refused on its own ground.
    auto placeholder = window(10, 1000);
    placeholder.isPlaceholder = true;
    auto unknown = window(10, 1000);
    unknown.usageKnown = false;
    auto unobserved = window(10, 1000);
    unobserved.observedAt.reset();
    for (const auto& w : {placeholder, unknown, unobserved, window(100.5, 1000)})
        record(w);
    EXPECT_EQ(samples(), 0);

    record(window(10, 1000, "other"));
    // Levels alternate between 10 and 20 so that each reading is a change worth storing. The 721st
    // exceeds the cap of 720 and pushes out the oldest, so the minimum moves from 1000 to 1000 +
    // minute; the other series keeps its single sample.
    for (int i = 0; i < 721; ++i)
        record(window(i % 2 == 0 ? 10 : 20, 1000 + i * minute));
    EXPECT_EQ(samples(), 720);
    EXPECT_EQ(data.count("SELECT MIN(observed_ms) FROM usage_window_sample WHERE window_id = 'w'"),
              1000 + minute);
    EXPECT_EQ(samples("other"), 1);
    auto last = UsageQuotaSampler::lastSample(data.db, "m1", "claude", "w");
    ASSERT_TRUE(last);
    EXPECT_EQ(last->observedMs, 1000 + 720 * minute);
    EXPECT_EQ(data.db.scalarText("SELECT source_kind FROM usage_window_sample LIMIT 1"), "official-helper");

    bool usesIndex = false;
    // SQLite's plan text has USING on a line that goes through an index or primary key; a bare
    // table scan has none.
    for (const auto& line : UsageQuotaSampler::lastSampleQueryPlan(data.db))
        usesIndex = usesIndex || line.find("USING") != std::string::npos;
    EXPECT_TRUE(usesIndex);
}

TEST_F(UsageQuotaSamplerTest, ThinsOldSamplesToTheNewestOfEachHour) {
    const std::int64_t now = 400 * samplerHourMs;
    auto samplesRepo = data.us().usageWindowSamples();
    auto put = [&](const char* series, std::int64_t at) {
        samplesRepo.upsert({"m1", "claude", series, at, 5, {}, {}, {}, {}, 1});
    };
    // now is a whole number of hours, so this is the start of an hour and the offsets 1 to 3 share
    // it. The newest, + 3, survives, which makes two deletions; the two young samples stay
    // although they also share an hour.
    const std::int64_t oldHour = now - 100 * samplerHourMs;
    put("w", oldHour + 1);
    put("w", oldHour + 2);
    put("w", oldHour + 3);
    put("v", oldHour + 1);         // another series in the same hour keeps its own newest
    put("w", now - samplerHourMs); // young
    put("w", now - samplerHourMs + 1);
    EXPECT_EQ(UsageQuotaSampler::downsample(data.db, atMs(now)), 2);
    EXPECT_EQ(samples("w"), 3);
    EXPECT_EQ(samples("v"), 1);
    EXPECT_EQ(data.count("SELECT COUNT(*) FROM usage_window_sample WHERE observed_ms = ?", {oldHour + 3}), 1);
    EXPECT_EQ(UsageQuotaSampler::downsample(data.db, atMs(now)), 0);
}

TEST_F(UsageQuotaSamplerTest, ReadsOneLevelPerLocalDay) {
    const auto now = utc(2025, 3, 10, 12);
    auto samplesRepo = data.us().usageWindowSamples();
    const std::int64_t day = 86'400'000;
    const std::int64_t nowMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
    samplesRepo.upsert({"m1", "claude", "w", nowMs - 2 * day, 30, {}, {}, {}, {}, 1});
    // Another machine and agent with the same window id: the daily read is given the window id
    // alone, so this sample still fills today.
    samplesRepo.upsert({"m2", "codex", "w", nowMs - samplerHourMs, 60, {}, {}, {}, {}, 1});
    auto levels = UsageQuotaSampler::dailyLatest(data.db, "w", 3, now, utcCalendar());
    // Slots run from oldest to newest: 8 March has 30, 9 March has no sample and stays empty, 10
    // March has 60.
    ASSERT_EQ(levels.size(), 3u);
    EXPECT_EQ(levels[0], 30);
    EXPECT_FALSE(levels[1]);
    EXPECT_EQ(levels[2], 60);
}

} // namespace
} // namespace zentrova::store
