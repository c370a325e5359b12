/*
 * Runs database writes through DBTransactionHelper under each slice mode and checks the outcome,
 * the rollback and the diag_event rows left by failures, then checks the ids built by KXUUIDv7.
 * The mode decides whether the body runs at all and how its failure is reported. A legacy write
 * goes first, and its result reaches the caller whatever the database part does. Failure events
 * share a table with other kinds, and recording one trims it to 200 rows.
 */
#include "store/Conversation/DBTransactionHelper.hpp"

#include "db/KXDB.hpp"
#include "store/Conversation/KXUUIDv7.hpp"
#include "store/Conversation/SliceFlag.hpp"
#include "store/tests/SettingsTestSupport.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace zentrova::store;
using namespace zentrova;
namespace support = zentrova::store::testing;

TEST(DBTransactionHelperTest, OutcomesByModeAndFailure) {
    support::FailingDatabase database;
    auto insert = [](db::KXDB& db) {
        db.execute("INSERT INTO diag_stat (key, value_json, updated_ms) VALUES ('k', '{}', 1)");
    };
    // Writes a row before throwing, so that its absence afterwards proves the rollback.
    auto failing = [](db::KXDB& db) {
        db.execute("INSERT INTO diag_stat (key, value_json, updated_ms) VALUES ('half', '{}', 1)");
        throw std::runtime_error("refused");
    };
    auto helper = [&](SliceMode mode, std::shared_ptr<db::KXDB> db) {
        return DBTransactionHelper{.database = std::move(db),
                                   .mode = mode,
                                   .slice = SliceName::drafts,
                                   .entityKind = "draft",
                                   .now = 77};
    };
    // With the slice off or without a database the body is not run, and the table stays empty.
    EXPECT_EQ(helper(SliceMode::off, database.db).performDBWrite(insert), DBWriteOutcome::legacyOnly);
    EXPECT_EQ(helper(SliceMode::on, nullptr).performDBWrite(insert), DBWriteOutcome::legacyOnly);
    EXPECT_EQ(database.count("SELECT COUNT(*) FROM diag_stat"), 0);
    EXPECT_EQ(helper(SliceMode::shadow, database.db).performDBWrite(insert), DBWriteOutcome::bothCarriers);
    EXPECT_EQ(database.count("SELECT COUNT(*) FROM diag_stat"), 1);

    // The same failure is named by mode: deferred when on, a failed shadow when in shadow. Neither
    // throws.
    EXPECT_EQ(helper(SliceMode::on, database.db).performDBWrite(failing), DBWriteOutcome::dbDeferred);
    EXPECT_EQ(helper(SliceMode::shadow, database.db).performDBWrite(failing), DBWriteOutcome::dbFailedShadow);
    // The failed body's work is rolled back; each failure is one event.
    EXPECT_EQ(database.count("SELECT COUNT(*) FROM diag_stat WHERE key = 'half'"), 0);
    EXPECT_EQ(
        database.count("SELECT COUNT(*) FROM diag_event WHERE kind = 'db_write_failed' AND at_ms = 77 AND "
                       "error_domain = 'drafts' AND raw_reason = 'draft' AND v = 1"),
        2);
    EXPECT_EQ(database.count("SELECT COUNT(*) FROM diag_event WHERE length(event_id) = 36"), 2);
    // A read-only database fails every write without a record of its own.
    EXPECT_EQ(helper(SliceMode::on, database.readOnly()).performDBWrite(insert), DBWriteOutcome::dbDeferred);
}

TEST(DBTransactionHelperTest, LegacyWriteComesFirstAndItsErrorSkipsTheDatabase) {
    support::FailingDatabase database;
    auto helper = DBTransactionHelper{.database = database.db,
                                      .mode = SliceMode::on,
                                      .slice = SliceName::list,
                                      .entityKind = "list",
                                      .now = 5};
    int dbWrites = 0;
    auto body = [&](db::KXDB&) { ++dbWrites; };
    EXPECT_EQ(helper.write([] { return 42; }, body), 42);
    EXPECT_EQ(dbWrites, 1);
    // The return type is spelled out because a body that only throws would be deduced as void. The
    // error passes to the caller and dbWrites stays at 1.
    EXPECT_THROW(helper.writeBoth([]() -> int { throw std::runtime_error("legacy"); }, body),
                 std::runtime_error);
    EXPECT_EQ(dbWrites, 1);
    // A failing database part never reaches the caller of the legacy write.
    EXPECT_EQ(helper.writeBoth([] { return std::string("kept"); },
                               [](db::KXDB&) { throw std::runtime_error("db"); }),
              "kept");
    // The one event belongs to the failed database part; the legacy error left none.
    EXPECT_EQ(database.count("SELECT COUNT(*) FROM diag_event WHERE error_domain = 'list'"), 1);
}

