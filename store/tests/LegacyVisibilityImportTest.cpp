/*
 * Drives the import that moves visibility overrides and the hidden list out of the defaults store
 * and into the SQLite database. A test seeds the defaults with encoded documents, sometimes seeds
 * the tables too, calls run(), and then reads back the override rows and the single kv_doc row.
 * Conflicts are settled by update time, and the returned report describes the earlier documents
 * rather than what won. After an import that succeeds the keys are gone from the defaults. One
 * that throws leaves keys and tables as they were, so it can be tried again.
 */
#include "store/Import/LegacyVisibilityImport.hpp"

#include "ImportTestSupport.hpp"
#include "StoreDatabase.hpp"
#include "kit/Prefs/HiddenList.hpp"
#include "store/Visibility/VisibilityOverrideCodec.hpp"
#include "store/Visibility/VisibilityWriteThrough.hpp"

#include <gtest/gtest.h>

using namespace zentrova;
using platform::DefaultsValue;
using store::LegacyImport;
using store::LegacyVisibilityImport;
using store::VisibilityOverrideRow;

namespace {

DefaultsValue::Data visibilityDataOf(std::string_view text) {
    return {text.begin(), text.end()};
}

struct VisibilityImportFixture : store::fixtures::StoreDatabase {
    store::fixtures::SteppingClock clock{5'000};
    platform::InMemoryDefaultsStore defaults;

    std::pair<LegacyImport::Outcome, LegacyVisibilityImport::Report> run() {
        return LegacyVisibilityImport::run(db, defaults, dir / "backups", clock.clock());
    }
    // Uses the store's own codec, so the import gets a well-formed document. The test of a
    // malformed document sets its text directly instead.
    void earlierOverrides(const std::vector<VisibilityOverrideRow>& rows) {
        defaults.set(LegacyVisibilityImport::overridesKey,
                     visibilityDataOf(store::VisibilityOverrideCodec::encodeJSON(
                         store::VisibilityOverrideDocument(rows, 1, {}, {}))));
    }
    // Matches on the entity id alone and ignores the kind, so a test must not use one id for two
    // kinds. An id without a row falls through to the last return instead of throwing.
    std::string modeOf(const std::string& entityID) {
        for (const auto& row : store::VisibilityWriteThrough::readOverrideRows(db))
            if (row.entityID == entityID)
                return row.mode;
        return "";
    }
    struct KVRow {
        std::int64_t version = 0, dirty = 0;
        // Read as an optional because the column may be NULL; the other integers are taken as
        // present.
        std::optional<std::int64_t> fetchedMs;
        std::int64_t updatedMs = 0;
        std::string json;
    };
    std::optional<KVRow> hiddenRow() {
        auto row = db.queryOne(
            "SELECT kv_version, dirty, fetched_ms, updated_ms, value_json FROM kv_doc WHERE key = ?",
            {db::SQLiteValue("zentrova.hidden.v1")});
        if (!row)
            return std::nullopt;
        return KVRow{row->int64("kv_version"), row->int64("dirty"), row->optionalInt64("fetched_ms"),
                     row->int64("updated_ms"), row->text("value_json")};
    }
};

// s1 and the folder are hidden, while s2 has an entry that says not hidden. That entry does not
// count as a hidden session, so reports on this list give 1 session, not 2.
kit::HiddenList earlierList() {
    kit::HiddenList list;
    list.setSession("s1", true, 100);
    list.setSession("s2", false, 100);
    list.setFolder("m1", "/work/a", true, std::nullopt, 100);
    return list;
}

} // namespace

TEST(LegacyVisibilityImportTest, NoKeysImportNothingAndTheDeviceIdIsOnlyRemoved) {
    VisibilityImportFixture empty;
    EXPECT_EQ(empty.run(),
              std::pair(LegacyImport::Outcome::nothingToImport(), LegacyVisibilityImport::Report{}));

    VisibilityImportFixture fx;
    // The device id has no table to go to: the outcome names its key and the key is removed, but
    // the report stays at its defaults and no row is written.
    fx.defaults.set(LegacyVisibilityImport::deviceIDKey, "DEVICE-1");
    const auto [outcome, report] = fx.run();
    EXPECT_EQ(outcome, LegacyImport::Outcome::imported({"zentrova.visibility.deviceID.v1"}));
    EXPECT_EQ(report, LegacyVisibilityImport::Report{});
    EXPECT_TRUE(fx.defaults.keys().empty());
    EXPECT_EQ(fx.count("SELECT COUNT(*) FROM visibility_override"), 0);
    EXPECT_EQ(fx.hiddenRow(), std::nullopt);
}

TEST(LegacyVisibilityImportTest, OverridesMergeByUpdateTime) {
    // The later stamp wins whichever side it is on. With the document at 200 and the table at 100,
    // X becomes "hide"; with the times swapped, the table's "show" stays.
    const struct {
        std::int64_t earlierAt, tableAt;
        const char* expected;
    } cases[] = {{200, 100, "hide"}, {100, 200, "show"}};
    for (const auto& c : cases) {
        // A new fixture for each case, so neither the rows nor the done mark of the first case can
        // affect the second.
        VisibilityImportFixture fx;
        store::VisibilityWriteThrough::applyOverrides(
            {{"agent", "X", "show", 1, c.tableAt, std::nullopt, "", 1, 0}}, fx.db);
        fx.earlierOverrides({{"agent", "X", "hide", 1, c.earlierAt, std::nullopt, "", 1, 0},
                             {"machine", "m9", "hide", 1, 50, std::nullopt, "", 1, 0}});
        const auto [outcome, report] = fx.run();
        // Counts the rows of the document, not the rows that won: it is 2 even in the second case,
        // where X keeps the table's value. m9 has no rival row and is taken in both cases.
        EXPECT_EQ(report.overrideRows, 2);
        EXPECT_EQ(fx.modeOf("X"), c.expected) << c.earlierAt;
        EXPECT_EQ(fx.modeOf("m9"), "hide");
    }
}

TEST(LegacyVisibilityImportTest, TheHiddenListIsMergedIntoTheLocalRowAsALocalChange) {
    // No stored list: a new row holding the earlier list.
    VisibilityImportFixture fresh;
    fresh.defaults.set(LegacyVisibilityImport::hiddenListKey, visibilityDataOf(earlierList().json()));
    const auto [outcome, report] = fresh.run();
    EXPECT_EQ(report, (LegacyVisibilityImport::Report{0, 1, 1, {}}));
    const auto row = fresh.hiddenRow();
    ASSERT_TRUE(row);
    // Without a stored row there is no relay version to keep, so the new row gets -1. It is dirty
    // because the merge counts as a local change.
    EXPECT_EQ(row->version, -1);
    EXPECT_EQ(row->dirty, 1);
    EXPECT_EQ(row->fetchedMs, row->updatedMs);
    EXPECT_EQ(kit::HiddenList::fromJSON(row->json), earlierList());

    // A stored list keeps its relay version and fetch time; the report counts the earlier list only.
    VisibilityImportFixture fx;
    kit::HiddenList stored;
    stored.setSession("s3", true, 100);
    // Chosen to beat the earlier list: s1 is hidden there at 100 but shown here at 300, so the
    // merge keeps it shown. Only s3, which the earlier list lacks, ends up active.
    stored.setSession("s1", false, 300);
    // Stored clean, so the dirty flag checked below can only come from the import.
    fx.db.execute("INSERT INTO kv_doc (key, kv_version, value_json, dirty, fetched_ms, updated_ms)"
                  " VALUES ('zentrova.hidden.v1', 7, ?, 0, 11, 11)",
                  {db::SQLiteValue(stored.json())});
    fx.defaults.set(LegacyVisibilityImport::hiddenListKey, visibilityDataOf(earlierList().json()));
    EXPECT_EQ(fx.run().second, (LegacyVisibilityImport::Report{0, 1, 1, {}}));
    const auto merged = fx.hiddenRow();
    ASSERT_TRUE(merged);
    EXPECT_EQ(merged->version, 7);
    EXPECT_EQ(merged->dirty, 1);
    EXPECT_EQ(merged->fetchedMs, 11);
    EXPECT_GT(merged->updatedMs, 11);
    const auto list = kit::HiddenList::fromJSON(merged->json);
    EXPECT_EQ(list, stored.merged(earlierList()));
    EXPECT_EQ(list.activeSessionIDs(), std::vector<std::string>{"s3"});
}

TEST(LegacyVisibilityImportTest, AnUnreadableDocumentIsReportedAndTheOtherStillImported) {
    VisibilityImportFixture fx;
    // Valid JSON, but an array and not an override document, so decoding fails without stopping
    // the hidden list.
    fx.defaults.set(LegacyVisibilityImport::overridesKey, visibilityDataOf("[1,2]"));
    fx.defaults.set(LegacyVisibilityImport::hiddenListKey, visibilityDataOf(earlierList().json()));
    const auto [outcome, report] = fx.run();
    EXPECT_EQ(report.undecodable, std::vector<std::string>{"zentrova.visibility.overrides.v1"});
    EXPECT_EQ(report.hiddenSessions, 1);
    EXPECT_TRUE(fx.hiddenRow());
    // The key of the unreadable document is removed as well, so its only trace is the entry in the
    // report.
    EXPECT_TRUE(fx.defaults.keys().empty());
}

TEST(LegacyVisibilityImportTest, AStoredListThatDoesNotReadIsNeverOverwritten) {
    VisibilityImportFixture fx;
    const std::string unreadable = R"({"v":2,"sessions":{},"folders":{}})";
    fx.db.execute("INSERT INTO kv_doc (key, kv_version, value_json, dirty, fetched_ms, updated_ms)"
                  " VALUES ('zentrova.hidden.v1', 3, ?, 0, 1, 1)",
                  {db::SQLiteValue(unreadable)});
    // A good override document goes along with the bad stored list, to show that the failure
    // undoes its row too.
    fx.earlierOverrides({{"agent", "X", "hide", 1, 200, std::nullopt, "", 1, 0}});
    fx.defaults.set(LegacyVisibilityImport::hiddenListKey, visibilityDataOf(earlierList().json()));

    EXPECT_ANY_THROW(fx.run());
    EXPECT_EQ(fx.hiddenRow()->json, unreadable);
    EXPECT_EQ(fx.count("SELECT COUNT(*) FROM visibility_override"), 0) << "rolled back";
    // Both keys remain and the import is not marked done, so nothing is lost and a later run
    // starts again from the same input.
    EXPECT_EQ(fx.defaults.keys().size(), 2U);
    EXPECT_FALSE(LegacyImport::isDone("visibility", fx.db));
}
