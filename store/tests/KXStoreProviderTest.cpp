/*
 * Drives a KXStoreProvider against database files in a temporary folder and checks which store is
 * current after opens, switches, failures, logouts and deletions. Opening another identity
 * replaces the current store, but a failed open leaves the old one in place and records an event
 * in the diagnostics. The tests compare several views of the same state: the store that open
 * returns, what current() and identity() answer, and which files exist on disk.
 */
#include "store/Conversation/KXStoreProvider.hpp"

#include "db/Core/KXDBLocation.hpp"
#include "db/KXDB.hpp"
#include "kit/Diagnostics/PeltoDiagnostics.hpp"
#include "testing/TestEnvironment.hpp"

#include <gtest/gtest.h>

#include <fstream>

using namespace zentrova;
using namespace zentrova::store;
namespace fs = std::filesystem;

namespace {

// A provider on an empty temporary folder. Members are built in declaration order, and both the
// diagnostics and the provider take a path from base, so base has to stay first.
struct ProviderFixture : ::testing::Test {
    zentrova::testing::TempDir base{"provider"};
    kit::PeltoDiagnostics diagnostics{base / "diagnostics.json"};
    KXStoreProvider provider{base.path(), "Zentrova", diagnostics};

    // Where the provider is expected to keep an identity's database. Tests use it to plant a file
    // or look for one without going through the provider.
    fs::path file(const std::string& account, const std::string& server) {
        return base / "Zentrova" / db::KXDBLocation::databaseFileName(account, server);
    }
    // Picks the open failures out of the recorded events. The log belongs to the fixture, so it
    // also covers a second provider that is given the same diagnostics object.
    std::vector<kit::PeltoDiagnosticEvent> failures() {
        std::vector<kit::PeltoDiagnosticEvent> found;
        for (auto& event : diagnostics.events())
            if (event.kind == KXStoreProvider::openFailureEventKind)
                found.push_back(event);
        return found;
    }
    // Creates or truncates the file. The stream is a temporary that closes at the end of the
    // statement, so the content is written before the next line of a test runs.
    static void touch(const fs::path& path, const std::string& content = "x") {
        std::ofstream(path) << content;
    }
};

} // namespace

TEST_F(ProviderFixture, ReusesTheOpenDatabaseAndReopensAClosedOne) {
    auto first = provider.open("acct", "https://relay.test");
    ASSERT_TRUE(first);
    EXPECT_EQ(provider.open("acct", "https://relay.test"), first);
    EXPECT_EQ(provider.current(), first);
    EXPECT_EQ(provider.identity(), (KXStoreIdentity{"acct", "https://relay.test"}));
    EXPECT_TRUE(fs::exists(file("acct", "https://relay.test")));

    // This closes the store behind the provider's back, so the next open has to notice the closed
    // connection instead of handing out the same object.
    first->close();
    auto reopened = provider.open("acct", "https://relay.test");
    ASSERT_TRUE(reopened);
    EXPECT_NE(reopened, first);
    EXPECT_FALSE(reopened->connection().isClosed());
    EXPECT_EQ(provider.current(), reopened);
}

TEST_F(ProviderFixture, SwitchingIdentitiesOpensTheNewFileBeforeClosingTheOld) {
    auto first = provider.open("acct", "https://relay.test");
    // A trailing slash is another identity and another file.
    auto second = provider.open("acct", "https://relay.test/");
    ASSERT_TRUE(second);
    EXPECT_NE(file("acct", "https://relay.test"), file("acct", "https://relay.test/"));
    // The test still holds the first store, which lets it see that the switch closed the
    // connection.
    EXPECT_TRUE(first->connection().isClosed());
    EXPECT_EQ(provider.current(), second);

    // A file that is no database fails to open: the open one stays current, one event names the
    // SQLite result code.
    touch(file("broken", "https://relay.test"), std::string(4096, 'z'));
    EXPECT_EQ(provider.open("broken", "https://relay.test"), nullptr);
    EXPECT_EQ(provider.current(), second);
    EXPECT_FALSE(second->connection().isClosed());
    EXPECT_EQ(provider.identity(), (KXStoreIdentity{"acct", "https://relay.test/"}));
    auto events = failures();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].errorDomain, "KXDB");
    EXPECT_EQ(events[0].errorCode, 26); // SQLITE_NOTADB
}

