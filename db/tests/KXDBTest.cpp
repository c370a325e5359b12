/*
 * Opens whole database files through KXDB and checks the ways an open can go: a new file is
 * created, migrated and seeded, an older one may be copied before it is migrated, a newer or
 * read-only one is left as it is, and a failed open lets go of the file. The helpers prepare files
 * at a chosen user_version. Several tests close the KXDB by ending its scope, then inspect the
 * file or its backup through a separate connection or open it again. Nested transactions and use
 * after closing are covered too.
 */
#include "db/KXDB.hpp"

#include "db/Core/KXDBLocation.hpp"
#include "db/tests/AccountDatabase.hpp"
#include "db/tests/DatabaseFixtures.hpp"
#include "platform/Files.hpp"
#include "testing/FolderModes.hpp"
#include "testing/TestEnvironment.hpp"

#include <gtest/gtest.h>

#include <sqlite3.h>
#include <sys/stat.h>

using namespace zentrova::db;
using zentrova::db::testing::errorOf;
using zentrova::db::testing::migrateTo;
using zentrova::testing::TempDir;
namespace fs = std::filesystem;

namespace {

/// A database file at exactly `version` (9 and above: a version from a later build).
void makeDatabase(const fs::path& path, std::int32_t version) {
    SQLiteConnection connection(path.string(), false, true, 5000);
    // For version 9 this migrates to 8 and the line below then writes 9, so the number is ahead
    // while the tables are those of version 8.
    migrateTo(connection, std::min(version, 8));
    if (version > 8)
        connection.setUserVersion(version);
}

/// A plain rollback-journal file whose user_version is `version`.
void makeForeignFile(const fs::path& path, std::int32_t version) {
    // Goes through the bare SQLite API so that the file keeps the default rollback journal, which
    // the newer-schema test later reads back as "delete".
    sqlite3* raw = nullptr;
    sqlite3_open(path.c_str(), &raw);
    std::string sql = "CREATE TABLE other (x); PRAGMA user_version = " + std::to_string(version);
    sqlite3_exec(raw, sql.c_str(), nullptr, nullptr, nullptr);
    sqlite3_close(raw);
}

std::int64_t countOf(KXDB& db, const std::string& table) {
    // A table name cannot be bound as a parameter, so it is joined into the text, and callers pass
    // literals.
    return db.scalarInt64("SELECT COUNT(*) FROM " + table).value_or(-1);
}

} // namespace

TEST(KXDBTest, NewFileIsCreatedMigratedSeededAndProtected) {
    TempDir dir;
    // The folder inside dir does not exist yet, so the open has to create it as well as the file.
    fs::path path = dir.path() / "Zentrova" / "kx-0123.sqlite3";
    KXDB db(path, false, true);
    EXPECT_EQ(db.state(), KXDBState::readWrite());
    EXPECT_FALSE(db.isReadOnly());
    EXPECT_EQ(db.schemaVersion(), 8);
    EXPECT_EQ(zentrova::testing::fileMode(path), 0600u);
    EXPECT_EQ(countOf(db, "agent_def"), 21);
    EXPECT_EQ(db.configuration().busyTimeoutMs, 5000);
    EXPECT_TRUE(db.configuration().createIfMissing);
    EXPECT_EQ(db.connection().scalarText("PRAGMA journal_mode"), "wal");
}

TEST(KXDBTest, ANewDatabaseAndItsWriteAheadFilesAreOwnerOnlyUnderAnOpenUmask) {
    TempDir dir;
    const fs::path path = dir.path() / "Zentrova" / "kx-0123.sqlite3";
    // Under mask 0022 a plainly created file would normally end up as 0644, so the 0600 below
    // cannot come from the umask.
    zentrova::testing::ScopedUmask loginMask(0022);
    KXDB db(path, false, true);
    // The -wal and -shm files belong to write-ahead logging and normally disappear with the last
    // connection, so the mode is asserted first and db stays open through the loop.
    ASSERT_EQ(db.connection().scalarText("PRAGMA journal_mode"), "wal");
    for (const char* suffix : {"", "-wal", "-shm"}) {
        const fs::path file = path.string() + suffix;
        ASSERT_TRUE(fs::exists(file)) << file;
        EXPECT_EQ(zentrova::testing::fileMode(file), 0600u) << file;
    }
}

