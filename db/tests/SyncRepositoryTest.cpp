/*
 * Exercises the repositories for synced key-value documents, sync cursors and tombstones against a
 * SQLite account database. The fixture builds a new database for each test, and the helpers fetch
 * a repository from it on each call, so one step sees what an earlier step wrote through the
 * shared handle. Document tests follow one life cycle: a local write at version -1, an upload that
 * assigns a server version, then further writes that must name that version. Timestamps are small
 * plain integers passed in by the tests, so expected rows can be compared whole.
 */
#include "db/Repositories/PLRepository.hpp"
#include "db/Repositories/SYRepository.hpp"
#include "db/tests/AccountDatabase.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace zentrova::db;
using zentrova::db::testing::AccountDatabase;
using zentrova::db::testing::errorOf;
using zentrova::db::testing::sqliteCodeOf;

namespace {

class SyncRepositoryTest : public ::testing::Test {
protected:
    AccountDatabase account;
    KXDB& db = account.db;
    SYRepository sy() { return db.sy(); }
    PLRepository pl() { return db.pl(); }
};

} // namespace

TEST_F(SyncRepositoryTest, CompareAndSetFollowsTheServerVersion) {
    // Only an expected version of -1 may create a key. Expecting 3 on a missing key answers false
    // and leaves no row behind.
    EXPECT_FALSE(sy().compareAndSetKV("doc", "1", 3, 10));
    EXPECT_FALSE(sy().kv("doc"));
    EXPECT_TRUE(sy().compareAndSetKV("doc", "1", -1, 10));
    EXPECT_EQ(sy().kv("doc"), (KVDoc{"doc", -1, "1", true, std::nullopt, 10}));
    // Local changes before the first upload keep matching -1.
    EXPECT_TRUE(sy().compareAndSetKV("doc", std::nullopt, -1, 11));
    EXPECT_EQ(sy().kv("doc")->valueJSON, std::nullopt);

    // The upload stores version 7, clears the dirty flag and sets both times to 20.
    EXPECT_TRUE(sy().markKVUploaded("doc", 7, 20));
    EXPECT_EQ(sy().kv("doc"), (KVDoc{"doc", 7, std::nullopt, false, 20, 20}));
    EXPECT_FALSE(sy().markKVUploaded("missing", 1, 1));

    struct Case {
        std::int64_t expected;
        bool written;
    };
    // After the upload -1 no longer matches and 6 is stale, so only 7 writes. The write marks the
    // row dirty but leaves the version at 7, since only an upload changes it.
    for (const Case& c : {Case{-1, false}, Case{6, false}, Case{7, true}}) {
        EXPECT_EQ(sy().compareAndSetKV("doc", "{\"v\":2}", c.expected, 30), c.written) << c.expected;
    }
    EXPECT_EQ(sy().kv("doc"), (KVDoc{"doc", 7, "{\"v\":2}", true, 20, 30}));
    // The text "{" is not valid JSON, so the table refuses it with 19, SQLITE_CONSTRAINT, and the
    // earlier value stays.
    EXPECT_EQ(sqliteCodeOf([&] { sy().compareAndSetKV("doc", "{", 7, 31); }), 19);
    EXPECT_EQ(sy().kv("doc")->valueJSON, "{\"v\":2}");
}

TEST_F(SyncRepositoryTest, RacingFirstWritesOfOneKeyNeitherFailNorLoseTheRow) {
    for (int round = 0; round < 20; ++round) {
        const std::string key = "race-" + std::to_string(round);
        std::atomic<int> wins = 0, failures = 0;
        std::vector<std::thread> writers;
        for (int t = 0; t < 2; ++t)
            writers.emplace_back([&, t] {
                // An exception leaving a thread function would end the whole process, so database
                // errors are counted here and checked after the join.
                try {
                    if (db.sy().compareAndSetKV(key, std::to_string(t), -1, 1))
                        ++wins;
                } catch (const KXDBError&) {
                    ++failures;
                }
            });
        for (auto& writer : writers)
            writer.join();
        // The later writer finds the row still at -1, which an unsynced document matches.
        EXPECT_EQ(wins.load(), 2);
        EXPECT_EQ(failures.load(), 0);
        EXPECT_EQ(sy().kv(key)->kvVersion, -1);
    }
}

TEST_F(SyncRepositoryTest, ACompareAndSetThatLosesTheInsertAnswersFalse) {
    // Stands in for a writer that creates the key between this writer's look-up and its insert.
    db.executeScript(
        "CREATE TEMP TRIGGER sneak BEFORE INSERT ON kv_doc WHEN NEW.key = 'late' AND "
        "NEW.value_json = '\"mine\"' BEGIN INSERT INTO kv_doc (key, kv_version, value_json, dirty, "
        "updated_ms) VALUES ('late', -1, '\"other\"', 1, 5); END");
    // The trigger's own insert carries "other", so its WHEN clause does not match again. The outer
    // insert then meets an existing key and must answer false without overwriting it.
    EXPECT_FALSE(sy().compareAndSetKV("late", "\"mine\"", -1, 6));
    EXPECT_EQ(sy().kv("late")->valueJSON, "\"other\"");
}