TEST(DBTransactionHelperTest, FailuresKeepTheNewestTwoHundredEventsOfEveryKind) {
    support::FailingDatabase database;
    // An older event of another kind is pushed out like the failures' own.
    database.db->execute("INSERT INTO diag_event (event_id, at_ms, kind, v) VALUES ('other', 1, 'http', 1)");
    auto failing = [](db::KXDB&) { throw std::runtime_error("refused"); };
    // With the http event this makes 201 rows, one over the limit. That event, at time 1, is older
    // than the failures at 1'000 and so is the one to go.
    for (int i = 0; i < 200; ++i)
        DBTransactionHelper{.database = database.db,
                            .mode = SliceMode::on,
                            .slice = SliceName::drafts,
                            .entityKind = "draft",
                            .now = 1'000}
            .performDBWrite(failing);
    EXPECT_EQ(database.count("SELECT COUNT(*) FROM diag_event"), 200);
    EXPECT_EQ(database.count("SELECT COUNT(*) FROM diag_event WHERE kind = 'http'"), 0);
    // At one time, the smallest id goes first; the new event's random id may be the smallest of all.
    auto smallest = database.db->scalarText("SELECT MIN(event_id) FROM diag_event");
    // Keeps the 200 ids to check the next trim against. One more event pushes out either the
    // smallest old id or itself, if its id is smaller still; the queries below accept both and
    // rule out the loss of another old id.
    database.db->execute("CREATE TEMP TABLE earlier AS SELECT event_id FROM diag_event");
    DBTransactionHelper{.database = database.db,
                        .mode = SliceMode::on,
                        .slice = SliceName::drafts,
                        .entityKind = "draft",
                        .now = 1'000}
        .performDBWrite(failing);
    EXPECT_EQ(database.count("SELECT COUNT(*) FROM diag_event"), 200);
    EXPECT_EQ(
        database.count("SELECT COUNT(*) FROM diag_event WHERE event_id < ?", {db::SQLiteValue(*smallest)}),
        0);
    EXPECT_EQ(database.count("SELECT COUNT(*) FROM earlier WHERE event_id <> ? AND event_id NOT IN (SELECT "
                             "event_id FROM diag_event)",
                             {db::SQLiteValue(*smallest)}),
              0);
}

TEST(DBTransactionHelperTest, ModeComesFromTheSliceSwitchOnce) {
    support::StoreFixture fixture;
    SliceFlag flags(fixture.defaults);
    flags.set(SliceMode::off, SliceName::settings);
    auto helper =
        DBTransactionHelper::withFlags(fixture.database.db, flags, SliceName::settings, "setting", 1);
    // Switching on after the helper was built has no effect: its mode was read once and stays off.
    flags.set(SliceMode::on, SliceName::settings);
    EXPECT_EQ(helper.mode, SliceMode::off);
    bool ran = false;
    EXPECT_EQ(helper.performDBWrite([&](db::KXDB&) { ran = true; }), DBWriteOutcome::legacyOnly);
    EXPECT_FALSE(ran);
}

TEST(KXUUIDv7Test, TimePrefixVersionAndVariant) {
    auto zero = [] { return std::uint64_t{0}; };
    auto ones = [] { return ~std::uint64_t{0}; };
    struct Case {
        std::int64_t ms;
        KXUUIDv7::Random random;
        std::string expected;
    };
    // The first 48 bits are the time, so -1 fills them with ones. Draws of all ones give 7fff and
    // bfff, not ffff, because the version digit and the top two variant bits are fixed.
    for (const auto& c : std::vector<Case>{
             {1'700'000'000'000, zero, "018bcfe5-6800-7000-8000-000000000000"},
             {1'700'000'000'000, ones, "018bcfe5-6800-7fff-bfff-ffffffffffff"},
             {0, zero, "00000000-0000-7000-8000-000000000000"},
             {-1, zero, "ffffffff-ffff-7000-8000-000000000000"},
         })
        EXPECT_EQ(KXUUIDv7::string(c.ms, c.random), c.expected);
    // Draws are taken in byte order, low 8 bits each.
    std::uint64_t next = 0x100;
    // Ten draws, 0x100 to 0x109, count as bytes 00 to 09. The version turns the first into 70, and
    // the variant bits turn the third from 02 into 82.
    EXPECT_EQ(KXUUIDv7::string(0, [&] { return next++; }), "00000000-0000-7001-8203-040506070809");
    for (int i = 0; i < 50; ++i) {
        // With the default random source the first 15 characters are still fixed by time 0 and the
        // version. Character 19 holds two fixed variant bits and two random ones, hence 8, 9, a or
        // b.
        auto id = KXUUIDv7::string(0);
        ASSERT_EQ(id.size(), 36u);
        EXPECT_EQ(id.substr(0, 15), "00000000-0000-7");
        EXPECT_NE(std::string("89ab").find(id[19]), std::string::npos) << id;
    }
}
