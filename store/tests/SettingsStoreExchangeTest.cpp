/*
 * Runs the settings store against a database to check its exchange with the account document and
 * its list of definitions. An export carries account rows into the document it is given and stamps
 * synced_ms on the rows it carried; a merge goes the other way, writing winning entries in one
 * transaction and stamping them as synced. The slice mode decides how far this reaches: off
 * exchanges nothing, shadow writes the table alone, and on also updates the earlier storage. The
 * fixture's clock starts at 1000 and moves when a test calls advance(), which is where the
 * expected times come from.
 */
#include "db/KXDB.hpp"
#include "store/Settings/SettingKeys.hpp"
#include "store/Settings/SettingsKVDoc.hpp"
#include "store/Settings/SettingsKVDocError.hpp"
#include "store/Settings/SettingsStore.hpp"
#include "store/tests/SettingsTestSupport.hpp"
#include "testing/ThrownCode.hpp"

#include <gtest/gtest.h>

using namespace zentrova::store;
using namespace zentrova;
using zentrova::testing::thrownCode;
using Surface = db::SettingSurface;
namespace Keys = SettingKeys;
namespace support = zentrova::store::testing;

namespace {

// The helpers query the table directly, so a test sees what was stored and not what a store object
// reports.
class SettingsStoreExchangeTest : public ::testing::Test, protected support::StoreFixture {
protected:
    // Counts account rows that still wait for an export: a null synced_ms means not yet carried.
    // Device rows are left out because they never enter the document.
    std::int64_t unsynced() {
        return database.count("SELECT COUNT(*) FROM setting WHERE scope = 'account' AND synced_ms IS NULL");
    }
    // Surface and key together pick the row. A shared setting is stored under "shared" even when a
    // phone store wrote it. The result is empty when there is no such row.
    std::optional<db::SQLiteRow> row(const std::string& surface, const std::string& key) {
        return database.db->queryOne("SELECT * FROM setting WHERE surface = ? AND key = ?", {surface, key});
    }
    // Puts the parts in the encoder's own order, so the text serves both as merge input and as the
    // exact text expected from an export.
    static std::string document(const std::string& settings) {
        return "{\"settings\":{" + settings + "},\"v\":1}";
    }
};

} // namespace

TEST_F(SettingsStoreExchangeTest, OffExchangesNothing) {
    auto on = make(Surface::shared, SliceMode::on);
    on->set(Keys::Shared::archiveAutoDays(), 9);
    // Both stores use the same table, so the row written in on mode is there to be found; the
    // empty export comes from the mode alone.
    auto store = make(Surface::shared, SliceMode::off);
    EXPECT_EQ(store->exportKVDoc(std::nullopt), "{\"settings\":{},\"v\":1}");
    EXPECT_EQ(unsynced(), 1);
    EXPECT_TRUE(
        store->mergeKVDoc(document("\"archive.auto_days\":{\"value\":1,\"updated_ms\":99999}")).empty());
    // The incoming time 99999 would beat the stored 1000, so the unchanged 9 shows that the entry
    // was never considered.
    EXPECT_EQ(row("shared", "archive.auto_days")->text("value_json"), "9");
    // Without a current database even on mode gives an empty document and does not throw.
    current = nullptr;
    EXPECT_EQ(on->exportKVDoc(std::nullopt), "{\"settings\":{},\"v\":1}");
}

TEST_F(SettingsStoreExchangeTest, ASecondExportIsTheSameAndMarksNothing) {
    auto store = make(Surface::phone, SliceMode::on);
    store->set(Keys::Shared::archiveAutoDays(), 9);
    store->set(Keys::Phone::newTaskDefaultMachineId(), std::optional<std::string>("m/1"));
    store->set(Keys::Phone::sessionsCompact(), true); // device scope: not in the document
    // Moves the clock to 1010 so that the stamp in synced_ms can be told from updated_ms, which
    // stays at 1000.
    advance(10);
    auto first = store->exportKVDoc(std::nullopt);
    EXPECT_EQ(
        first,
        document("\"archive.auto_days\":{\"origin_device_id\":\"dev-a\",\"updated_ms\":1000,\"value\":9},"
                 "\"new_task.default_machine_id\":{\"origin_device_id\":\"dev-a\",\"updated_ms\":1000,"
                 "\"value\":\"m\\/1\"}"));
    EXPECT_EQ(unsynced(), 0);
    EXPECT_EQ(row("shared", "archive.auto_days")->int64("synced_ms"), 1010);
    advance(10);
    // This export runs at 1020. Equal bytes and no row stamped 1020 show that rows already carried
    // are not touched again.
    EXPECT_EQ(store->exportKVDoc(first), first);
    EXPECT_EQ(database.count("SELECT COUNT(*) FROM setting WHERE synced_ms = 1020"), 0);
}