TEST(KXDBTest, ReopeningTheLatestVersionChangesNothing) {
    TempDir dir;
    fs::path path = dir.path() / "kx.sqlite3";
    { KXDB first(path, false, true); }
    // Both lists are read after the first open has seeded. A third open that wrote settings again
    // would give them a later updated_ms, and the lists would differ.
    std::vector<std::string> before;
    {
        KXDB second(path, false, true);
        for (const auto& row :
             second.query("SELECT key || '@' || updated_ms AS s FROM setting_def ORDER BY key"))
            before.push_back(row.text("s"));
        // There is one row per migration, so 8 after reopening means that none was recorded twice.
        EXPECT_EQ(countOf(second, "schema_migrations"), 8);
    }
    KXDB third(path, false, true);
    std::vector<std::string> after;
    for (const auto& row : third.query("SELECT key || '@' || updated_ms AS s FROM setting_def ORDER BY key"))
        after.push_back(row.text("s"));
    EXPECT_EQ(before, after);
    for (const auto& entry : fs::directory_iterator(dir.path()))
        EXPECT_EQ(entry.path().filename().string().find(".pre-"), std::string::npos) << entry.path();
}

TEST(KXDBTest, BackupsAreTakenBeforeTheMarkedMigrationsPerDatabase) {
    // Each pair holds a starting version and the migrations that should leave a copy. In these
    // cases a copy appears only if the very first pending migration is 4, 5 or 8: from 3 there is
    // one for 4 but none for 5, and from 2, where 3 comes first, there is none at all.
    const std::vector<std::pair<std::int32_t, std::vector<std::int32_t>>> cases = {
        {2, {}}, {3, {4}}, {4, {5}}, {5, {}}, {7, {8}}};
    for (const auto& [version, backups] : cases) {
        TempDir dir;
        fs::path path = dir.path() / KXDBLocation::databaseFileName("acct", "server");
        makeDatabase(path, version);
        { KXDB db(path, false, true); }
        for (std::int32_t migration : {4, 5, 8}) {
            bool expected = std::find(backups.begin(), backups.end(), migration) != backups.end();
            fs::path backup = KXDBLocation::backupURL(path, migration);
            EXPECT_EQ(fs::exists(backup), expected) << version << " -> " << backup;
            if (expected) {
                EXPECT_EQ(zentrova::testing::fileMode(backup), 0600u);
                // Opened read-only, so that looking at the backup cannot alter it.
                SQLiteConnection copy(backup.string(), true, false, 5000);
                EXPECT_EQ(copy.userVersion(), version); // the state before the migration
            }
        }
    }
}

TEST(KXDBTest, AccountsInOneFolderKeepTheirOwnBackups) {
    TempDir dir;
    fs::path first = dir.path() / KXDBLocation::databaseFileName("first", "server");
    fs::path second = dir.path() / KXDBLocation::databaseFileName("second", "server");
    makeDatabase(first, 3);
    makeDatabase(second, 3);
    {
        // Only the second database gets a machine row. If both accounts used one backup name, the
        // copy made for the first would be found in place of the second's, and this row would be
        // missing from it.
        SQLiteConnection c(second.string(), false, false, 5000);
        c.execute("INSERT INTO machine (machine_id) VALUES ('second-machine')");
    }
    { KXDB db(first, false, true); }
    { KXDB db(second, false, true); }
    SQLiteConnection firstCopy(KXDBLocation::backupURL(first, 4).string(), true, false, 5000);
    SQLiteConnection secondCopy(KXDBLocation::backupURL(second, 4).string(), true, false, 5000);
    EXPECT_EQ(firstCopy.scalarInt64("SELECT COUNT(*) FROM machine"), 0);
    EXPECT_EQ(secondCopy.scalarText("SELECT machine_id FROM machine"), "second-machine");
}

