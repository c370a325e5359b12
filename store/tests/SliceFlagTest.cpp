/*
 * Checks how the mode of a slice is resolved, and how disagreements between the legacy answer and
 * the database answer are recorded. The first test needs nothing but in-memory defaults; the
 * others run comparisons on a migrated database and pass the time in, so day limits are reached
 * without waiting. A mismatch leaves two traces with different limits: a counter that keeps
 * growing, and an event row that is bounded per local day and by the size of the event table.
 */
#include "store/Conversation/SliceFlag.hpp"

#include "db/Repositories/KXDBDiagnostics.hpp"
#include "store/Settings/ShadowCompare.hpp"
#include "store/tests/SettingsTestSupport.hpp"

#include <gtest/gtest.h>

using namespace zentrova::store;
using namespace zentrova;
namespace support = zentrova::store::testing;

TEST(SliceFlagTest, OnlyTheSettingsSliceCanBeSwitched) {
    platform::InMemoryDefaultsStore defaults;
    // The launch arguments ask for settings=off, yet they produce no override and the slice stays
    // at its default, shadow.
    SliceFlag flag(defaults, {"-dbSlice", "settings=off"});
    EXPECT_TRUE(flag.overrides().empty());
    for (SliceName slice : SliceFlag::all())
        EXPECT_EQ(flag.mode(slice), slice == SliceName::settings ? SliceMode::shadow : SliceMode::on);
    // Storing a mode for another slice has no effect: list still answers on.
    flag.set(SliceMode::off, SliceName::list);
    EXPECT_EQ(flag.mode(SliceName::list), SliceMode::on);

    struct Case {
        const char* stored;
        SliceMode mode;
    };
    // The match is exact and case-sensitive. Any other stored text here means off, not the default
    // shadow, which applies only while nothing is stored.
    for (auto c : {Case{"shadow", SliceMode::shadow}, Case{"on", SliceMode::on}, Case{"off", SliceMode::off},
                   Case{"Off", SliceMode::off}, Case{"ON", SliceMode::off}, Case{"", SliceMode::off}}) {
        defaults.set(SliceFlag::key(SliceName::settings), c.stored);
        EXPECT_EQ(flag.mode(SliceName::settings), c.mode) << c.stored;
    }
    // A stored value that is not text also gives off; removing it with reset brings shadow back.
    defaults.set("zentrova.db.slice.settings", std::int64_t{1});
    EXPECT_EQ(flag.mode(SliceName::settings), SliceMode::off);
    flag.reset(SliceName::settings);
    EXPECT_EQ(flag.mode(SliceName::settings), SliceMode::shadow);
    flag.set(SliceMode::on, SliceName::settings);
    EXPECT_EQ(defaults.stringValue("zentrova.db.slice.settings"), "on");

    EXPECT_EQ(flag.mode("settings"), SliceMode::on);
    EXPECT_EQ(flag.mode("approval_rules"), SliceMode::on);
    // A name that is no known slice starts at off, but unlike list it does follow a value stored
    // under its key, as the next two lines show.
    EXPECT_EQ(flag.mode("bogus"), SliceMode::off);
    defaults.set("zentrova.db.slice.bogus", "shadow");
    EXPECT_EQ(flag.mode("bogus"), SliceMode::shadow);
    EXPECT_EQ(parseSliceMode(std::nullopt), SliceMode::off);
    EXPECT_EQ(SliceFlag::releaseDefault(SliceName::usage), SliceMode::on);
}

namespace {

class ShadowCompareTest : public ::testing::Test {
protected:
    support::FailingDatabase database;
    domain::AppCalendar calendar{"gregorian", "Asia/Shanghai"};
    // 2026-03-10 12:00 in Shanghai.
    static constexpr std::int64_t noon = 1773115200000;

    // Returns whether the two answers agree and, if they differ, records the mismatch at the given
    // time. The limit of 20 events is what the counts below are built on.
    bool compare(int legacy, int db, std::int64_t at) {
        return ShadowCompare<int>{.legacy = legacy,
                                  .db = db,
                                  .slice = SliceName::settings,
                                  .entityKind = "setting",
                                  .database = *database.db,
                                  .now = at,
                                  .calendar = calendar,
                                  .eventLimit = 20}
            .compare();
    }
};

} // namespace

TEST_F(ShadowCompareTest, MismatchesAreCountedAndTheirEventsLimitedPerLocalDay) {
    EXPECT_TRUE(compare(1, 1, noon));
    EXPECT_EQ(database.count("SELECT COUNT(*) FROM diag_stat"), 0);
    // One more than the event limit: all 21 are counted, but only 20 leave an event.
    for (int i = 0; i < 21; ++i)
        EXPECT_FALSE(compare(1, 2, noon + i));
    EXPECT_EQ(ShadowDiagnostics::mismatchCount(*database.db, SliceName::settings), 21);
    EXPECT_EQ(ShadowDiagnostics::eventCount(*database.db, SliceName::settings, noon, calendar), 20);
    EXPECT_EQ(database.count("SELECT COUNT(*) FROM diag_event WHERE kind = 'db_shadow_mismatch' AND "
                             "error_domain = 'settings' AND raw_reason = 'setting' AND v = 1"),
              20);
    // Local midnight in Shanghai is 16:00 UTC; the next day records again.
    auto [start, end] = ShadowDiagnostics::dayBounds(noon, calendar);
    EXPECT_EQ(start, noon - 12 * 3600 * 1000);
    EXPECT_EQ(end, start + 86'400'000);
    // The day includes its start and excludes its end. At end - 1 the used-up limit still holds,
    // so the mismatch is only counted, as number 22; at end a new day begins, and number 23 is
    // logged again.
    EXPECT_FALSE(compare(1, 2, end - 1));
    EXPECT_EQ(ShadowDiagnostics::eventCount(*database.db, SliceName::settings, noon, calendar), 20);
    EXPECT_FALSE(compare(1, 2, end));
    EXPECT_EQ(ShadowDiagnostics::eventCount(*database.db, SliceName::settings, end, calendar), 1);
    EXPECT_EQ(ShadowCompare<int>::mismatchCount(*database.db, SliceName::settings), 23);
    EXPECT_EQ(ShadowDiagnostics::mismatchCount(*database.db, SliceName::list), 0);
}

TEST_F(ShadowCompareTest, TheEventRingKeepsTheNewest200OfEveryKind) {
    for (int i = 0; i < 210; ++i)
        db::KXDBDiagnostics::logEvent(*database.db,
                                      {.eventID = std::nullopt,
                                       .atMs = noon - 100000 + i,
                                       .kind = "other",
                                       .errorDomain = std::nullopt,
                                       .rawReason = std::nullopt},
                                      false);
    // The mismatch is row 211, so the 11 oldest rows, with offsets 0 to 10, are dropped whatever
    // their kind. The oldest one left has offset 11.
    EXPECT_FALSE(compare(1, 2, noon));
    EXPECT_EQ(database.count("SELECT COUNT(*) FROM diag_event"), 200);
    EXPECT_EQ(database.count("SELECT COUNT(*) FROM diag_event WHERE kind = 'db_shadow_mismatch'"), 1);
    EXPECT_EQ(database.count("SELECT MIN(at_ms) FROM diag_event"), noon - 100000 + 11);
}