TEST_F(ProviderFixture, AFolderThatCannotBeMadeIsAFailureWithoutCode) {
    zentrova::testing::TempDir other{"provider-file"};
    // A regular file stands where the base folder should be, so no subfolder can be made beneath
    // it.
    auto blocker = other.write("blocker", "not a folder");
    KXStoreProvider blocked(blocker, "Zentrova", diagnostics);
    EXPECT_EQ(blocked.open("acct", "https://relay.test"), nullptr);
    EXPECT_EQ(blocked.current(), nullptr);
    auto events = failures();
    ASSERT_EQ(events.size(), 1u);
    // The folder fails before there is a database to open, so there is no SQLite result code to
    // report.
    EXPECT_FALSE(events[0].errorCode.has_value());
    EXPECT_THROW(KXStoreProvider::databaseURL("acct", "https://relay.test", "Zentrova", blocker),
                 std::exception);
}

TEST_F(ProviderFixture, ANewerSchemaOpensReadOnlyWithoutAnEvent) {
    {
        // The inner scope ends this connection before the provider opens the same file.
        db::KXDB database(file("acct", "https://relay.test"), false, false);
        database.execute("PRAGMA user_version = 9999");
    }
    auto opened = provider.open("acct", "https://relay.test");
    ASSERT_TRUE(opened);
    EXPECT_TRUE(opened->isReadOnly());
    // Read-only still counts as a successful open: the store becomes current.
    EXPECT_EQ(provider.current(), opened);
    EXPECT_TRUE(failures().empty());
}

TEST_F(ProviderFixture, LogoutAndDeleteRemoveEveryFileOfOneIdentityOnly) {
    auto open = provider.open("acct", "https://relay.test");
    auto mine = file("acct", "https://relay.test");
    // A backup has its own file name, derived from the database path and a number, so removal has
    // to cover more than the database file itself.
    auto copy = db::KXDBLocation::backupURL(mine, 4);
    touch(copy);
    // Another account's files in the same folder.
    auto theirs = file("other", "https://relay.test");
    touch(theirs);
    touch(db::KXDBLocation::backupURL(theirs, 4));

    provider.close();
    provider.logout(); // nothing is open any more: nothing is removed
    EXPECT_TRUE(fs::exists(mine));

    ASSERT_TRUE(provider.open("acct", "https://relay.test"));
    // A journal file is planted by hand to show that logout removes it along with the database.
    touch(fs::path(mine.string() + "-journal"));
    provider.logout();
    EXPECT_EQ(provider.current(), nullptr);
    EXPECT_FALSE(provider.identity().has_value());
    for (const auto& gone :
         {mine, copy, fs::path(mine.string() + "-wal"), fs::path(mine.string() + "-journal")})
        EXPECT_FALSE(fs::exists(gone)) << gone;
    EXPECT_TRUE(fs::exists(theirs));

    // Deleting a store that is not open leaves the open one alone.
    auto current = provider.open("acct", "https://relay.test");
    provider.deleteStore("other", "https://relay.test");
    EXPECT_FALSE(fs::exists(theirs));
    EXPECT_FALSE(fs::exists(db::KXDBLocation::backupURL(theirs, 4)));
    EXPECT_EQ(provider.current(), current);
    EXPECT_FALSE(current->connection().isClosed());

    // Deleting the identity that is open also closes its store and leaves the provider without a
    // current one.
    provider.deleteStore("acct", "https://relay.test");
    EXPECT_EQ(provider.current(), nullptr);
    EXPECT_TRUE(current->connection().isClosed());
    EXPECT_FALSE(fs::exists(mine));
}
