/*
 * Drives a settings store over a real SQLite database and a real defaults file, in the slice modes
 * off, shadow and on. A test builds its store with the fixture's make, changes settings through
 * it, and then looks at the setting row, the legacy defaults value, the keys pending for sync or
 * the values a change stream delivered. Stores made in one test share the database, the defaults,
 * the clock and the queue. Because make also writes the chosen mode into those shared defaults, a
 * test finishes its work with one mode before it makes a store with another. Change streams are
 * read by tasks on the queue, so checks on them first run it through eventually or settle.
 */
#include "store/Settings/SettingsStore.hpp"

#include "db/KXDB.hpp"
#include "platform/runtime/MainQueue.hpp"
#include "platform/runtime/Runtime.hpp"
#include "store/Conversation/KXStoreProvider.hpp"
#include "store/Settings/SettingKeys.hpp"
#include "store/Settings/ShadowDiagnostics.hpp"
#include "store/tests/SettingsTestSupport.hpp"
#include "testing/Eventually.hpp"
#include "testing/ThrownCode.hpp"

#include <gtest/gtest.h>

using namespace zentrova::store;
using namespace zentrova;
using zentrova::testing::eventually;
using zentrova::testing::thrownCode;
using Code = SettingStoreError::Code;
using Surface = db::SettingSurface;
namespace Keys = SettingKeys;
namespace support = zentrova::store::testing;

namespace {

class SettingsStoreTest : public ::testing::Test, protected support::StoreFixture {
protected:
    // The optional members mirror columns that may be NULL, so a test can tell "never synced" or
    // "not deleted" from a stored zero, and "no device" from an empty text.
    struct Row {
        std::string scope, valueJSON;
        std::int64_t v, updatedMs, createdMs, rev;
        std::optional<std::int64_t> syncedMs, deletedMs;
        std::optional<std::string> origin;
    };
    // Looks the row up by surface and key together. The query does not filter on deleted_ms, so a
    // row that was reset is still returned and its tombstone can be checked; nullopt means that no
    // row exists at all.
    std::optional<Row> row(const AnySettingKey& key) {
        auto found = database.db->queryOne("SELECT * FROM setting WHERE surface = ? AND key = ?",
                                           {std::string(db::rawValue(key.surface())), key.key()});
        if (!found)
            return std::nullopt;
        return Row{found->text("scope"),
                   found->text("value_json"),
                   found->int64("v"),
                   found->int64("updated_ms"),
                   found->int64("created_ms"),
                   found->int64("rev"),
                   found->optionalInt64("synced_ms"),
                   found->optionalInt64("deleted_ms"),
                   found->optionalText("origin_device_id")};
    }
    // The loop has no exit of its own and lasts until its task is cancelled. Both pointers are
    // taken by value, so the coroutine keeps the stream and the vector alive for as long as it
    // runs.
    static platform::Async<void> collectTyped(std::shared_ptr<SettingChangeStream<std::int64_t>> stream,
                                              std::shared_ptr<std::vector<std::int64_t>> seen) {
        for (;;)
            seen->push_back(co_await stream->next());
    }
    // Runs the work waiting on the queue. Call it before checking that nothing more was delivered;
    // otherwise the check could pass merely because a delivery had not run yet.
    void settle() { queue.drain(); }
    std::int64_t events(const std::string& kind) {
        return database.count("SELECT COUNT(*) FROM diag_event WHERE kind = ?", {kind});
    }
};

} // namespace

TEST_F(SettingsStoreTest, OffStoresOnlyTheEarlierStorageAndMarksNothing) {
    auto store = make(Surface::phone, SliceMode::off);
    // Mode off still writes through to the legacy defaults, for a plain bool here and for an
    // optional text below, while the setting table stays empty and nothing becomes pending for
    // sync.
    store->set(Keys::Phone::sessionsCompact(), true);
    EXPECT_EQ(defaults.value("zentrova.sessions.compact.v1"), platform::DefaultsValue(true));
    store->set(Keys::Phone::newTaskDefaultMachineId(), std::optional<std::string>("m-1"));
    EXPECT_EQ(database.count("SELECT COUNT(*) FROM setting"), 0);
    EXPECT_FALSE(store->syncCoalescer().hasPendingWrites());
    EXPECT_TRUE(store->value(Keys::Phone::sessionsCompact()));
    EXPECT_EQ(store->value(Keys::Phone::newTaskDefaultMachineId()), "m-1");
    // Without a usable legacy key, mode off keeps nothing: the default answers.
    store->set(Keys::Phone::cacheDetailTtlDays(), 3);
    // The 3 written above is dropped without an error, and 30 is the declared default.
    EXPECT_EQ(store->value(Keys::Phone::cacheDetailTtlDays()), 30);
}