TEST(KXDBTest, AnExistingBackupIsNeverOverwritten) {
    TempDir dir;
    fs::path path = dir.path() / "kx.sqlite3";
    makeDatabase(path, 3);
    fs::path backup = KXDBLocation::backupURL(path, 4);
    // The content is plain text and no database, so finding it unchanged proves that it was not
    // replaced. The mode is still tightened from 0644 to 0600.
    zentrova::platform::Files::writeAtomically(backup, "earlier copy", {0644});
    KXDB db(path, false, true);
    EXPECT_EQ(db.schemaVersion(), 8);
    EXPECT_EQ(zentrova::platform::Files::read(backup), "earlier copy");
    EXPECT_EQ(zentrova::testing::fileMode(backup), 0600u);
}

// A kill while the copy before a migration is written leaves the folder as it was at that moment. The
// next open must not take what the copy left for the copy: it makes a whole one, and leaves no
// temporary behind.
TEST(KXDBTest, ACopyStoppedHalfwayIsMadeWholeAtTheNextOpen) {
    TempDir dir;
    const fs::path live = dir.path() / "live";
    const fs::path killed = dir.path() / "killed";
    fs::create_directories(live);
    fs::create_directories(killed);
    const fs::path path = live / "kx.sqlite3";
    makeDatabase(path, 3);
    {
        SQLiteConnection c(path.string(), false, false, 5000);
        // With 300 rows, a copy that is only partly filled shows in the row count at the end.
        for (int i = 0; i < 300; ++i)
            c.execute("INSERT INTO machine (machine_id) VALUES (?)",
                      {SQLiteValue("machine-" + std::to_string(i))});
    }
    bool stopped = false;
    // The hook runs while the backup is being written and copies the folder as it stands, so
    // killed holds the database together with whatever the unfinished copy had left on disk.
    KXDB::setCopyProgressHookForTesting([&] {
        // std::exchange returns the old value: false on the first call, which goes on, and true on
        // later ones, which return at once. A second pass would throw, because copy_file refuses
        // targets that already exist.
        if (std::exchange(stopped, true))
            return;
        for (const auto& entry : fs::directory_iterator(live))
            fs::copy_file(entry.path(), killed / entry.path().filename());
    });
    { KXDB db(path, false, true); }
    // The hook refers to local variables of this test, so it has to be cleared before they go out
    // of scope. It must not run during the second open either.
    KXDB::setCopyProgressHookForTesting({});
    // Had the hook not run, killed would be empty, and the open below would merely create a new
    // database.
    ASSERT_TRUE(stopped) << "the copy ran its statement";

    const fs::path again = killed / "kx.sqlite3";
    KXDB db(again, false, true);
    EXPECT_EQ(db.schemaVersion(), 8);
    const fs::path backup = KXDBLocation::backupURL(again, 4);
    ASSERT_TRUE(fs::exists(backup));
    EXPECT_EQ(zentrova::testing::fileMode(backup), 0600u);
    SQLiteConnection copy(backup.string(), true, false, 5000);
    EXPECT_EQ(copy.userVersion(), 3) << "the copy is of the database before the migration";
    EXPECT_EQ(copy.scalarText("PRAGMA integrity_check"), "ok");
    EXPECT_EQ(copy.scalarInt64("SELECT COUNT(*) FROM machine"), 300);
    // The database, its side files and its backup all begin with "kx.", so any other name is a
    // leftover of the interrupted copy.
    for (const auto& entry : fs::directory_iterator(killed)) {
        const std::string name = entry.path().filename().string();
        EXPECT_TRUE(name.starts_with("kx.")) << "left behind: " << name;
    }
}

