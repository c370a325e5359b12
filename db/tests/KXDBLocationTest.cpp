/*
 * Exercises where a database file lives, who may read it, and what happens to the backup copies
 * beside it. The first tests call KXDBLocation directly on temporary folders and check names, file
 * modes and removal. The later ones cover the copy that KXDB makes before it migrates an older
 * database: the copy is written under a temporary name that its writer keeps locked, then renamed
 * into place. A sweep for abandoned copies relies on that lock to tell a live writer from one that
 * is gone.
 */
#include "db/Core/KXDBLocation.hpp"

#include "db/Core/KXDBConfiguration.hpp"
#include "db/KXDB.hpp"
#include "db/tests/DatabaseFixtures.hpp"
#include "domain/Security/FileLocationGuard.hpp"
#include "platform/Files.hpp"
#include "testing/TestEnvironment.hpp"
#include "testing/TestProcessReaper.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <fstream>
#include <sched.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace zentrova::db;
using zentrova::testing::TempDir;
namespace fs = std::filesystem;

TEST(KXDBLocationTest, FileNameIsPerServerAndAccount) {
    // Pins the exact name for one known pair. If the way the name is derived changed, existing
    // accounts would no longer find their database.
    EXPECT_EQ(KXDBLocation::databaseFileName("abc", "abc"), "kx-a11593b4f1c0f176718d35f9.sqlite3");
    // Each pair must give its own file: the parts are length-prefixed, so separators inside them
    // cannot make two pairs collide, and nothing is normalised.
    const std::vector<std::pair<std::string, std::string>> pairs = {
        {"acct", "https://relay.example"},
        {"acct", "https://relay.example/"},
        {"other", "https://relay.example"},
        {"c", "a|b"},
        {"b|c", "a"},
        {"1:c", "a|"},
        {"caf\xC3\xA9", "s"},
        {"cafe\xCC\x81", "s"},
        {"ACCT", "https://relay.example"},
    };
    // Duplicates collapse in a set, so its final size equals the number of pairs only if no two
    // names are the same. As an example of the risk, joining server and account with a bar would
    // turn both ("c", "a|b") and ("b|c", "a") into "a|b|c".
    std::set<std::string> names;
    for (const auto& [account, server] : pairs) {
        std::string name = KXDBLocation::databaseFileName(account, server);
        // "kx-" is 3 characters, the digest part 24 and ".sqlite3" 8.
        EXPECT_EQ(name.size(), 3 + 24 + 8u);
        names.insert(name);
    }
    EXPECT_EQ(names.size(), pairs.size());
}

TEST(KXDBLocationTest, ApplicationFolderIsPreparedPrivately) {
    TempDir dir;
    fs::path folder = KXDBLocation::applicationSupportDirectory("Zentrova", dir.path() / "base");
    EXPECT_EQ(folder, dir.path() / "base" / "Zentrova");
    EXPECT_EQ(zentrova::testing::fileMode(folder), 0700u);
    // The marker file shows that asking for the location a second time keeps what the folder
    // already holds.
    std::ofstream(folder / "keep.txt") << "content";
    EXPECT_EQ(KXDBLocation::databaseURL("Zentrova", "kx.sqlite3", dir.path() / "base"),
              folder / "kx.sqlite3");
    EXPECT_TRUE(fs::exists(folder / "keep.txt"));

    // Without a base the folder lives in the guarded Application Support location.
    EXPECT_EQ(KXDBLocation::defaultApplicationSupportBase(),
              zentrova::domain::FileLocationGuard::url(
                  zentrova::domain::SearchPathDirectory::applicationSupport, false));
    // The expected path is built from the same base and file name functions, so the check holds
    // wherever the base happens to be.
    auto configuration = KXDBConfiguration::applicationSupport("acct", "https://relay", "Zentrova", false);
    EXPECT_EQ(configuration.url, KXDBLocation::defaultApplicationSupportBase() / "Zentrova" /
                                     KXDBLocation::databaseFileName("acct", "https://relay"));
    EXPECT_TRUE(configuration.createIfMissing);
    EXPECT_TRUE(configuration.allowNewerSchemaReadOnly);
    EXPECT_EQ(configuration.busyTimeoutMs, 5000);
}