TEST_F(SettingsStoreTest, OnWritesResetsAndRevivesTheRow) {
    auto store = make(Surface::shared, SliceMode::on);
    const auto& key = Keys::Shared::archiveAutoDays();
    // The clock starts at 1000, so this write inserts the row with created_ms 1000 and rev 0. The
    // write of 12 at 1005 updates the same row: rev becomes 1 and updated_ms 1005, while
    // created_ms stays.
    store->set(key, 10);
    advance(5);
    store->set(key, 12);
    auto written = row(key);
    ASSERT_TRUE(written);
    EXPECT_EQ(written->scope, "account");
    EXPECT_EQ(written->valueJSON, "12");
    EXPECT_EQ(written->v, 1);
    EXPECT_EQ(written->rev, 1);
    EXPECT_EQ(written->createdMs, 1000);
    EXPECT_EQ(written->updatedMs, 1005);
    EXPECT_FALSE(written->syncedMs);
    EXPECT_FALSE(written->deletedMs);
    EXPECT_EQ(written->origin, "dev-a");
    // Two writes of the same key leave a single pending entry.
    EXPECT_EQ(store->syncCoalescer().pendingKeys(), (std::vector<std::string>{"archive.auto_days"}));
    EXPECT_EQ(store->value(key), 12);

    advance(5);
    // A reset keeps the row as a tombstone: deleted_ms and updated_ms become 1010, rev rises to 2,
    // and value_json still holds 12. Reads skip a deleted row, so the value is the default 30
    // again.
    store->reset(key);
    auto reset = row(key);
    EXPECT_EQ(reset->rev, 2);
    EXPECT_EQ(reset->deletedMs, 1010);
    EXPECT_EQ(reset->updatedMs, 1010);
    EXPECT_EQ(reset->valueJSON, "12");
    EXPECT_EQ(store->value(key), 30);

    advance(5);
    // Made without a device ID, so its write has to clear the origin "dev-a" that the first store
    // left, not keep it. Writing over the tombstone revives the same row: deleted_ms goes back to
    // NULL, rev becomes 3, and created_ms is still 1000.
    auto other = make(Surface::shared, SliceMode::on, std::nullopt);
    other->set(key, 14);
    auto revived = row(key);
    EXPECT_EQ(revived->rev, 3);
    EXPECT_FALSE(revived->deletedMs);
    EXPECT_EQ(revived->createdMs, 1000);
    EXPECT_EQ(revived->updatedMs, 1015);
    EXPECT_FALSE(revived->origin);
    // Read through the first store although the second one wrote the value, so an answer
    // remembered from before would fail here.
    EXPECT_EQ(store->value(key), 14);
}

TEST_F(SettingsStoreTest, ResettingWithoutARowChangesNothingButNotifiesTheDefault) {
    auto store = make(Surface::phone, SliceMode::on);
    const auto& key = Keys::Phone::cacheDetailMaxMb();
    // The stream has to exist before the reset, since it delivers only changes made after it was
    // opened.
    auto seen = record(*store, key);
    store->reset(key);
    EXPECT_EQ(database.count("SELECT COUNT(*) FROM setting"), 0);
    // The observer hears the default, 500, although no row was written or marked deleted.
    EXPECT_TRUE(eventually(queue, [&] { return seen->size() == 1; }));
    EXPECT_EQ(seen->front(), SettingValue(500));
}