TEST(KXDBTest, NewerSchemaOpensReadOnlyOrIsRefused) {
    TempDir dir;
    fs::path path = dir.path() / "kx.sqlite3";
    // Version 9 is one above the 8 that this build reaches, and the file has none of its tables.
    makeForeignFile(path, 9);
    {
        KXDB db(path, false, true);
        EXPECT_EQ(db.state(), KXDBState::readOnly(KXDBReadOnlyReason::newerSchema(9, 8)));
        EXPECT_TRUE(db.isReadOnly());
        EXPECT_EQ(db.schemaVersion(), 9);
        EXPECT_EQ(errorOf([&] { db.execute("INSERT INTO other VALUES (1)"); }), KXDBError::readOnly());
        EXPECT_EQ(countOf(db, "other"), 0);
        // Without agent_def it is clear that the open neither migrated nor seeded the file.
        EXPECT_EQ(db.scalarInt64("SELECT COUNT(*) FROM sqlite_master WHERE name = 'agent_def'"), 0);
    }
    // The third argument decides the outcome for a newer schema: true falls back to read-only,
    // false throws.
    EXPECT_EQ(errorOf([&] { KXDB(path, false, false); }), KXDBError::newerSchema(9, 8));
    SQLiteConnection check(path.string(), true, false, 5000);
    // Write-ahead mode is recorded in the file and outlasts the connection, so "delete" shows that
    // neither open switched it on.
    EXPECT_EQ(check.scalarText("PRAGMA journal_mode"), "delete");
}

TEST(KXDBTest, RequestedReadOnly) {
    TempDir dir;
    fs::path path = dir.path() / "kx.sqlite3";
    // A read-only open never creates the file, so the caller gets SQLite's own error code.
    auto missing = errorOf([&] { KXDB(path, true, true); });
    EXPECT_EQ(missing.as<KXDBError::Sqlite>()->code, SQLITE_CANTOPEN);
    EXPECT_FALSE(fs::exists(path));

    makeDatabase(path, 5);
    KXDB db(path, true, true);
    EXPECT_EQ(db.state(), KXDBState::readOnly(KXDBReadOnlyReason::requested()));
    EXPECT_EQ(db.schemaVersion(), 5); // neither migrated nor seeded
    EXPECT_EQ(countOf(db, "agent_def"), 0);
    bool called = false;
    // The refusal comes before the body runs, so no side effect of the body can happen on a
    // read-only database.
    EXPECT_EQ(errorOf([&] { db.transaction([&](KXDB&) { called = true; }); }), KXDBError::readOnly());
    EXPECT_FALSE(called);
    EXPECT_EQ(errorOf([&] { db.executeScript("DELETE FROM machine"); }), KXDBError::readOnly());
}

TEST(KXDBTest, TransactionsAndClosing) {
    TempDir dir;
    KXDB db(dir.path() / "kx.sqlite3", false, true);
    // A transaction returns what its body returns, so the 2 from the nested body passes through
    // both levels.
    int written = db.transaction([](KXDB& inner) {
        inner.execute("INSERT INTO machine (machine_id) VALUES (?)", {"m1"});
        return inner.transaction([](KXDB& nested) {
            nested.execute("INSERT INTO machine (machine_id) VALUES (?)", {"m2"});
            return 2;
        });
    });
    EXPECT_EQ(written, 2);
    EXPECT_EQ(countOf(db, "machine"), 2);
    db.close();
    EXPECT_EQ(errorOf([&] { db.query("SELECT 1"); }), KXDBError::closed());
    // After closing, schemaVersion answers 0 instead of throwing, state still reports the value
    // from the open, and a second close is allowed.
    EXPECT_EQ(db.schemaVersion(), 0);
    EXPECT_EQ(db.state(), KXDBState::readWrite());
    EXPECT_NO_THROW(db.close());
}

TEST(KXDBTest, FailedOpenLeavesNothingOpen) {
    TempDir dir;
    fs::path path = dir.path() / "kx.sqlite3";
    makeDatabase(path, 4);
    {
        SQLiteConnection c(path.string(), false, false, 5000);
        // The file still says version 4 but lacks a table, which makes the upgrade from there
        // fail.
        c.executeScript("DROP TABLE usage_fingerprint");
    }
    auto error = errorOf([&] { KXDB(path, false, true); });
    EXPECT_EQ(error.code(), KXDBError::Code::migrationFailed);
    // The database is not held: it can be opened and changed at once.
    SQLiteConnection after(path.string(), false, false, 0);
    EXPECT_EQ(after.userVersion(), 4);
    // The timeout of 0 lets BEGIN IMMEDIATE fail at once if another connection still holds the
    // write lock, so waiting cannot hide a leaked one.
    EXPECT_NO_THROW(after.execute("BEGIN IMMEDIATE"));
    after.execute("ROLLBACK");
}