TEST(KXDBLocationTest, PreparingAndSecuringTheFile) {
    TempDir dir;
    // Only the parent folder is made; the database file itself must not appear yet.
    KXDBLocation::prepareDatabaseFile(dir.path() / "a" / "kx.sqlite3");
    EXPECT_TRUE(fs::is_directory(dir.path() / "a"));
    EXPECT_FALSE(fs::exists(dir.path() / "a" / "kx.sqlite3"));

    // A file that is already there with mode 0644 must be narrowed to 0600, not just accepted.
    auto existing = dir.write("b/kx.sqlite3", "");
    fs::permissions(existing, fs::perms(0644));
    KXDBLocation::prepareDatabaseFile(existing);
    EXPECT_EQ(zentrova::testing::fileMode(existing), 0600u);

    // A regular file stands where the parent folder should be, so the folder cannot be made and
    // the call must throw.
    auto blocker = dir.write("file", "x");
    EXPECT_THROW(KXDBLocation::prepareDatabaseFile(blocker / "kx.sqlite3"), zentrova::platform::FileError);
    // Securing a file that does not exist is not an error.
    EXPECT_NO_THROW(KXDBLocation::secureDatabaseFile(dir.path() / "missing"));
}

TEST(KXDBLocationTest, BackupsBelongToTheirDatabaseAndGoWithIt) {
    TempDir dir;
    fs::path account = dir.path() / KXDBLocation::databaseFileName("acct", "server");
    // The backup name is the database's stem plus a version padded to four digits. It therefore
    // carries the account's own digest, which is how removal can tell one account's backups from
    // another's.
    EXPECT_EQ(KXDBLocation::backupURL(account, 4).filename(), account.stem().string() + ".pre-0004.sqlite3");
    EXPECT_EQ(KXDBLocation::backupURL(dir.path() / "kx.sqlite3", 8).filename(), "kx.pre-0008.sqlite3");

    fs::path other = dir.path() / KXDBLocation::databaseFileName("other", "server");
    // One account gets its database, both SQLite side files and two backups; the other gets a
    // database and one backup, which must survive.
    for (const fs::path& p : {account, fs::path(account.string() + "-wal"),
                              fs::path(account.string() + "-shm"), KXDBLocation::backupURL(account, 4),
                              KXDBLocation::backupURL(account, 8), other, KXDBLocation::backupURL(other, 4)})
        zentrova::platform::Files::writeAtomically(p, "x");
    EXPECT_TRUE(KXDBLocation::removeDatabaseFiles(account));
    std::set<std::string> left;
    for (const auto& entry : fs::directory_iterator(dir.path()))
        left.insert(entry.path().filename().string());
    EXPECT_EQ(left, (std::set<std::string>{other.filename().string(),
                                           KXDBLocation::backupURL(other, 4).filename().string()}));
    // With nothing left to remove, the result is false.
    EXPECT_FALSE(KXDBLocation::removeDatabaseFiles(account));
}