TEST_F(SettingsStoreTest, WrittenValuesAreBroughtToTheDeclaredType) {
    auto store = make(Surface::phone, SliceMode::on);
    const auto& key = Keys::Phone::sessionsCompact();
    auto seen = record(*store, key);
    // The text "yes" is converted to the key's bool type before it is stored, so the row holds the
    // JSON true and the defaults hold a real boolean, not the text.
    store->setRaw(key, SettingValue("yes"));
    EXPECT_EQ(row(key)->valueJSON, "true");
    EXPECT_EQ(defaults.value("zentrova.sessions.compact.v1"), platform::DefaultsValue(true));
    EXPECT_EQ(thrownCode<SettingStoreError>([&] { store->setRaw(key, SettingValue("maybe")); }),
              Code::invalidValue);
    // Still 0, the revision of the first insert: "maybe" has no boolean reading and is refused
    // before the row is touched.
    EXPECT_EQ(row(key)->rev, 0);
    EXPECT_TRUE(eventually(queue, [&] { return !seen->empty(); }));
    // The queue is run once more before the exact comparison, so a second notification sent for
    // the refused value would show up.
    settle();
    EXPECT_EQ(*seen, (std::vector<SettingValue>{SettingValue(true)}));
    // An absent optional text is refused; reset clears it.
    EXPECT_EQ(thrownCode<SettingStoreError>(
                  [&] { store->set(Keys::Phone::sessionsAgentDefault(), std::optional<std::string>()); }),
              Code::invalidValue);
}

TEST_F(SettingsStoreTest, ShadowAnswersTheEarlierStorageAndComparesTheRow) {
    // In mode on, a write goes to the row and, for a key that has one, to the legacy defaults as
    // well. Both storages therefore agree on true until the next direct change to the defaults.
    auto on = make(Surface::phone, SliceMode::on);
    on->set(Keys::Phone::sessionsCompact(), true);
    on->set(Keys::Phone::cacheDetailTtlDays(), 9);
    // Written past the store, so that the row still says true while the defaults say false.
    defaults.set("zentrova.sessions.compact.v1", false);

    auto store = make(Surface::phone, SliceMode::shadow);
    // The caller gets the legacy false; the row's true serves only for the comparison, which adds
    // one diagnostic event and raises the mismatch count to 1.
    EXPECT_FALSE(store->value(Keys::Phone::sessionsCompact()));
    EXPECT_EQ(events("db_shadow_mismatch"), 1);
    EXPECT_EQ(ShadowDiagnostics::mismatchCount(*database.db, SliceName::settings), 1);
    // Agreeing answers record nothing; a key without a legacy key answers the row uncompared.
    defaults.set("zentrova.sessions.compact.v1", true);
    EXPECT_TRUE(store->value(Keys::Phone::sessionsCompact()));
    EXPECT_EQ(store->value(Keys::Phone::cacheDetailTtlDays()), 9);
    EXPECT_EQ(ShadowDiagnostics::mismatchCount(*database.db, SliceName::settings), 1);
    // No database: no comparison.
    current = nullptr;
    // The row still holds true, so this read would be a second mismatch if the comparison ran. The
    // count staying at 1 shows that it did not.
    defaults.set("zentrova.sessions.compact.v1", false);
    EXPECT_FALSE(store->value(Keys::Phone::sessionsCompact()));
    EXPECT_EQ(ShadowDiagnostics::mismatchCount(*database.db, SliceName::settings), 1);
}

TEST_F(SettingsStoreTest, OnAnswersTheRowThenTheEarlierStorageThenTheDefault) {
    auto store = make(Surface::mac, SliceMode::on);
    const auto& key = Keys::Mac::preventSleep();
    // The three sources are added from weakest to strongest: with nothing stored the default true
    // answers, then the legacy false overrides it, and last a row takes precedence over both.
    EXPECT_TRUE(store->value(key));
    defaults.set("preventSleepWhileWorking", false);
    EXPECT_FALSE(store->value(key));
    // Inserted with SQL because a typed set would store a boolean. The value is valid JSON, but a
    // text where the key wants a bool.
    database.db->execute(
        "INSERT INTO setting (surface, key, scope, value_json, updated_ms, created_ms) VALUES "
        "('mac', 'prevent_sleep', 'device', '\"on\"', 1, 1)");
    // A row of the wrong kind: the raw value is the text, the typed value the default.
    EXPECT_EQ(store->rawValue(key), SettingValue("on"));
    // The answer is the default true and not the legacy false: a row of the wrong kind still
    // counts as the row and does not hand the question on to the defaults.
    EXPECT_TRUE(store->value(key));
}

