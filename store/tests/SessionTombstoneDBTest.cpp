/*
 * Checks that purging a session survives in the tombstone table and is projected onto the purged
 * flag of the conversation it belongs to. Each test sets up conversations, drives a store with a
 * hand-moved clock, and then compares the store's own view with the rows read back by SQL.
 * Temporary triggers make tombstone writes fail, which shows how changes wait as pending and are
 * written later. The last tests cover the import of older ids from the defaults store, including a
 * process killed partway.
 */
#include "store/Import/SessionTombstoneDB.hpp"

#include "ImportTestSupport.hpp"
#include "StoreDatabase.hpp"
#include "platform/DefaultsStore.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <optional>
#include <string>

using namespace zentrova;
using db::SQLiteValue;
using store::SessionTombstoneDB;

namespace {

// Ten years of 365 days in milliseconds: 3,650 × 86,400,000. An expiry is expected at the deletion
// time plus this.
constexpr std::int64_t tenYears = 315'360'000'000;

struct TombstoneFixture : store::fixtures::StoreDatabase {
    std::int64_t clock = 1'000;
    // Reads the member at each call, so moving the clock also moves time for a store that already
    // exists.
    SessionTombstoneDB::Clock now() {
        return [this] { return clock; };
    }

    // Links a session to a conversation without using the conversation's primary session id.
    void alias(const std::string& kind, const std::string& value, const std::string& conversationID) {
        db.execute("INSERT INTO conversation_alias (kind, value, conversation_id, source, created_ms)"
                   " VALUES (?, ?, ?, 'server', 1)",
                   {SQLiteValue(kind), SQLiteValue(value), SQLiteValue(conversationID)});
    }
    // Created and updated times are fixed at 1, so a later change by the store stands out from the
    // fixture's own values.
    void state(const std::string& conversationID, bool purged, std::optional<std::int64_t> purgedAt = {}) {
        db.execute(
            "INSERT INTO conversation_state (conversation_id, purged, purged_at_ms, created_ms, updated_ms)"
            " VALUES (?, ?, ?, 1, 1)",
            {SQLiteValue(conversationID), SQLiteValue(std::int64_t{purged ? 1 : 0}),
             purgedAt ? SQLiteValue(*purgedAt) : SQLiteValue::null()});
    }
    // Tests fill this by position: purged, purge time, created, updated, rev, v. Comparing the
    // whole row also catches a change to a column the test did not mean to touch.
    struct StateRow {
        std::int64_t purged = -1;
        std::optional<std::int64_t> purgedAt;
        std::int64_t createdMs = -1, updatedMs = -1, rev = -1, v = -1;
        friend bool operator==(const StateRow&, const StateRow&) = default;
    };
    // An empty result means there is no state row, which tests keep apart from a row whose purged
    // flag is 0.
    std::optional<StateRow> stateOf(const std::string& conversationID) {
        auto row =
            db.queryOne("SELECT purged, purged_at_ms, created_ms, updated_ms, rev, v FROM conversation_state"
                        " WHERE conversation_id = ?",
                        {SQLiteValue(conversationID)});
        if (!row)
            return std::nullopt;
        return StateRow{row->int64("purged"),     row->optionalInt64("purged_at_ms"),
                        row->int64("created_ms"), row->int64("updated_ms"),
                        row->int64("rev"),        row->int64("v")};
    }
    std::optional<std::pair<std::int64_t, std::int64_t>> tombstoneOf(const std::string& sessionID) {
        auto row =
            db.queryOne("SELECT deleted_ms, expires_ms FROM tombstone WHERE entity = 'session' AND id = ?",
                        {SQLiteValue(sessionID)});
        if (!row)
            return std::nullopt;
        return std::pair{row->int64("deleted_ms"), row->int64("expires_ms")};
    }
    // Temporary triggers belong to this connection and leave the stored schema alone. SQLite fires
    // the delete trigger once per matching row, so a DELETE that matches nothing still succeeds; a
    // test that wants a refused restore must store the tombstone first.
    void failTombstoneWrites() {
        db.executeScript("CREATE TEMP TRIGGER fail_insert BEFORE INSERT ON main.tombstone BEGIN"
                         " SELECT RAISE(ABORT, 'refused'); END;"
                         "CREATE TEMP TRIGGER fail_delete BEFORE DELETE ON main.tombstone BEGIN"
                         " SELECT RAISE(ABORT, 'refused'); END;");
    }
    // Call this only after failTombstoneWrites, since dropping a trigger that does not exist is an
    // SQL error.
    void healTombstoneWrites() { db.executeScript("DROP TRIGGER fail_insert; DROP TRIGGER fail_delete;"); }
};

} // namespace