// Rows written while the export runs are not marked as carried: only the rows read, as read.
TEST_F(SettingsStoreExchangeTest, TheExportMarksOnlyTheRowsItRead) {
    auto store = make(Surface::shared, SliceMode::on);
    store->set(Keys::Shared::approvalAlwaysAllowScope(), std::string("conversation"));
    store->set(Keys::Shared::archiveAutoDays(), 9);
    // Stands in for a write that lands in the middle of an export. When the export stamps the
    // approval row, the trigger changes archive.auto_days, moves its updated_ms on, clears its
    // stamp and adds a new phone row. The WHEN clause keeps the trigger's own update from matching
    // it again.
    database.db->connection().executeScript(R"(
        CREATE TEMP TRIGGER meanwhile AFTER UPDATE OF synced_ms ON main.setting
        WHEN NEW.key = 'approval.always_allow_scope' BEGIN
            UPDATE setting SET value_json = '99', updated_ms = updated_ms + 1, synced_ms = NULL
                WHERE key = 'archive.auto_days';
            INSERT INTO setting (surface, key, scope, value_json, updated_ms, created_ms)
                VALUES ('phone', 'new_task.default_machine_id', 'account', '"m-2"', 5, 5);
        END;)");
    auto bytes = store->exportKVDoc(std::nullopt);
    // Dropped before the next export so that no later stamp can set it off.
    database.db->connection().executeScript("DROP TRIGGER meanwhile;");
    auto doc = SettingsKVDoc::decode(bytes);
    EXPECT_EQ(doc.settings["archive.auto_days"].valueJSON, "9");
    EXPECT_FALSE(doc.settings.count("new_task.default_machine_id"));
    EXPECT_TRUE(row("shared", "approval.always_allow_scope")->optionalInt64("synced_ms"));
    // The document holds 9 but the row now holds 99. A stamp here would mark the new value as
    // carried although it never was, and the next export would have no reason to pick it up.
    EXPECT_FALSE(row("shared", "archive.auto_days")->optionalInt64("synced_ms"));
    EXPECT_FALSE(row("phone", "new_task.default_machine_id")->optionalInt64("synced_ms"));
    // The next export carries both.
    doc = SettingsKVDoc::decode(store->exportKVDoc(bytes));
    EXPECT_EQ(doc.settings["archive.auto_days"].valueJSON, "99");
    // The store was made for the shared surface, yet the phone row is exported: scope decides, not
    // the store's surface.
    EXPECT_EQ(doc.settings["new_task.default_machine_id"].valueJSON, "\"m-2\"");
    EXPECT_EQ(unsynced(), 0);
}

TEST_F(SettingsStoreExchangeTest, AResetEntryStaysAndAMergeRevivesIt) {
    auto store = make(Surface::shared, SliceMode::on);
    store->set(Keys::Shared::archiveAutoDays(), 9);
    auto first = store->exportKVDoc(std::nullopt);
    // A reset keeps the row and marks it in deleted_ms. The document has no form for a deletion,
    // so the entry from the earlier export stays as it was.
    store->reset(Keys::Shared::archiveAutoDays());
    auto second = store->exportKVDoc(first);
    EXPECT_EQ(second, first);
    advance(100);
    // The clock reads 1100, but the entry's own time of 1050 is what competes with the 1000 of the
    // reset row, and it wins.
    auto changed = store->mergeKVDoc(document("\"archive.auto_days\":{\"value\":21,\"updated_ms\":1050}"));
    EXPECT_EQ(changed, (std::vector<std::string>{"archive.auto_days"}));
    auto revived = row("shared", "archive.auto_days");
    EXPECT_EQ(revived->text("value_json"), "21");
    EXPECT_TRUE(revived->operator[]("deleted_ms").isNull());
    // A row newly inserted by a merge has rev 0, so a 2 here means the old row was updated in
    // place and not replaced.
    EXPECT_EQ(revived->int64("rev"), 2);
    EXPECT_EQ(revived->int64("synced_ms"), 1100);
    EXPECT_EQ(store->value(Keys::Shared::archiveAutoDays()), 21);
}