TEST_F(SettingsStoreTest, TableBackedAndUnstoredSettingsRefuseWrites) {
    auto store = make(Surface::phone, SliceMode::on);
    const auto& table = Keys::Phone::notifyIdleAlertMinutes();
    // This store has no table backing, and a write and a reset are refused with the same code.
    // Compare the store with a backing further down, where the codes differ.
    EXPECT_EQ(thrownCode<SettingStoreError>([&] { store->set(table, 5); }), Code::readOnlyTableBacked);
    EXPECT_EQ(thrownCode<SettingStoreError>([&] { store->reset(table); }), Code::readOnlyTableBacked);
    // The element type is spelled out so that the addresses of keys with different value types
    // convert to the common base pointer. Neither key has a place to be stored, so reads give the
    // declared default.
    for (const AnySettingKey* key : std::initializer_list<const AnySettingKey*>{
             &Keys::Phone::pushAuthorization(), &Keys::Phone::trashRetentionDays()}) {
        EXPECT_EQ(thrownCode<SettingStoreError>([&] { store->setRaw(*key, SettingValue("x")); }),
                  Code::notWritable);
        EXPECT_EQ(thrownCode<SettingStoreError>([&] { store->reset(*key); }), Code::notWritable);
        EXPECT_EQ(store->rawValue(*key), key->defaultSettingValue());
    }

    // Overrides read alone and remembers the definition it was asked about. It returns 45, which
    // differs from the default 30, so the test can tell that the answer came from the backing.
    struct ReadingBacking : SettingTableBacking {
        std::optional<SettingDefinition> asked;
        std::optional<SettingValue> read(const SettingDefinition& definition) override {
            asked = definition;
            return SettingValue(45);
        }
    };
    auto backing = std::make_shared<ReadingBacking>();
    auto backed = std::make_shared<SettingsStore>(
        Surface::phone, SliceFlag(defaults), [this] { return current; }, carrier, backing);
    EXPECT_EQ(backed->value(table), 45);
    // The definition passed to the backing describes the setting before the backing has answered:
    // effective and default value are both 30, and it is not marked as set.
    EXPECT_EQ(backing->asked->effectiveValueJSON, "30");
    EXPECT_EQ(backing->asked->defaultJSON, "30");
    EXPECT_FALSE(backing->asked->isSet);
    EXPECT_EQ(thrownCode<SettingStoreError>([&] { backed->set(table, 5); }), Code::readOnlyTableBacked);
    // With a backing that implements nothing but read, a reset ends in notWritable, whereas the
    // store without a backing gave readOnlyTableBacked. A set gives the same code in both cases.
    EXPECT_EQ(thrownCode<SettingStoreError>([&] { backed->reset(table); }), Code::notWritable);
}

TEST_F(SettingsStoreTest, ObserversAreKeyedBySurfaceAndKey) {
    auto mac = make(Surface::mac, SliceMode::on);
    auto macSeen = record(*mac, Keys::Mac::onboardingCompleted());
    // The CLI key is written first, through the same store. If it reached the Mac key's observer,
    // the stream would hold two values and the size check after settle would fail.
    mac->set(Keys::CLI::onboardingCompleted(), true);
    mac->set(Keys::Mac::onboardingCompleted(), true);
    EXPECT_TRUE(eventually(queue, [&] { return !macSeen->empty(); }));
    settle();
    EXPECT_EQ(macSeen->size(), 1u);
    EXPECT_EQ(mac->observerCount(Keys::CLI::onboardingCompleted()), 0u);
}