TEST(SessionTombstoneDBTest, AddTombstonesAndProjectsOntoTheSessionsConversation) {
    TombstoneFixture fx;
    // One session is found through its alias and one through the primary session id; s-none has no
    // conversation at all.
    fx.conversation("c-tag", "m1", "claude");
    fx.alias("tag", "s-tag", "c-tag");
    fx.conversation("c-primary", "m1", "claude", "s-primary");
    fx.state("c-primary", false);
    SessionTombstoneDB store(fx.db, fx.now());

    // Moved after the store was built, so the 5,000 expected below shows that time is read when
    // the change is made.
    fx.clock = 5'000;
    store.add({"s-tag", "s-primary", "s-none"});

    // A session without a conversation is tombstoned like the others.
    EXPECT_EQ(store.tombstones(), (kit::SessionIDSet{"s-none", "s-primary", "s-tag"}));
    for (const char* id : {"s-tag", "s-primary", "s-none"})
        EXPECT_EQ(fx.tombstoneOf(id), std::pair(std::int64_t{5'000}, 5'000 + tenYears)) << id;
    // A conversation without a state row gets one, purged in the same transaction.
    EXPECT_EQ(fx.stateOf("c-tag"), (TombstoneFixture::StateRow{1, 5'000, 5'000, 5'000, 1, 1}));
    // The existing row is updated in place: its created time stays 1 while the purge and updated
    // times become 5,000.
    EXPECT_EQ(fx.stateOf("c-primary"), (TombstoneFixture::StateRow{1, 5'000, 1, 5'000, 1, 1}));

    // Purging again leaves the first deletion time and the revision alone.
    fx.clock = 9'000;
    store.add({"s-tag"});
    EXPECT_EQ(fx.tombstoneOf("s-tag"), std::pair(std::int64_t{5'000}, 5'000 + tenYears));
    EXPECT_EQ(fx.stateOf("c-tag"), (TombstoneFixture::StateRow{1, 5'000, 5'000, 5'000, 1, 1}));
    EXPECT_TRUE(store.pendingIDs().empty());

    // A new store reads the rows back.
    EXPECT_EQ(SessionTombstoneDB(fx.db, fx.now()).tombstones(), store.tombstones());
}

TEST(SessionTombstoneDBTest, RemoveRestoresUnlessTheConversationIsGoneForGood) {
    TombstoneFixture fx;
    fx.conversation("c1", "m1", "claude", "s1");
    fx.conversation("c-gone", "m1", "claude", "s-gone");
    // Makes c-gone a tombstone itself before the purge, the case in which a restore must not bring
    // the conversation back.
    fx.db.execute(
        "UPDATE conversation SET lifecycle = 'tombstone', deleted_ms = 1 WHERE conversation_id = 'c-gone'");
    SessionTombstoneDB store(fx.db, fx.now());
    store.add({"s1", "s-gone"});

    fx.clock = 2'000;
    store.remove({"s1", "s-gone"});
    EXPECT_TRUE(store.tombstones().empty());
    EXPECT_EQ(fx.tombstoneOf("s1"), std::nullopt);
    EXPECT_EQ(fx.tombstoneOf("s-gone"), std::nullopt);
    // The restore clears the purge time and raises the revision from 1 to 2. The created time of
    // 1,000 comes from the add, which made this row.
    EXPECT_EQ(fx.stateOf("c1"), (TombstoneFixture::StateRow{0, std::nullopt, 1'000, 2'000, 2, 1}));
    // The session's tombstone row is deleted, yet the conversation stays purged because it no
    // longer exists to be restored.
    EXPECT_EQ(fx.stateOf("c-gone")->purged, 1);

    // Purged again after the restore: a new row and the new purge time.
    fx.clock = 3'000;
    store.add({"s1"});
    EXPECT_EQ(fx.tombstoneOf("s1"), std::pair(std::int64_t{3'000}, 3'000 + tenYears));
    EXPECT_EQ(fx.stateOf("c1"), (TombstoneFixture::StateRow{1, 3'000, 1'000, 3'000, 3, 1}));
}

TEST(SessionTombstoneDBTest, FailedWritesStayPendingAndReachTheTableWithTheNextChange) {
    TombstoneFixture fx;
    fx.conversation("c1", "m1", "claude", "s1");
    fx.conversation("c2", "m1", "claude", "s2");
    SessionTombstoneDB store(fx.db, fx.now());
    // Stored while writes still work, so the later removal of s2 has a row for the delete trigger
    // to refuse.
    store.add({"s2"});

    fx.failTombstoneWrites();
    fx.clock = 2'000;
    store.add({"s1"});
    store.remove({"s2"});
    // The store's view follows the requests at once, even though the table has taken neither of
    // them.
    EXPECT_EQ(store.tombstones(), (kit::SessionIDSet{"s1"}));
    // Both kinds of change count as pending: s1 waits to be inserted and s2 to be deleted.
    EXPECT_EQ(store.pendingIDs(), (kit::SessionIDSet{"s1", "s2"}));
    EXPECT_EQ(fx.tombstoneOf("s1"), std::nullopt);
    // The refused tombstone also leaves no state row, so the two tables do not disagree after a
    // failure.
    EXPECT_EQ(fx.stateOf("c1"), std::nullopt);

    fx.healTombstoneWrites();
    fx.clock = 3'000;
    // An unrelated id is enough to carry the earlier changes into the table.
    store.add({"s3"});
    EXPECT_TRUE(store.pendingIDs().empty());
    // The pending purge keeps the time it was asked for.
    EXPECT_EQ(fx.tombstoneOf("s1"), std::pair(std::int64_t{2'000}, 2'000 + tenYears));
    EXPECT_EQ(fx.stateOf("c1")->purgedAt, 2'000);
    EXPECT_EQ(fx.tombstoneOf("s2"), std::nullopt);
    EXPECT_EQ(fx.stateOf("c2")->purged, 0);
    // A second store on the same database sees s1 and s3 and no longer s2, so the rows themselves
    // agree with the view.
    EXPECT_EQ(SessionTombstoneDB(fx.db, fx.now()).tombstones(), (kit::SessionIDSet{"s1", "s3"}));
}

TEST(SessionTombstoneDBTest, ALaterChangeOfAPendingIdReplacesIt) {
    TombstoneFixture fx;
    fx.conversation("c1", "m1", "claude", "s1");
    SessionTombstoneDB store(fx.db, fx.now());

    fx.failTombstoneWrites();
    store.add({"s1"});
    // The restore takes the place of the purge still waiting for s1. If both were kept, or the
    // purge were written last, s1 would end up tombstoned.
    store.remove({"s1"});
    fx.healTombstoneWrites();
    store.remove({"other"});

    EXPECT_TRUE(store.pendingIDs().empty());
    EXPECT_EQ(fx.tombstoneOf("s1"), std::nullopt);
    // No state row is made for a restore of something that was never marked purged.
    EXPECT_EQ(fx.stateOf("c1"), std::nullopt);
}

TEST(SessionTombstoneDBTest, ReprojectionMarksLateConversationsAndWritesPendingRestoresFirst) {
    TombstoneFixture fx;
    fx.conversation("c1", "m1", "claude", "s1");
    SessionTombstoneDB store(fx.db, fx.now());
    // Two of these sessions have no conversation yet, so only c1 is marked now.
    store.add({"s1", "s-late", "s-restored"});

    // Nothing to do while every tombstoned conversation is purged.
    EXPECT_EQ(SessionTombstoneDB::reprojectAll(fx.db, fx.now()), 0);
    EXPECT_EQ(fx.stateOf("c1")->rev, 1);

    // The restore of s-restored fails, and both conversations arrive afterwards.
    fx.failTombstoneWrites();
    store.remove({"s-restored"});
    fx.healTombstoneWrites();
    fx.conversation("c-late", "m1", "claude");
    fx.alias("session", "s-late", "c-late");
    fx.conversation("c-restored", "m1", "claude", "s-restored");

    fx.clock = 7'000;
    // Only c-late counts. Had the pending restore not been written first, the leftover tombstone
    // of s-restored would have marked c-restored too and given 2. The call is static and takes
    // just the database, yet it clears what the store reports as pending.
    EXPECT_EQ(SessionTombstoneDB::reprojectAll(fx.db, fx.now()), 1);
    // The purge time is that of the reprojection, 7,000, and not the 1,000 at which the session
    // was tombstoned.
    EXPECT_EQ(fx.stateOf("c-late"), (TombstoneFixture::StateRow{1, 7'000, 7'000, 7'000, 1, 1}));
    EXPECT_EQ(fx.tombstoneOf("s-restored"), std::nullopt);
    EXPECT_EQ(fx.stateOf("c-restored"), std::nullopt);
    EXPECT_TRUE(store.pendingIDs().empty());
}

TEST(SessionTombstoneDBTest, ADatabaseThatRefusesEveryWriteStillShowsTheIds) {
    TombstoneFixture fx;
    fx.db.close();
    // Building a store on a closed database must not throw; it starts out empty.
    SessionTombstoneDB store(fx.db, fx.now());
    EXPECT_TRUE(store.tombstones().empty());

    store.add({"a", "b"});
    EXPECT_EQ(store.tombstones(), (kit::SessionIDSet{"a", "b"}));
    EXPECT_EQ(store.pendingIDs(), (kit::SessionIDSet{"a", "b"}));
    // False tells the caller that changes are still waiting.
    EXPECT_FALSE(SessionTombstoneDB::flushPending(fx.db));
}

TEST(SessionTombstoneDBTest, ImportLegacyTombstonesTheEarlierIdsAndRecordsTheLaunchMigration) {
    TombstoneFixture fx;
    for (const char* id : {"s1", "s2", "s3"})
        fx.conversation(std::string("c-") + id, "m1", "claude", id);
    platform::InMemoryDefaultsStore defaults;
    // Unsorted and with s1 twice, so the import has to cope with both.
    const std::string ids = R"(["s3","s1","s2","s1"])";
    // The list is stored as raw JSON bytes, the kind of value the import accepts; the test below
    // stores it as text instead.
    defaults.set(kit::PurgedSessions::tombstonesKey, platform::DefaultsValue::Data(ids.begin(), ids.end()));
    defaults.set(kit::PurgedSessions::migrationKey, true);
    fx.clock = 4'000;

    const auto outcome = SessionTombstoneDB::importLegacy(fx.db, defaults, fx.dir / "backups", fx.now());
    EXPECT_EQ(outcome,
              store::LegacyImport::Outcome::imported({std::string(kit::PurgedSessions::migrationKey),
                                                      std::string(kit::PurgedSessions::tombstonesKey)}));
    for (const char* id : {"s1", "s2", "s3"}) {
        // The old list carries no times, so each id gets the time of the import.
        EXPECT_EQ(fx.tombstoneOf(id), std::pair(std::int64_t{4'000}, 4'000 + tenYears)) << id;
        EXPECT_EQ(fx.stateOf(std::string("c-") + id)->purgedAt, 4'000) << id;
    }
    // The old boolean becomes a row in the setting table, and isDone finds it by the name without
    // the migrations.import. prefix.
    EXPECT_EQ(fx.count("SELECT COUNT(*) FROM setting WHERE surface = 'shared' AND scope = 'device' AND"
                       " key = 'migrations.import.purge-launch-migration' AND value_json = 'true'"),
              1);
    EXPECT_TRUE(store::LegacyImport::isDone("purge-launch-migration", fx.db));
    // Both old keys are gone once their contents are in the database.
    EXPECT_TRUE(defaults.keys().empty());
}

TEST(SessionTombstoneDBTest, ImportLegacyIgnoresValuesOfOtherKinds) {
    TombstoneFixture fx;
    platform::InMemoryDefaultsStore defaults;
    // Text where bytes are expected, and below it text where a boolean is expected. The import
    // still ends as imported, but writes no tombstone and does not mark the migration as done.
    defaults.set(kit::PurgedSessions::tombstonesKey, R"(["s1"])");
    defaults.set(kit::PurgedSessions::migrationKey, "true");
    EXPECT_EQ(SessionTombstoneDB::importLegacy(fx.db, defaults, fx.dir / "backups", fx.now()).kind,
              store::LegacyImport::Outcome::Kind::imported);
    EXPECT_EQ(fx.count("SELECT COUNT(*) FROM tombstone"), 0);
    EXPECT_FALSE(store::LegacyImport::isDone("purge-launch-migration", fx.db));
}

TEST(SessionTombstoneDBTest, ImportKilledAfterItsCommitLosesNothingAndStoresNothingTwice) {
    zentrova::testing::TempDir dir;
    const auto path = dir / "kx.sqlite3";
    {
        // The inner scope closes this connection before the child starts; a SQLite connection must
        // not be carried across a fork.
        db::KXDB database(path, false, false);
        database.execute("INSERT INTO machine (machine_id) VALUES ('m1')");
        database.execute(
            "INSERT INTO conversation (conversation_id, machine_id, agent_id, primary_session_id,"
            " created_ms, updated_ms, last_activity_ms) VALUES ('c1', 'm1', 'claude', 's1', 1, 1, 1)");
    }
    platform::SystemDefaultsStore(dir / "defaults", "legacy")
        .set(kit::PurgedSessions::tombstonesKey, platform::DefaultsValue::Data{'[', '"', 's', '1', '"', ']'});
    const SessionTombstoneDB::Clock now = [] { return std::int64_t{4'000}; };

    // The child opens its own database and defaults, and is killed while working through the
    // wrapped defaults.
    const int signal = store::fixtures::signalOfChild([&] {
        db::KXDB database(path, false, false);
        platform::SystemDefaultsStore persisted(dir / "defaults", "legacy");
        store::fixtures::DyingDefaults dying(persisted);
        SessionTombstoneDB::importLegacy(database, dying, dir / "backups", now);
    });
    // Without the kill, the checks below would say nothing about recovery, so the test stops here.
    ASSERT_EQ(signal, SIGKILL);

    db::KXDB database(path, false, false);
    platform::SystemDefaultsStore persisted(dir / "defaults", "legacy");
    // The old key outlived the child, so the second run meets data that is already imported.
    ASSERT_TRUE(persisted.hasValue(kit::PurgedSessions::tombstonesKey));
    // The second run recognises the finished import and only clears the leftover key.
    EXPECT_EQ(SessionTombstoneDB::importLegacy(database, persisted, dir / "backups", now),
              store::LegacyImport::Outcome::alreadyDone());
    EXPECT_FALSE(persisted.hasValue(kit::PurgedSessions::tombstonesKey));
    EXPECT_EQ(database.scalarInt64("SELECT COUNT(*) FROM tombstone"), 1);
    // A revision of 1 shows that the purge was projected once and not repeated by the second run.
    EXPECT_EQ(database.scalarInt64("SELECT rev FROM conversation_state WHERE conversation_id = 'c1'"), 1);
    EXPECT_EQ(store::LegacyImport::backups("purged-sessions", dir / "backups").size(), 2U);
}