// What a copy's writer left is removed only once the writer is gone: a temporary whose lock is held
// (a copy being written by another open) stays, other names beside the copy stay.
TEST(KXDBLocationTest, OnlyCopiesWhoseWriterIsGoneAreRemoved) {
    TempDir dir;
    const fs::path backup = KXDBLocation::backupURL(dir.path() / "kx.sqlite3", 4);
    // Two calls for the same backup must give different names, or the abandoned and the locked
    // temporary would be one file.
    const fs::path abandoned = zentrova::platform::Files::temporaryPathFor(backup);
    const fs::path written = zentrova::platform::Files::temporaryPathFor(backup);
    const fs::path otherCopy =
        zentrova::platform::Files::temporaryPathFor(KXDBLocation::backupURL(dir.path() / "kx.sqlite3", 5));
    // The last name has the leading dot, the backup name and the .tmp ending of a real temporary,
    // so matching on prefix and suffix alone would wrongly take it.
    for (const fs::path& p : {abandoned, fs::path(abandoned.string() + "-journal"), written, otherCopy,
                              fs::path(dir.path() / ("." + backup.filename().string() + ".note.tmp"))})
        zentrova::platform::Files::writeAtomically(p, "x");
    // flock belongs to the open file description, not to the process. A second open of the file
    // inside the sweep therefore conflicts with this one, and the test can play the other writer
    // without a fork.
    const int writer = ::open(written.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    ASSERT_EQ(::flock(writer, LOCK_EX | LOCK_NB), 0);

    EXPECT_EQ(KXDBLocation::removeAbandonedBackupCopies(backup), 2u) << "the temporary and its journal";
    ::close(writer);
    EXPECT_FALSE(fs::exists(abandoned));
    EXPECT_FALSE(fs::exists(abandoned.string() + "-journal"));
    EXPECT_TRUE(fs::exists(written)) << "its writer still holds it";
    EXPECT_TRUE(fs::exists(otherCopy)) << "another copy's";
    EXPECT_TRUE(fs::exists(dir.path() / ("." + backup.filename().string() + ".note.tmp")));

    // Closing the descriptor dropped the lock, so the file that was spared above now counts as
    // abandoned. It has no journal, hence 1.
    EXPECT_EQ(KXDBLocation::removeAbandonedBackupCopies(backup), 1u) << "once its writer let go";
}

// Another open sweeps the folder in the moment the copy's temporary has been made and is not locked
// yet. It finds nothing it may take: the copy is written into the temporary its writer holds locked,
// and that same file (synced under the lock) is what is renamed into place, whole.
TEST(KXDBLocationTest, ASweepAsTheCopysTemporaryIsMadeLeavesTheCopyWholeAndLocked) {
    TempDir dir;
    const fs::path path = dir.path() / "kx.sqlite3";
    {
        // The block closes this connection before KXDB opens the file. Stopping at version 3
        // leaves migrations to run, which is what makes the open take a backup.
        SQLiteConnection connection(path.string(), false, true, 5000);
        zentrova::db::testing::migrateTo(connection, 3);
        for (int i = 0; i < 300; ++i)
            connection.execute("INSERT INTO machine (machine_id) VALUES (?)",
                               {SQLiteValue("machine-" + std::to_string(i))});
    }
    // The number in the name is the first migration still to be applied, 4, while the copy itself
    // holds version 3.
    const fs::path backup = KXDBLocation::backupURL(path, 4);
    const std::string temporaryPrefix = "." + backup.filename().string() + ".";
    std::size_t swept = 0;
    // The sweep runs inside the hook, and its removals are added up so that one wrong removal
    // shows in the final count.
    KXDB::setCopyTemporaryHookForTesting([&] { swept += KXDBLocation::removeAbandonedBackupCopies(backup); });
    struct Written {
        ino_t inode = 0;
        bool locked = false;
    };
    std::optional<Written> written;
    KXDB::setCopyProgressHookForTesting([&] {
        // Only the first progress call that finds the temporary is recorded; later ones return at
        // once.
        if (written)
            return;
        for (const auto& entry : fs::directory_iterator(dir.path())) {
            const std::string name = entry.path().filename().string();
            if (!name.starts_with(temporaryPrefix) || !name.ends_with(".tmp"))
                continue;
            const int file = ::open(entry.path().c_str(), O_RDONLY | O_CLOEXEC);
            // An ASSERT inside a lambda returns from the lambda only, not from the test. The check
            // that written holds a value, after the open, catches a hook that stopped early.
            ASSERT_GE(file, 0);
            struct stat status {};
            ASSERT_EQ(::fstat(file, &status), 0);
            // Trying to take the lock is the probe: failure with EWOULDBLOCK means somebody else
            // holds it. If the attempt succeeds, closing the descriptor releases the lock again.
            const bool taken = ::flock(file, LOCK_EX | LOCK_NB) == 0;
            // errno is saved first because close() may overwrite it.
            const int cause = errno;
            ::close(file);
            written = Written{status.st_ino, !taken && cause == EWOULDBLOCK};
        }
    });
    {
        KXDB db(path, false, true);
        EXPECT_EQ(db.schemaVersion(), 8);
    }
    // The hooks capture this test's locals by reference and are set through static calls, so they
    // must be cleared before those locals go out of scope.
    KXDB::setCopyTemporaryHookForTesting({});
    KXDB::setCopyProgressHookForTesting({});

    EXPECT_EQ(swept, 0u) << "the sweep found the temporary unlocked";
    ASSERT_TRUE(written) << "the copy was written under its temporary name";
    EXPECT_TRUE(written->locked) << "the file being written is its writer's, locked";
    struct stat placed {};
    ASSERT_EQ(::stat(backup.c_str(), &placed), 0);
    // A rename keeps the inode, so equal numbers rule out that a different file was put in place.
    EXPECT_EQ(placed.st_ino, written->inode) << "the file renamed into place is the one written and synced";
    EXPECT_EQ(zentrova::testing::fileMode(backup), 0600u);
    SQLiteConnection copy(backup.string(), true, false, 5000);
    EXPECT_EQ(copy.userVersion(), 3);
    EXPECT_EQ(copy.scalarText("PRAGMA integrity_check"), "ok");
    // All 300 rows inserted before the open must be in the copy.
    EXPECT_EQ(copy.scalarInt64("SELECT COUNT(*) FROM machine"), 300);
    for (const auto& entry : fs::directory_iterator(dir.path()))
        EXPECT_FALSE(entry.path().filename().string().starts_with(temporaryPrefix))
            << "left behind: " << entry.path().filename();
}

// Where /proc is not mounted (a container or a chroot without it) an unnamed file cannot be given a
// name through /proc/self/fd: the copy is made under its name, locked, and written whole all the same.
TEST(KXDBLocationTest, WithoutProcTheCopyIsWrittenUnderItsNameWhole) {
    // Both unshare with CLONE_NEWNS and the mount calls need privileges, so the test is skipped
    // for ordinary users.
    if (::geteuid() != 0)
        GTEST_SKIP() << "a mount namespace without /proc needs root";
    TempDir dir;
    const fs::path path = dir.path() / "kx.sqlite3";
    {
        SQLiteConnection connection(path.string(), false, true, 5000);
        zentrova::db::testing::migrateTo(connection, 3);
        connection.execute("INSERT INTO machine (machine_id) VALUES (?)", {SQLiteValue("machine")});
    }
    const fs::path backup = KXDBLocation::backupURL(path, 4);
    // The open runs in a child that sees no /proc; its status says how far it came.
    const pid_t child = zentrova::testing::TestProcessReaper::forkHelper();
    // The child leaves through _exit on each path. Returning would run the parent's destructors in
    // the child, and TempDir could delete the folder the parent still has to inspect.
    if (child == 0) {
        // The mounts are made private before /proc is detached; otherwise the unmount could spread
        // to the parent's namespace.
        if (::unshare(CLONE_NEWNS) != 0 ||
            ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::umount2("/proc", MNT_DETACH) != 0)
            ::_exit(2);
        // Status 3 means /proc can still be seen after the unmount, so the run would prove
        // nothing.
        if (::access("/proc/self/fd", F_OK) == 0)
            ::_exit(3);
        // An exception must not escape into the test framework's copy in the child, so it becomes
        // status 5.
        try {
            KXDB db(path, false, true);
            ::_exit(db.schemaVersion() == 8 ? 0 : 4);
        } catch (...) {
            ::_exit(5);
        }
    }
    ASSERT_GT(child, 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    // Status 2 is a failed setup, kept apart from the statuses that concern the copy.
    ASSERT_NE(WEXITSTATUS(status), 2) << "cannot unmount /proc in a mount namespace of its own";
    EXPECT_EQ(WEXITSTATUS(status), 0)
        << "4: the database was not migrated; 5: the open threw, the copy failing";
    ASSERT_TRUE(fs::exists(backup));
    EXPECT_EQ(zentrova::testing::fileMode(backup), 0600u);
    SQLiteConnection copy(backup.string(), true, false, 5000);
    EXPECT_EQ(copy.userVersion(), 3);
    EXPECT_EQ(copy.scalarText("PRAGMA integrity_check"), "ok");
    // Neither a temporary nor its journal may remain, as both names start with this prefix.
    const std::string temporaryPrefix = "." + backup.filename().string() + ".";
    for (const auto& entry : fs::directory_iterator(dir.path()))
        EXPECT_FALSE(entry.path().filename().string().starts_with(temporaryPrefix))
            << "left behind: " << entry.path().filename();
}