TEST_F(SyncRepositoryTest, SavingKeepsTheServerVersionAndFetchTime) {
    KVDoc created = sy().saveKV("doc", "1", 10);
    EXPECT_EQ(created, (KVDoc{"doc", -1, "1", true, std::nullopt, 10}));
    sy().markKVUploaded("doc", 4, 20);
    EXPECT_EQ(sy().saveKV("doc", "2", 30), (KVDoc{"doc", 4, "2", true, 20, 30}));
    // The optional fourth argument replaces the fetch time, here 20 by 35. Without it the stored
    // one is kept.
    EXPECT_EQ(sy().saveKV("doc", "3", 40, 35), (KVDoc{"doc", 4, "3", true, 35, 40}));
    EXPECT_EQ(sy().kv("doc"), (KVDoc{"doc", 4, "3", true, 35, 40}));

    sy().saveKV("b", "1", 5);
    sy().saveKV("c", "1", 50);
    sy().markKVUploaded("c", 1, 60);
    sy().saveKV("a", "1", 1);
    std::vector<std::string> keys;
    // The dirty documents are a, b and doc, while c was uploaded. The limit of 2 drops doc, and a
    // comes first although it was saved last.
    for (const KVDoc& doc : sy().dirtyKVDocs(2))
        keys.push_back(doc.key);
    EXPECT_EQ(keys, (std::vector<std::string>{"a", "b"}));
}

TEST_F(SyncRepositoryTest, CursorsKeepTheirVersionStamp) {
    EXPECT_EQ(sy().cursor("search_backfill", "message"), std::nullopt);
    EXPECT_EQ(sy().setCursor("search_backfill", "message", "42", 1),
              (SyncCursor{"search_backfill", "message", "42", 1, 1}));
    db.execute("UPDATE sync_cursor SET v = 3");
    // A new cursor gets stamp 1, but overwriting one changes only its value and time, so the 3 set
    // by hand survives.
    EXPECT_EQ(sy().setCursor("search_backfill", "message", "done", 2),
              (SyncCursor{"search_backfill", "message", "done", 2, 3}));
    sy().setCursor("other", "message", "x", 3);
    EXPECT_EQ(sy().cursor("search_backfill", "message"), "done");
    EXPECT_EQ(sy().cursor("other", "message"), "x");
}

TEST_F(SyncRepositoryTest, TombstonesRenewPurgeAndList) {
    pl().add("session", "s1", 1, 10);
    EXPECT_EQ(pl().add("session", "s1", 2, 20, 2), (Tombstone{"session", "s1", 2, 20, 2}));
    EXPECT_EQ(account.count("SELECT COUNT(*) FROM tombstone"), 1);
    // The expiry equals the time before it, 5 and 5, which the table refuses.
    EXPECT_EQ(sqliteCodeOf([&] { pl().add("session", "s2", 5, 5); }), 19);
    EXPECT_FALSE(pl().contains("session", "s2"));

    pl().add("conversation", "c2", 1, 30);
    pl().add("conversation", "c1", 1, 21);
    pl().add("conversation", "s1", 1, 100); // the same id under another kind
    std::vector<std::string> order;
    for (const Tombstone& t : pl().all())
        order.push_back(t.entity + "/" + t.id);
    EXPECT_EQ(order, (std::vector<std::string>{"conversation/c1", "conversation/c2", "conversation/s1",
                                               "session/s1"}));
    EXPECT_TRUE(pl().all(0).empty());
    EXPECT_EQ(pl().all(1).size(), 1u);

    // Expired but not purged still counts.
    EXPECT_TRUE(pl().contains("session", "s1"));
    // The bound is inclusive: expiry 20 goes at 20, while c1 with expiry 21 stays until the purge
    // at 21.
    EXPECT_EQ(pl().purgeExpired(20), 1);
    EXPECT_FALSE(pl().contains("session", "s1"));
    EXPECT_TRUE(pl().contains("conversation", "c1"));
    EXPECT_EQ(pl().purgeExpired(21), 1);
    EXPECT_FALSE(pl().tombstones().remove("session", "nothing"));

    KXDB readOnly = account.readOnly();
    EXPECT_EQ(errorOf([&] { readOnly.pl().purgeExpired(1000); }), KXDBError::readOnly());
    // Left are c2, expiring at 30, and the conversation s1, expiring at 100.
    EXPECT_EQ(pl().purgeExpired(1000), 2);
    EXPECT_EQ(pl().purgeExpired(1000), 0);
}

TEST_F(SyncRepositoryTest, TheMigrationHistoryIsHandedOutRaw) {
    auto rows = pl().appliedMigrations();
    ASSERT_EQ(rows.size(), 8u);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // Versions must run from 1 without gaps, in order.
        EXPECT_EQ(rows[i].int64("version"), static_cast<std::int64_t>(i + 1));
        EXPECT_EQ(rows[i].columnNames(),
                  (std::vector<std::string>{"version", "name", "applied_ms", "checksum"}));
    }
}