TEST_F(SettingsStoreTest, StreamsYieldOnlyLaterChangesAndStopWithTheirConsumer) {
    auto store = make(Surface::phone, SliceMode::on);
    const auto& key = Keys::Phone::cacheDetailTtlDays();
    store->set(key, 1);
    // Opened after the write of 1, so that value is not delivered. The later 2 and the raw text
    // "3" both arrive, the text converted to the integer 3.
    auto stream = std::make_shared<SettingChangeStream<std::int64_t>>(store->observe(key));
    auto seen = std::make_shared<std::vector<std::int64_t>>();
    auto task =
        platform::Runtime::spawn(queue.executor(), [stream, seen]() { return collectTyped(stream, seen); });
    store->set(key, 2);
    store->setRaw(key, SettingValue("3"));
    EXPECT_TRUE(eventually(queue, [&] { return seen->size() == 2; }));
    EXPECT_EQ(*seen, (std::vector<std::int64_t>{2, 3}));
    EXPECT_EQ(store->observerCount(key), 1u);

    // The order matters: the running task shares ownership of the stream. Only once it has
    // finished does stream.reset() drop the last share, which ends the registration and brings the
    // observer count to 0.
    task.cancel();
    EXPECT_TRUE(eventually(queue, [&] { return task.isFinished(); }));
    stream.reset();
    EXPECT_EQ(store->observerCount(key), 0u);
    store->set(key, 4);
    settle();
    EXPECT_EQ(seen->size(), 2u);
}

TEST_F(SettingsStoreTest, UnreadableRowsAndFailedReadsFallBack) {
    auto store = make(Surface::mac, SliceMode::on);
    // The table refuses such text; a file another build wrote might still hold it.
    database.db->connection().execute("PRAGMA ignore_check_constraints = ON");
    database.db->execute(
        "INSERT INTO setting (surface, key, scope, value_json, updated_ms, created_ms) VALUES "
        "('mac', 'menubar.style', 'device', 'not json', 1, 1)");
    database.db->connection().execute("PRAGMA ignore_check_constraints = OFF");
    // Text that does not parse gives an empty raw value, while the typed read falls back to the
    // default "icon".
    EXPECT_EQ(store->rawValue(Keys::Mac::menubarStyle()), SettingValue());
    EXPECT_EQ(store->value(Keys::Mac::menubarStyle()), "icon");

    // The legacy value is set to false, the opposite of this key's default, so the read below
    // shows that a failed query falls back to the defaults file and not straight to the default.
    defaults.set("preventSleepWhileWorking", false);
    database.failReads();
    EXPECT_FALSE(store->value(Keys::Mac::preventSleep()));
    EXPECT_EQ(events("db_read_failed"), 1);
    EXPECT_EQ(
        database.count("SELECT COUNT(*) FROM diag_event WHERE error_domain = 'settings' AND raw_reason = "
                       "'setting'"),
        1);
    database.heal();
}

