// Drafts of the sessions window through the account database: saved and loaded, held while no
// database is open.

#include "app/SessionsWindow/DraftPersistence.hpp"

#include "app/SessionsWindow/DBSessionListProvider.hpp"
#include "db/KXDB.hpp"
#include "store/Conversations/ConversationListSessionRecord.hpp"
#include "store/Conversations/ConversationListSnapshot.hpp"
#include "store/Conversations/ConversationMachineRecord.hpp"
#include "store/Conversations/ConversationWriter.hpp"
#include "testing/TestEnvironment.hpp"

#include <gtest/gtest.h>

namespace zentrova::app {
namespace {

TEST(DraftPersistenceTest, SavesAndLoadsThroughTheCarrier) {
    testing::TempDir dir("drafts");
    std::shared_ptr<db::KXDB> database;
    DraftPersistence drafts([&database] { return database; });
    EXPECT_FALSE(drafts.save("held", "daemon:s-1")) << "no database yet";
    EXPECT_EQ(drafts.load("daemon:s-1"), "held");

    database = std::make_shared<db::KXDB>(dir / "kx.sqlite3", false, false);
    // A draft belongs to a conversation: list the session first.
    SessionItem row;
    row.id = "daemon:s-2";
    row.lastActivity = std::chrono::system_clock::now();
    store::ConversationListSnapshot snapshot;
    snapshot.sessions = {DBSessionListProvider::record(row, "", 1000)};
    snapshot.machines = {{"mac-local"}};
    snapshot.now = 1000;
    store::ConversationWriter([&database] { return database; }).write(snapshot);
    EXPECT_TRUE(drafts.save("written", "daemon:s-2"));
    EXPECT_EQ(DraftPersistence([&database] { return database; }).load("daemon:s-2"), "written");
    EXPECT_EQ(drafts.load("unknown"), "");
}

} // namespace
} // namespace zentrova::app
