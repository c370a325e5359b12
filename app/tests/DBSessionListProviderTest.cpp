// The database session list: pass-through without a writable database, the recorded snapshot, live
// rows at their conversation rows, rows of other sources and the status tables.

#include "app/SessionsWindow/DBSessionListProvider.hpp"

#include "app/tests/SessionProvidersTestSupport.hpp"
#include "db/KXDB.hpp"
#include "kit/Sync/ConversationListJournal.hpp"
#include "store/Conversations/ConversationListReader.hpp"
#include "store/Conversations/ConversationListRow.hpp"
#include "store/Conversations/ConversationListSessionRecord.hpp"
#include "store/Conversations/ConversationListSnapshot.hpp"
#include "store/Conversations/ConversationMachineRecord.hpp"
#include "store/Conversations/ConversationWriter.hpp"
#include "testing/TestEnvironment.hpp"

#include <gtest/gtest.h>

namespace zentrova::app {
namespace {

using namespace std::chrono_literals;
using Date = SessionItem::Date;
using testsupport::waitFor;
using LastTurnOutcome = db::ConversationLastTurnOutcome;

// Checks a session list provider that takes a list from another provider, records it in the
// database and answers with the database's conversation rows, using the live items where they
// match. One test runs both conversions, item to record and row to item, through tables. The
// others use a database in a temporary directory, handed over through a callback, so a test can
// also supply none or a read-only one. FixedList plays the wrapped provider, and waitFor turns the
// asynchronous calls into plain results.
const Date databaseNow = Date(std::chrono::milliseconds(1'773'144'000'000));

// Answers with whatever listing the test has set and ignores the date. Tests keep a shared pointer
// to it, so they can compare the provider's answer with the very items that went in.
class FixedList final : public SessionListProviding {
public:
    Listing listing;
    platform::Async<Listing> listSessions(Date) override { co_return listing; }
    platform::Async<std::vector<SessionItem>> archivedItems(Date) override {
        co_return std::vector<SessionItem>{};
    }
};

// The title is built from the id, so rows differ in more than their id, while agent and folder are
// the same for all.
SessionItem live(std::string id, SessionStatus status, Date last, SessionSource source) {
    SessionItem i;
    i.id = std::move(id);
    i.agentId = "claude";
    i.agentName = "Claude Code";
    i.title = "T " + i.id;
    i.project = "/w/app";
    i.status = std::move(status);
    i.lastActivity = last;
    i.source = source;
    return i;
}

std::vector<std::string> databaseIDs(const std::vector<SessionItem>& items) {
    std::vector<std::string> out;
    for (const auto& i : items)
        out.push_back(i.id);
    return out;
}

TEST(DBSessionListProviderTest, RecordAndRowTables) {
    // Each row gives the expected active flag and last turn outcome. A possibly stuck session is
    // recorded like a running one, while waiting, idle and offline leave the outcome unset because
    // they do not tell how a turn ended.
    struct Row {
        SessionStatus status;
        bool active;
        std::optional<LastTurnOutcome> outcome;
    } rows[] = {
        {SessionStatus::running(), true, LastTurnOutcome::running},
        {SessionStatus::possiblyStuck(), true, LastTurnOutcome::running},
        {SessionStatus::waiting("question"), true, std::nullopt},
        {SessionStatus::idle(), true, std::nullopt},
        {SessionStatus::done(), false, LastTurnOutcome::completed},
        {SessionStatus::failed(), false, LastTurnOutcome::failed},
        {SessionStatus::offline(), false, std::nullopt},
    };
    for (const auto& r : rows) {
        auto item = live("term:x", r.status, databaseNow - 1h, SessionSource::terminal);
        const auto rec = DBSessionListProvider::record(item, "", 5000);
        EXPECT_EQ(rec.active, r.active);
        EXPECT_EQ(rec.lastTurnOutcome, r.outcome);
        // The 5000 passed to record() is the time of recording. It becomes the last alive time of
        // an active session; an inactive one gets none, so recording it does not make it look
        // alive.
        EXPECT_EQ(rec.lastAliveMs, r.active ? std::optional<std::int64_t>(5000) : std::nullopt);
        // The empty machine id passed in is replaced by "mac-local".
        EXPECT_EQ(rec.machineID, "mac-local");
    }
    auto daemon = live("daemon:s", SessionStatus::idle(), databaseNow, SessionSource::daemon);
    daemon.transcript = SessionTranscriptRef{SessionTranscriptKind::claude, "/t.jsonl", "abc"};
    // The time passed in is one minute before the item's last activity, so the two cannot be
    // confused: createdAt takes the passed time, as live() sets no creation time, and updatedAt
    // takes the last activity.
    const auto rec =
        DBSessionListProvider::record(daemon, "m-1", SessionItem::milliseconds(databaseNow - 1min));
    EXPECT_EQ(rec.channel, domain::ConversationMember::Channel::liveSession);
    // The key joins "claude" and the transcript's id with a colon; the transcript's path is not
    // part of it.
    EXPECT_EQ(rec.nativeKeys, (std::vector<std::string>{"claude:abc"}));
    EXPECT_EQ(rec.createdAt, SessionItem::milliseconds(databaseNow - 1min));
    EXPECT_EQ(rec.updatedAt, SessionItem::milliseconds(databaseNow));
    EXPECT_EQ(rec.cwd, "/w/app");
    EXPECT_EQ(rec.aliasSource, db::ConversationAliasSource::macMirror);

    // The cases fix the precedence. A pending approval wins over a running outcome, and an outcome
    // of running or failed wins over the lifecycle. A completed turn in a live session is idle,
    // and an ended session without an outcome is done.
    struct Converted {
        std::int64_t approvals;
        std::optional<std::string> outcome;
        std::string lifecycle;
        SessionStatus status;
    } converted[] = {
        {1, "running", "live", SessionStatus::waiting()},  {0, "running", "ended", SessionStatus::running()},
        {0, "failed", "live", SessionStatus::failed()},    {0, "completed", "live", SessionStatus::idle()},
        {0, std::nullopt, "ended", SessionStatus::done()},
    };
    for (const auto& c : converted) {
        store::ConversationListRow row;
        row.primarySessionID = "p";
        row.agentID = "gemini-x";
        row.pendingApprovalCount = c.approvals;
        row.lastTurnOutcome = c.outcome;
        row.lifecycle = c.lifecycle;
        row.lastActivityMs = 1'500;
        const auto item = DBSessionListProvider::item(row);
        EXPECT_EQ(item.status, c.status);
        // An agent id with no known display name is shown as it is; "codex" in a later test
        // becomes "Codex".
        EXPECT_EQ(item.agentName, "gemini-x");
        EXPECT_EQ(item.source, SessionSource::daemon);
        EXPECT_EQ(item.lastActivity, Date(1500ms));
        EXPECT_FALSE(item.transcript);
    }
    // A row's folder is its first-user-text preview, or none: the row carries no working folder.
    store::ConversationListRow previewed;
    previewed.primarySessionID = "p";
    previewed.lifecycle = "live";
    previewed.previewFirst = "fix the upload retries";
    // The last preview is filled in as well, to show that it is not used for the folder, even
    // after the first one is reset.
    previewed.previewLast = "done";
    EXPECT_EQ(DBSessionListProvider::item(previewed).project, "fix the upload retries");
    previewed.previewFirst.reset();
    EXPECT_EQ(DBSessionListProvider::item(previewed).project, "");
}

TEST(DBSessionListProviderTest, PassesThroughWithoutAWritableDatabase) {
    testing::TempDir dir("db-list-none");
    auto legacy = std::make_shared<FixedList>();
    legacy->listing = {{live("term:b", SessionStatus::done(), databaseNow, SessionSource::terminal),
                        live("term:a", SessionStatus::done(), databaseNow - 1h, SessionSource::terminal)},
                       true};
    // The callback returns a null pointer, which the provider must take as having no database and
    // answer with the wrapped list.
    DBSessionListProvider none(legacy, "m", [] { return std::shared_ptr<db::KXDB>(); });
    EXPECT_EQ(waitFor(none.listSessions(databaseNow)), legacy->listing);
    EXPECT_TRUE(waitFor(none.archivedItems(databaseNow)).empty());

    // A writable open creates the file and is closed again, because a read-only open needs an
    // existing database.
    db::KXDB(dir / "kx.sqlite3", false, false).close();
    auto readOnly = std::make_shared<db::KXDB>(dir / "kx.sqlite3", true, false);
    DBSessionListProvider ro(legacy, "m", [readOnly] { return readOnly; });
    // A database that is open but read-only cannot record the snapshot, so the list passes through
    // as if there were none.
    EXPECT_EQ(waitFor(ro.listSessions(databaseNow)), legacy->listing);
}

TEST(DBSessionListProviderTest, ListsTheDatabaseRowsWithLiveItems) {
    testing::TempDir dir("db-list");
    auto database = std::make_shared<db::KXDB>(dir / "kx.sqlite3", false, false);
    // The separate writer and the provider get the same database object, so the provider sees the
    // foreign conversation written before its first listing.
    const auto provide = [database] { return database; };

    // A conversation of another computer, newer than every live row.
    store::ConversationWriter other(provide);
    store::ConversationListSnapshot foreign;
    store::ConversationListSessionRecord r;
    r.sessionID = "phone-session";
    r.machineID = "m-other";
    r.agentID = "codex";
    r.tag = "phone-session";
    r.titleUser = "Elsewhere";
    r.active = true;
    // The foreign session's times equal databaseNow, while the live rows are 10 minutes and 2
    // hours old, so it must come first.
    r.createdAt = SessionItem::milliseconds(databaseNow);
    r.updatedAt = SessionItem::milliseconds(databaseNow);
    foreign.sessions = {r};
    foreign.machines = {{"m-other"}};
    foreign.now = SessionItem::milliseconds(databaseNow);
    other.write(foreign);

    auto legacy = std::make_shared<FixedList>();
    auto daemonRow = live("daemon:s-1", SessionStatus::running(), databaseNow - 2h, SessionSource::daemon);
    daemonRow.peltoSessionId = "s-1";
    legacy->listing = {
        {live("term:t-1", SessionStatus::done(), databaseNow - 10min, SessionSource::terminal), daemonRow},
        false};
    DBSessionListProvider provider(legacy, "", provide);
    const auto listing = waitFor(provider.listSessions(databaseNow));
    // The flag comes from the wrapped list, and an unreachable daemon does not stop the database
    // rows from being listed.
    EXPECT_FALSE(listing.daemonReachable);
    // The order follows the last activity and not the status: the finished terminal row is ahead
    // of the running daemon row because it is newer.
    ASSERT_EQ(databaseIDs(listing.items),
              (std::vector<std::string>{"phone-session", "term:t-1", "daemon:s-1"}));
    EXPECT_EQ(listing.items[1], legacy->listing.items[0]) << "a live row is taken unchanged";
    EXPECT_EQ(listing.items[2], daemonRow);
    const auto& foreignItem = listing.items[0];
    EXPECT_EQ(foreignItem.source, SessionSource::daemon);
    EXPECT_EQ(foreignItem.title, "Elsewhere");
    // This item is built from its database row, since no live item matches it, and so has a
    // display name looked up from "codex" but neither transcript nor terminal.
    EXPECT_EQ(foreignItem.agentName, "Codex");
    EXPECT_FALSE(foreignItem.transcript);
    EXPECT_FALSE(foreignItem.terminal);

    // The snapshot is in the database under "mac-local".
    const auto rows = store::ConversationListReader(*database).all(
        store::ConversationListView::active, "mac-local", std::nullopt, std::nullopt, 200, 1000);
    // Three conversations are stored, but the machine filter leaves out the one of "m-other".
    EXPECT_EQ(rows.size(), 2u);
    EXPECT_TRUE(waitFor(provider.archivedItems(databaseNow)).empty());
}

TEST(DBSessionListProviderTest, ItsWriterTakesTheSyncEnginesListsWhileTheProviderLives) {
    testing::TempDir dir("db-journal");
    auto database = std::make_shared<db::KXDB>(dir / "kx.sqlite3", false, false);
    auto legacy = std::make_shared<FixedList>();
    kit::SessionSummary summary;
    summary.id = "phone-s";
    summary.machineId = "m-phone";
    summary.agent = kit::SyncAgent::codex;
    kit::MachineSummary machine;
    machine.id = "m-phone";
    // A query without a value gives -1, which cannot be mistaken for a count of zero or one.
    const auto sessions = [&] {
        return database->scalarInt64("SELECT COUNT(*) FROM session WHERE session_id = 'phone-s'")
            .value_or(-1);
    };
    {
        DBSessionListProvider provider(legacy, "", [database] { return database; });
        // Constructing the provider is enough to install the sink; no listing has been asked for
        // yet.
        ASSERT_NE(kit::ConversationListJournal::sink(), nullptr);
        kit::ConversationListJournal::publish({summary}, {machine}, SessionItem::milliseconds(databaseNow));
        // The row is there as soon as publish() returns, so the write happens within that call.
        // The inner scope then destroys the provider, which must leave the journal without a sink.
        EXPECT_EQ(sessions(), 1);
    }
    EXPECT_EQ(kit::ConversationListJournal::sink(), nullptr) << "the journal does not keep the writer alive";
}

} // namespace
} // namespace zentrova::app