TEST_F(SettingsStoreExchangeTest, MergeTakesWinningEntriesOfKnownAccountKeys) {
    auto store = make(Surface::phone, SliceMode::on);
    store->set(Keys::Shared::archiveAutoDays(), 9); // updated 1000 by dev-a
    advance(500);
    // Just the last two entries may get through. The first has no known key, sessions.compact is
    // device scope, and archive.auto_days is older than the local row, 999 against 1000.
    auto changed = store->mergeKVDoc(
        document("\"zzz.unknown\":{\"value\":1,\"updated_ms\":5},"
                 "\"sessions.compact\":{\"value\":true,\"updated_ms\":5},"
                 "\"onboarding.completed\":{\"value\":true,\"updated_ms\":5},"
                 "\"usage.agent_enabled.codex\":{\"value\":false,\"updated_ms\":5},"
                 "\"archive.auto_days\":{\"value\":1,\"updated_ms\":999,\"origin_device_id\":\"dev-z\"},"
                 "\"new_task.default_machine_id\":{\"value\":\"m-3\",\"updated_ms\":77,\"origin_device_id\":"
                 "\"dev-b\"},"
                 "\"notify.rules\":{\"value\":[{\"mode\":\"mute\"}],\"updated_ms\":78}"));
    EXPECT_EQ(changed, (std::vector<std::string>{"new_task.default_machine_id", "notify.rules"}));
    EXPECT_EQ(row("shared", "archive.auto_days")->text("value_json"), "9");
    auto inserted = row("phone", "new_task.default_machine_id");
    ASSERT_TRUE(inserted);
    EXPECT_EQ(inserted->text("scope"), "account");
    EXPECT_EQ(inserted->int64("rev"), 0);
    // updated_ms and the origin come from the document, so later comparisons use the writer's
    // time. created_ms and synced_ms are local: 1000 + 500.
    EXPECT_EQ(inserted->int64("updated_ms"), 77);
    EXPECT_EQ(inserted->int64("synced_ms"), 1500);
    EXPECT_EQ(inserted->int64("created_ms"), 1500);
    EXPECT_EQ(inserted->text("origin_device_id"), "dev-b");
    EXPECT_EQ(row("phone", "notify.rules")->text("value_json"), "[{\"mode\":\"mute\"}]");
    // One row from the local set and two from the merge; the refused entries left nothing behind.
    EXPECT_EQ(database.count("SELECT COUNT(*) FROM setting"), 3);
    // In on mode the earlier storage follows; the merge marks nothing dirty.
    EXPECT_EQ(store->value(Keys::Phone::newTaskDefaultMachineId()), "m-3");
    EXPECT_FALSE(defaults.dataValue(UserDefaultsSettingsLegacyCarrier::notificationSettingsKey) ==
                 std::nullopt);
    // The key is pending from the set() at the start. If merged keys were marked too, each device
    // would send back what it had just received.
    EXPECT_EQ(store->syncCoalescer().pendingKeys(), (std::vector<std::string>{"archive.auto_days"}));

    // Equal times: the larger origin wins the tie.
    EXPECT_TRUE(store
                    ->mergeKVDoc(document("\"archive.auto_days\":{\"value\":2,\"updated_ms\":1000,"
                                          "\"origin_device_id\":\"dev-0\"}"))
                    .empty());
    // The stored origin is still dev-a. "dev-0" sorts below it and was refused, "dev-b" sorts
    // above it and is taken.
    EXPECT_EQ(store->mergeKVDoc(document("\"archive.auto_days\":{\"value\":3,\"updated_ms\":1000,"
                                         "\"origin_device_id\":\"dev-b\"}")),
              (std::vector<std::string>{"archive.auto_days"}));
    EXPECT_EQ(store->value(Keys::Shared::archiveAutoDays()), 3);
}