// A write or reset that no storage keeps, while reads keep answering the old value, fails with
// databaseUnavailable and tells no observer; one that a legacy copy answers for succeeds.
TEST_F(SettingsStoreTest, WritesThatNoReadWouldAnswerFail) {
    auto store = make(Surface::phone, SliceMode::on);
    const auto& noLegacy = Keys::Phone::cacheDetailTtlDays();
    const auto& withLegacy = Keys::Phone::sessionsCompact();
    auto seen = record(*store, noLegacy);

    current = nullptr;
    // This key has no legacy copy, so without a database there is nowhere to keep the value and
    // the write has to fail.
    EXPECT_EQ(thrownCode<SettingStoreError>([&] { store->set(noLegacy, 2); }), Code::databaseUnavailable);
    store->set(withLegacy, true); // the earlier storage answers while no row exists
    EXPECT_TRUE(store->value(withLegacy));

    // Both keys now get a row, which the failing writes below depend on. Once sessionsCompact has
    // a row saying false, that row outranks the legacy copy, so storing true in the defaults alone
    // would not change the answer and must be reported as a failure.
    current = database.db;
    store->set(noLegacy, 5);
    store->set(withLegacy, false);
    database.failWrites();
    EXPECT_EQ(thrownCode<SettingStoreError>([&] { store->set(noLegacy, 6); }), Code::databaseUnavailable);
    EXPECT_EQ(thrownCode<SettingStoreError>([&] { store->set(withLegacy, true); }),
              Code::databaseUnavailable);
    // One event for each of the two writes the triggers refused; the earlier failure without a
    // database is not among them.
    EXPECT_EQ(events("db_write_failed"), 2);
    // The legacy copy written before the failed database write stays.
    EXPECT_EQ(defaults.value("zentrova.sessions.compact.v1"), platform::DefaultsValue(true));
    EXPECT_EQ(thrownCode<SettingStoreError>([&] { store->reset(noLegacy); }), Code::databaseUnavailable);
    EXPECT_EQ(store->value(noLegacy), 5);

    // In shadow mode the earlier storage answers, so the same failure is no failure of the write.
    auto shadow = make(Surface::phone, SliceMode::shadow);
    shadow->set(withLegacy, true);
    EXPECT_TRUE(shadow->value(withLegacy));
    // Succeeds although the row cannot be marked deleted: removing the legacy value is enough,
    // because that is what shadow mode reads.
    shadow->reset(withLegacy);
    EXPECT_FALSE(defaults.hasValue("zentrova.sessions.compact.v1"));
    // Without a legacy key even shadow mode answers from the row, so here the failed database
    // write does fail the call.
    EXPECT_EQ(thrownCode<SettingStoreError>([&] { shadow->set(noLegacy, 7); }), Code::databaseUnavailable);
    database.heal();

    settle();
    // Only the stored 5 was announced; the refused 2 and 6 and the failed reset sent nothing.
    EXPECT_EQ(*seen, (std::vector<SettingValue>{SettingValue(5)}));
    // The successful writes to these phone keys leave nothing pending either, unlike the shared
    // key archive.auto_days, whose row has the scope "account".
    EXPECT_FALSE(store->syncCoalescer().hasPendingWrites());
}

TEST_F(SettingsStoreTest, AReadOnlyDatabaseRefusesWritesItWouldNotAnswer) {
    auto store = make(Surface::shared, SliceMode::on);
    store->set(Keys::Shared::archiveAutoDays(), 3);
    // The same file through a read-only connection: reads still find the stored 3, so a write of 4
    // that reported success would be contradicted by the next read.
    current = database.readOnly();
    EXPECT_EQ(thrownCode<SettingStoreError>([&] { store->set(Keys::Shared::archiveAutoDays(), 4); }),
              Code::databaseUnavailable);
    EXPECT_EQ(store->value(Keys::Shared::archiveAutoDays()), 3);
    // A reset of a key without a live row needs no database to hold.
    store->reset(Keys::Shared::approvalAlwaysAllowScope());
    // The reset marked its key for sync although no row was written. The list does not follow the
    // order of marking: archive.auto_days was marked first and comes second.
    EXPECT_EQ(store->syncCoalescer().pendingKeys(),
              (std::vector<std::string>{"approval.always_allow_scope", "archive.auto_days"}));
}

TEST_F(SettingsStoreTest, AStoreWithoutItsDatabaseProviderIsNotMade) {
    // An empty provider is refused by the constructor itself, not by the first read that would
    // need a database.
    EXPECT_THROW(std::make_shared<SettingsStore>(Surface::phone, SliceFlag(defaults),
                                                 SettingsStore::DatabaseProvider{}, carrier),
                 std::invalid_argument);
}

TEST_F(SettingsStoreTest, SharedStoresAreMadeOncePerSurface) {
    auto& provider = KXStoreProvider::shared();
    auto phone = SettingsStore::shared(Surface::phone, provider);
    EXPECT_EQ(SettingsStore::shared(Surface::phone, provider), phone);
    EXPECT_NE(SettingsStore::shared(Surface::mac, provider), phone);
    auto replacement = make(Surface::phone, SliceMode::off);
    SettingsStore::replaceShared(replacement, Surface::phone);
    EXPECT_EQ(SettingsStore::shared(Surface::phone, provider), replacement);
    // The registry outlives the test, so the original store has to go back. The replacement's
    // provider captures the fixture, and its flag and carrier use the fixture's defaults; left
    // registered, it would refer to destroyed objects.
    SettingsStore::replaceShared(phone, Surface::phone);
    // The answer is shadow although make stored off in the fixture's defaults, so the shared store
    // does not take its mode from there.
    EXPECT_EQ(phone->mode(), SliceMode::shadow);
}