TEST_F(SettingsStoreExchangeTest, ShadowMergesLeaveTheEarlierStorage) {
    auto store = make(Surface::phone, SliceMode::shadow);
    // The stream is held until the end of the test so that its observer is still there to be
    // counted after the merge.
    auto stream =
        std::make_unique<SettingValueStream>(store->observeRaw(Keys::Phone::newTaskDefaultMachineId()));
    EXPECT_EQ(
        store->mergeKVDoc(document("\"new_task.default_machine_id\":{\"value\":\"m-4\",\"updated_ms\":7}")),
        (std::vector<std::string>{"new_task.default_machine_id"}));
    EXPECT_FALSE(defaults.dataValue(UserDefaultsSettingsLegacyCarrier::notificationSettingsKey));
    EXPECT_EQ(store->observerCount(Keys::Phone::newTaskDefaultMachineId()), 1u);
}

// A document is applied whole or not at all; nobody hears of a merge that did not commit.
TEST_F(SettingsStoreExchangeTest, AFailedMergeAppliesNothing) {
    auto store = make(Surface::phone, SliceMode::on);
    auto seen = record(*store, Keys::Shared::archiveAutoDays());
    // Refuses one of the two keys at insert. The other entry is valid and would be stored on its
    // own, so an empty table afterwards proves the rollback.
    database.db->connection().executeScript("CREATE TEMP TRIGGER refuse BEFORE INSERT ON main.setting WHEN "
                                            "NEW.key = 'new_task.default_machine_id' "
                                            "BEGIN SELECT RAISE(ABORT, 'refused'); END;");
    EXPECT_THROW(
        store->mergeKVDoc(document("\"archive.auto_days\":{\"value\":4,\"updated_ms\":7},"
                                   "\"new_task.default_machine_id\":{\"value\":\"m\",\"updated_ms\":7}")),
        db::KXDBError);
    EXPECT_EQ(database.count("SELECT COUNT(*) FROM setting"), 0);
    EXPECT_FALSE(defaults.dataValue(UserDefaultsSettingsLegacyCarrier::notificationSettingsKey));
    // Notifications go through the queue. Without draining it, an empty list could just mean that
    // they had not been delivered yet.
    queue.drain();
    EXPECT_TRUE(seen->empty());
    // The failed merge must also close its transaction, or later writes on this connection would
    // end up inside it.
    EXPECT_EQ(database.db->connection().transactionDepth(), 0);
}

TEST_F(SettingsStoreExchangeTest, ATooLargeDocumentIsRecordedAndMarksNothing) {
    auto store = make(Surface::shared, SliceMode::on);
    // This one value is longer than the 65536 byte limit, so the document cannot fit whatever else
    // it holds.
    store->set(Keys::Shared::approvalAlwaysAllowScope(), std::string(70000, 'x'));
    // Two rounds show that each failure adds its own diag_event row, while the diag_stat row
    // counts up inside its JSON value.
    for (int round = 1; round <= 2; ++round) {
        try {
            store->exportKVDoc(std::nullopt);
            FAIL() << "no error";
        } catch (const SettingsKVDocError& e) {
            EXPECT_EQ(e.code, SettingsKVDocError::Code::tooLarge);
            EXPECT_EQ(e.limit, 65536);
            EXPECT_GT(e.size, 70000);
        }
        EXPECT_EQ(database.count("SELECT COUNT(*) FROM diag_event WHERE kind = 'settings_kv_too_large' AND "
                                 "error_domain = 'settings' AND raw_reason = 'setting'"),
                  round);
        EXPECT_EQ(database.count("SELECT json_extract(value_json, '$.count') FROM diag_stat WHERE key = "
                                 "'settings_kv_too_large'"),
                  round);
    }
    // The row stays unsynced, so it is still waiting for an export that fits.
    EXPECT_EQ(unsynced(), 1);
}

TEST_F(SettingsStoreExchangeTest, DefinitionsFromTheDatabase) {
    auto store = make(Surface::phone, SliceMode::on);
    store->set(Keys::Phone::sessionsCompact(), true);
    auto all = store->definitions(std::nullopt, true);
    ASSERT_EQ(all.size(), 70u);
    // Strictly less, so this checks the order by group and then key and also that no pair appears
    // twice.
    for (std::size_t i = 1; i < all.size(); ++i)
        EXPECT_LT(std::tie(all[i - 1].groupKey, all[i - 1].key), std::tie(all[i].groupKey, all[i].key));
    auto compact =
        std::find_if(all.begin(), all.end(), [](const auto& d) { return d.key == "sessions.compact"; });
    EXPECT_TRUE(compact->isSet);
    EXPECT_EQ(compact->effectiveValueJSON, "true");
    EXPECT_EQ(compact->defaultJSON, "false");
    EXPECT_EQ(compact->legacyKey, "sessions.compact.v1");
    auto rules = std::find_if(all.begin(), all.end(), [](const auto& d) { return d.key == "notify.rules"; });
    // With nothing stored the effective value is an empty optional, not the text "null".
    EXPECT_FALSE(rules->effectiveValueJSON);
    EXPECT_FALSE(rules->isSet);

    for (const auto& d : all) {
        if (!d.requiresModule) {
            EXPECT_TRUE(d.moduleVisible) << d.key;
            continue;
        }
        // Works out the expected visibility from the view itself; a module without a row there
        // counts as hidden.
        auto visible = database.db->scalarInt64("SELECT visible FROM v_module_visibility WHERE module_id = ?",
                                                {*d.requiresModule});
        EXPECT_EQ(d.moduleVisible, visible.value_or(0) != 0) << d.key;
    }
    auto shown = store->definitions(std::nullopt, false);
    auto expected = all;
    // The short list must equal the full list minus hidden settings and hidden modules, in the
    // same order.
    std::erase_if(expected, [](const SettingDefinition& d) { return !d.uiVisible || !d.moduleVisible; });
    EXPECT_EQ(shown, expected);
    EXPECT_FALSE(
        std::any_of(shown.begin(), shown.end(), [](const auto& d) { return d.key == "push.authorization"; }));

    auto voice = store->definitions(std::string("voice"), false);
    ASSERT_EQ(voice.size(), 3u);
    EXPECT_EQ(voice[0].key, "voice.haptics");

    // A module that the visibility view does not list hides its settings.
    database.db->execute(
        "UPDATE setting_def SET requires_module = 'nope' WHERE surface = 'phone' AND key = 'voice.haptics'");
    EXPECT_EQ(store->definitions(std::string("voice"), false).size(), 2u);
    // voice.haptics sorts first in its group, so index 0 is the row just changed. Asking for
    // everything still lists it, flagged as not visible.
    EXPECT_FALSE(store->definitions(std::string("voice"), true)[0].moduleVisible);

    // The table's check constraint would refuse the type 'float', so it is lifted to plant a row
    // that cannot be read.
    database.db->connection().execute("PRAGMA ignore_check_constraints = ON");
    database.db->execute(
        "UPDATE setting_def SET value_type = 'float' WHERE surface = 'phone' AND key = 'voice.send_mode'");
    // One unreadable row empties the whole answer instead of being skipped. Groups that do not
    // contain it still load, as the home group shows.
    EXPECT_TRUE(store->definitions(std::nullopt, true).empty());
    EXPECT_EQ(store->definitions(std::string("home"), true).size(), 5u);
}

TEST_F(SettingsStoreExchangeTest, DefinitionsFromTheRegistryWithoutADatabase) {
    // The database is taken away before the store is made, so the definitions can come from the
    // registry alone.
    current = nullptr;
    auto store = make(Surface::phone, SliceMode::on);
    auto all = store->definitions(std::nullopt, true);
    ASSERT_EQ(all.size(), 70u);
    EXPECT_EQ(all.front().key, "notify.approval_alerts");
    EXPECT_EQ(all.back().key, "usage.show_cost");
    auto quota =
        std::find_if(all.begin(), all.end(), [](const auto& d) { return d.key == "usage_alerts.enabled"; });
    // Module visibility is stored in the database, so without one a setting that requires a module
    // counts as hidden. The default is still known, but no effective value is given, not even the
    // default.
    EXPECT_FALSE(quota->moduleVisible);
    EXPECT_EQ(quota->defaultJSON, "true");
    EXPECT_FALSE(quota->effectiveValueJSON);
    auto shown = store->definitions(std::string("notifications"), false);
    for (const auto& d : shown)
        EXPECT_TRUE(d.uiVisible && !d.requiresModule) << d.key;
    // Fixes the size as well, since the loop above would pass on an empty list.
    EXPECT_EQ(shown.size(), 16u);
}
